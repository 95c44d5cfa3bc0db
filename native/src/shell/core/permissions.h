// The shell commands the page may call: wire names "plugin:<group>|<command>", each allowed only for the
// window "main" and only for the locally served page. The program's own commands are not on this list.
#pragma once
#include <span>
#include <string_view>

namespace qy::shell {

// Every permitted wire name (108), grouped as the permission list declares them.
std::span<const std::string_view> permitted_shell_commands();

// True when `wire_name` is on the list, compared byte for byte.
bool is_permitted_shell_command(std::string_view wire_name);

// True for names in the shell's own namespace ("plugin:..."), which never reach the program's dispatcher.
bool is_shell_command_name(std::string_view name);

// Where a call comes from, as the bridge has established it.
struct CallOrigin {
  std::string_view window_label;
  bool local_content = false;  // the page served from the application's own origin
};

// Whether a permitted shell command may run for this origin; the list allows window "main" and local
// content only.
bool shell_command_allowed(std::string_view wire_name, const CallOrigin& origin);

// The page's refusal of a shell command that is not allowed.
std::string shell_command_refused_text(std::string_view wire_name);

// The answer to a permitted command that this shell does not provide.
std::string shell_command_unavailable_text(std::string_view wire_name);

// The link opener's scope for open_url: "mailto:*", "tel:*", "http://*", "https://*".
bool opener_url_in_scope(std::string_view url);

}  // namespace qy::shell
