// The window-state file: per window label its size, position, maximized, visibility, decorations and
// fullscreen, kept in $XDG_CONFIG_HOME/com.hollowmere.quillory-desktop/.window-state.json.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qy::shell {

inline constexpr std::string_view kWindowStateFileName = ".window-state.json";

struct WindowState {
  int width = 0, height = 0;  // logical pixels of the restored (not maximized) window
  int x = 0, y = 0;
  bool has_position = false;
  bool maximized = false;
  bool visible = true;
  bool decorated = false;
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

using WindowStates = std::map<std::string, WindowState, std::less<>>;

// Tolerant: unreadable text gives no states; an entry with an unusable size is dropped, an unusable
// position is left out, missing flags take their defaults.
WindowStates parse_window_states(std::string_view text);
std::string format_window_states(const WindowStates& states);

// $XDG_CONFIG_HOME (absolute), else $HOME/.config, joined with the identifier and the file name; none when
// neither is usable. `getenv` is injectable for tests.
std::optional<std::string> window_state_path(const char* (*getenv_fn)(const char*));

}  // namespace qy::shell
