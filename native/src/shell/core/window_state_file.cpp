/*
 * Converts saved window states between JSON text and a map keyed by window label, and works out
 * the path of the file that holds them. Both directions use the same keys, so formatted text can
 * be parsed again as long as its numbers are in range. Nothing here opens a file: callers pass
 * text and get back text or a path.
 */
#include "shell/core/window_state_file.h"

#include "shell/core/identity.h"
#include "util/json_util.h"

namespace qy::shell {
namespace {

constexpr int kMaxExtent = 32767;

// A missing key, a value such as 800.0, which is a float to the JSON library, and a number outside
// `lo` to `hi` all give nullopt. The unsigned check casts `hi`, so it must not be negative.
std::optional<int> int_member(const json& obj, const char* key, int lo, int hi) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  // An unsigned value past int64's range would wrap around to a negative one.
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(hi))
    return std::nullopt;
  auto v = it->get<std::int64_t>();
  if (v < lo || v > hi) return std::nullopt;
  return static_cast<int>(v);
}

bool bool_member(const json& obj, const char* key, bool fallback) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

}  // namespace

WindowStates parse_window_states(std::string_view text) {
  WindowStates out;
  auto doc = parse_json(text);
  if (!doc || !doc->is_object()) return out;
  for (const auto& [label, entry] : doc->items()) {
    if (!entry.is_object()) continue;
    auto w = int_member(entry, "width", 1, kMaxExtent), h = int_member(entry, "height", 1, kMaxExtent);
    if (!w || !h) continue;
    WindowState s;
    s.width = *w;
    s.height = *h;
    // A position counts only as a pair: x 40 with y 40000 leaves has_position false and both at 0.
    auto x = int_member(entry, "x", -kMaxExtent, kMaxExtent),
         y = int_member(entry, "y", -kMaxExtent, kMaxExtent);
    if (x && y) {
      s.x = *x;
      s.y = *y;
      s.has_position = true;
    }
    s.maximized = bool_member(entry, "maximized", false);
    s.visible = bool_member(entry, "visible", true);
    s.decorated = bool_member(entry, "decorated", false);
    s.fullscreen = bool_member(entry, "fullscreen", false);
    out.emplace(label, s);
  }
  return out;
}

std::string format_window_states(const WindowStates& states) {
  json doc = json::object();
  for (const auto& [label, s] : states) {
    json e = {{"width", s.width},     {"height", s.height},       {"maximized", s.maximized},
              {"visible", s.visible}, {"decorated", s.decorated}, {"fullscreen", s.fullscreen}};
    if (s.has_position) {
      e["x"] = s.x;
      e["y"] = s.y;
    }
    doc[label] = std::move(e);
  }
  return to_json_text(doc);
}

// A relative or empty XDG_CONFIG_HOME is passed over: with "conf" there and HOME "/home/u", the
// base is "/home/u/.config".
std::optional<std::string> window_state_path(const char* (*getenv_fn)(const char*)) {
  std::string base;
  const char* xdg = getenv_fn("XDG_CONFIG_HOME");
  const char* home = getenv_fn("HOME");
  if (xdg && xdg[0] == '/')
    base = xdg;
  else if (home && home[0] == '/')
    base = std::string(home) + "/.config";
  else
    return std::nullopt;
  return base + "/" + std::string(kIdentifier) + "/" + std::string(kWindowStateFileName);
}

}  // namespace qy::shell
