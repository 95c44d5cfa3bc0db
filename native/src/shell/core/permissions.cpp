/*
 * Holds the fixed list of shell commands the page may call and the checks made around it. A name
 * in the shell's namespace is allowed only if the call comes from the main window, from local
 * content, and the name is on the list; otherwise the refusal text is the answer. Being listed
 * grants permission but does not mean the command is provided, which is why there is a second text
 * for permitted commands that are unavailable. The link opener's check is separate and looks at
 * the address, not at a command name.
 */
#include "shell/core/permissions.h"

#include <algorithm>
#include <array>
#include <string>

#include "shell/core/identity.h"

namespace qy::shell {
namespace {

// Sorted at compile time so that a lookup is a binary search.
constexpr auto kPermitted = [] {
  // The size must follow the list. One name too many does not compile, but one too few leaves an
  // empty string_view at the end, which sorting moves to the front and which would make the empty
  // name count as permitted.
  std::array<std::string_view, 108> names = {
      // app
      "plugin:app|name",
      "plugin:app|version",
      "plugin:app|identifier",
      "plugin:app|bundle_type",
      "plugin:app|register_listener",
      "plugin:app|remove_listener",
      "plugin:app|shell_version",
      // event
      "plugin:event|emit",
      "plugin:event|emit_to",
      "plugin:event|listen",
      "plugin:event|unlisten",
      // window
      "plugin:window|minimize",
      "plugin:window|toggle_maximize",
      "plugin:window|internal_toggle_maximize",
      "plugin:window|close",
      "plugin:window|start_dragging",
      "plugin:window|available_monitors",
      "plugin:window|current_monitor",
      "plugin:window|primary_monitor",
      "plugin:window|monitor_from_point",
      "plugin:window|cursor_position",
      "plugin:window|get_all_windows",
      "plugin:window|inner_position",
      "plugin:window|inner_size",
      "plugin:window|outer_position",
      "plugin:window|outer_size",
      "plugin:window|scale_factor",
      "plugin:window|theme",
      "plugin:window|title",
      "plugin:window|is_always_on_top",
      "plugin:window|is_closable",
      "plugin:window|is_decorated",
      "plugin:window|is_enabled",
      "plugin:window|is_focused",
      "plugin:window|is_fullscreen",
      "plugin:window|is_maximizable",
      "plugin:window|is_maximized",
      "plugin:window|is_minimizable",
      "plugin:window|is_minimized",
      "plugin:window|is_resizable",
      "plugin:window|is_visible",
      // webview
      "plugin:webview|get_all_webviews",
      "plugin:webview|webview_position",
      "plugin:webview|webview_size",
      "plugin:webview|internal_toggle_devtools",
      // menu
      "plugin:menu|new",
      "plugin:menu|get",
      "plugin:menu|append",
      "plugin:menu|prepend",
      "plugin:menu|insert",
      "plugin:menu|remove",
      "plugin:menu|remove_at",
      "plugin:menu|items",
      "plugin:menu|popup",
      "plugin:menu|create_default",
      "plugin:menu|text",
      "plugin:menu|set_text",
      "plugin:menu|is_enabled",
      "plugin:menu|set_enabled",
      "plugin:menu|is_checked",
      "plugin:menu|set_checked",
      "plugin:menu|set_accelerator",
      "plugin:menu|set_icon",
      "plugin:menu|set_as_app_menu",
      "plugin:menu|set_as_window_menu",
      "plugin:menu|set_as_help_menu_for_nsapp",
      "plugin:menu|set_as_windows_menu_for_nsapp",
      // tray
      "plugin:tray|new",
      "plugin:tray|get_by_id",
      "plugin:tray|remove_by_id",
      "plugin:tray|set_icon",
      "plugin:tray|set_icon_as_template",
      "plugin:tray|set_menu",
      "plugin:tray|set_show_menu_on_left_click",
      "plugin:tray|set_temp_dir_path",
      "plugin:tray|set_title",
      "plugin:tray|set_tooltip",
      "plugin:tray|set_visible",
      // image
      "plugin:image|new",
      "plugin:image|from_bytes",
      "plugin:image|from_path",
      "plugin:image|rgba",
      "plugin:image|size",
      // path
      "plugin:path|resolve",
      "plugin:path|resolve_directory",
      "plugin:path|basename",
      "plugin:path|dirname",
      "plugin:path|extname",
      "plugin:path|is_absolute",
      "plugin:path|join",
      "plugin:path|normalize",
      // resources
      "plugin:resources|close",
      // dialog
      "plugin:dialog|open",
      "plugin:dialog|save",
      "plugin:dialog|message",
      "plugin:dialog|ask",
      "plugin:dialog|confirm",
      // opener
      "plugin:opener|open_url",
      "plugin:opener|reveal_item_in_dir",
      // process
      "plugin:process|exit",
      "plugin:process|restart",
      // updater
      "plugin:updater|check",
      "plugin:updater|download",
      "plugin:updater|install",
      "plugin:updater|download_and_install",
      // window-state
      "plugin:window-state|save_window_state",
      "plugin:window-state|restore_state",
      "plugin:window-state|filename",
  };
  // binary_search below relies on this order, so the names above may be added anywhere in their
  // group.
  std::sort(names.begin(), names.end());
  return names;
}();

}  // namespace

// A view of the constant array, valid for the whole run; the names come in sorted order, not in
// the groups written above.
std::span<const std::string_view> permitted_shell_commands() { return kPermitted; }

// Looks at the name alone. Use shell_command_allowed to decide about a call, since that also
// checks where it comes from.
bool is_permitted_shell_command(std::string_view wire_name) {
  return std::binary_search(kPermitted.begin(), kPermitted.end(), wire_name);
}

// Tests the prefix only, so "plugin:foo|bar" is a shell name although it is not on the list; it
// can then be refused as one instead of being taken for a program command.
bool is_shell_command_name(std::string_view name) { return name.starts_with("plugin:"); }

// All three conditions must hold. A default CallOrigin has an empty label and local_content false,
// so an origin nobody filled in is refused.
bool shell_command_allowed(std::string_view wire_name, const CallOrigin& origin) {
  return origin.local_content && origin.window_label == kMainWindowLabel &&
         is_permitted_shell_command(wire_name);
}

// The name is put into the text as it was sent, so "plugin:foo|bar" gives "Command plugin:foo|bar
// not allowed".
std::string shell_command_refused_text(std::string_view wire_name) {
  return "Command " + std::string(wire_name) + " not allowed";
}

// Kept apart from the refusal so that the page can tell a command that is missing here from one it
// may not call.
std::string shell_command_unavailable_text(std::string_view wire_name) {
  return "Command " + std::string(wire_name) + " is not available in this version of the application";
}

bool opener_url_in_scope(std::string_view url) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
    if (url.starts_with(prefix)) return true;
  return false;
}

}  // namespace qy::shell
