// The shell's own commands by wire name: app queries, events, the current window, the process, the
// link opener, dialogs, window state and the updater. A permitted name missing here is answered by the
// bridge with a clear "not available" error.
#include <string>
#include <unordered_map>

#include "shell/core/identity.h"
#include "shell/core/permissions.h"
#include "shell/core/window_state_file.h"
#include "shell/shell.h"
#include "util/json_util.h"

namespace qy::shell {
namespace {

using Command = void (*)(Shell&, const std::string& name, const json& args, const ReplyPtr&);

// The text argument `key`, with the dispatcher's wording of its errors.
Result<std::string> text_arg(const std::string& name, const json& args, const char* key) {
  const std::string prefix = std::string("invalid args `") + key + "` for command `" + name + "`: ";
  auto it = args.is_object() ? args.find(key) : args.end();
  if (!args.is_object() || it == args.end())
    return fail(prefix + "command " + name + " missing required key " + key);
  if (!it->is_string()) return fail(prefix + invalid_type(*it, "a string"));
  return it->get<std::string>();
}

GdkWindowState window_flags(Shell& s) {
  GdkWindow* gdk = s.window ? gtk_widget_get_window(GTK_WIDGET(s.window)) : nullptr;
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

int scale(Shell& s) { return s.window ? gtk_widget_get_scale_factor(GTK_WIDGET(s.window)) : 1; }

json size_json(Shell& s) {
  int w = 0, h = 0;
  if (s.window) gtk_window_get_size(s.window, &w, &h);
  return {{"width", w * scale(s)}, {"height", h * scale(s)}};
}

json position_json(Shell& s) {
  int x = 0, y = 0;
  if (s.window) gtk_window_get_position(s.window, &x, &y);
  return {{"x", x * scale(s)}, {"y", y * scale(s)}};
}

json monitor_json(GdkMonitor* monitor) {
  if (!monitor) return nullptr;
  GdkRectangle geo;
  gdk_monitor_get_geometry(monitor, &geo);
  const int f = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return {{"name", model ? json(model) : json(nullptr)},
          {"position", {{"x", geo.x * f}, {"y", geo.y * f}}},
          {"size", {{"width", geo.width * f}, {"height", geo.height * f}}},
          {"scaleFactor", f}};
}

GdkDisplay* display() { return gdk_display_get_default(); }

void emit_to_page(Shell& s, const std::string& name, const json& args, const ReplyPtr& r) {
  auto event = text_arg(name, args, "event");
  if (!event) return r->error(event.error());
  emit_event(s, *event, args.value("payload", json(nullptr)));
  r->ok(nullptr);
}

const std::unordered_map<std::string, Command>& commands() {
  static const std::
      unordered_map<std::string, Command>
          table =
              {
                  // app
                  {"plugin:app|name",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(kProductName); }},
                  {"plugin:app|version",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(kVersion); }},
                  {"plugin:app|identifier",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(kIdentifier); }},
                  {"plugin:app|bundle_type",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(nullptr); }},
                  {"plugin:app|shell_version",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok(std::to_string(webkit_get_major_version()) + "." +
                           std::to_string(webkit_get_minor_version()) + "." +
                           std::to_string(webkit_get_micro_version()));
                   }},
                  // events: listeners live in the page; emitting goes to every listener of the page
                  {"plugin:event|emit", emit_to_page},
                  {"plugin:event|emit_to", emit_to_page},  // the page is the only target
                  {"plugin:event|listen",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(nullptr); }},
                  {"plugin:event|unlisten",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(nullptr); }},
                  // the current window
                  {"plugin:window|minimize",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     if (s.window) gtk_window_iconify(s.window);
                     r->ok(nullptr);
                   }},
                  {"plugin:window|toggle_maximize",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     toggle_maximize(s);
                     r->ok(nullptr);
                   }},
                  {"plugin:window|internal_toggle_maximize",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     if (s.window && gtk_window_get_resizable(s.window)) toggle_maximize(s);
                     r->ok(nullptr);
                   }},
                  {"plugin:window|close",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok(nullptr);
                     request_close(s);
                   }},
                  {"plugin:window|start_dragging",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     begin_window_drag(s);
                     r->ok(nullptr);
                   }},
                  {"plugin:window|inner_size",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) { r->ok(size_json(s)); }},
                  {"plugin:window|outer_size",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) { r->ok(size_json(s)); }},
                  {"plugin:window|inner_position", [](Shell& s, const std::string&, const json&,
                                                      const ReplyPtr& r) { r->ok(position_json(s)); }},
                  {"plugin:window|outer_position", [](Shell& s, const std::string&, const json&,
                                                      const ReplyPtr& r) { r->ok(position_json(s)); }},
                  {"plugin:window|scale_factor",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) { r->ok(scale(s)); }},
                  {"plugin:window|title",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     const char* t = s.window ? gtk_window_get_title(s.window) : nullptr;
                     r->ok(t ? t : "");
                   }},
                  {"plugin:window|theme",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(nullptr); }},
                  {"plugin:window|get_all_windows",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok(json::array({kMainWindowLabel}));
                   }},
                  {"plugin:window|is_maximized",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok((window_flags(s) & GDK_WINDOW_STATE_MAXIMIZED) != 0);
                   }},
                  {"plugin:window|is_minimized",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok((window_flags(s) & GDK_WINDOW_STATE_ICONIFIED) != 0);
                   }},
                  {"plugin:window|is_fullscreen",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok((window_flags(s) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
                   }},
                  {"plugin:window|is_focused",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok(s.window && gtk_window_is_active(s.window));
                   }},
                  {"plugin:window|is_visible",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok(s.window && gtk_widget_get_visible(GTK_WIDGET(s.window)));
                   }},
                  {"plugin:window|is_decorated",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok(s.window && gtk_window_get_decorated(s.window));
                   }},
                  {"plugin:window|is_resizable",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok(s.window && gtk_window_get_resizable(s.window));
                   }},
                  {"plugin:window|is_enabled",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok(s.window && gtk_widget_is_sensitive(GTK_WIDGET(s.window)));
                   }},
                  {"plugin:window|is_maximizable",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(true); }},
                  {"plugin:window|is_minimizable",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(true); }},
                  {"plugin:window|is_closable",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) { r->ok(true); }},
                  {"plugin:window|is_always_on_top",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok((window_flags(s) & GDK_WINDOW_STATE_ABOVE) != 0);
                   }},
                  {"plugin:window|primary_monitor",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) {
                     GdkDisplay* d = display();
                     GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
                     if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
                     r->ok(monitor_json(m));
                   }},
                  {"plugin:window|current_monitor",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     GdkWindow* gdk = s.window ? gtk_widget_get_window(GTK_WIDGET(s.window)) : nullptr;
                     r->ok(gdk ? monitor_json(gdk_display_get_monitor_at_window(display(), gdk))
                               : json(nullptr));
                   }},
                  {"plugin:window|available_monitors",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) {
                     json out = json::array();
                     GdkDisplay* d = display();
                     for (int i = 0, n = d ? gdk_display_get_n_monitors(d) : 0; i < n; ++i)
                       out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
                     r->ok(out);
                   }},
                  {"plugin:window|cursor_position",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     GdkDisplay* d = display();
                     GdkDevice* pointer = d ? gdk_seat_get_pointer(gdk_display_get_default_seat(d)) : nullptr;
                     int x = 0, y = 0;
                     if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
                     r->ok({{"x", x * scale(s)}, {"y", y * scale(s)}});
                   }},
                  {"plugin:webview|get_all_webviews",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok(json::array({{{"label", kMainWindowLabel}, {"windowLabel", kMainWindowLabel}}}));
                   }},
                  {"plugin:webview|webview_position",
                   [](Shell&, const std::string&, const json&, const ReplyPtr& r) {
                     r->ok({{"x", 0}, {"y", 0}});
                   }},
                  {"plugin:webview|webview_size",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     const int f = scale(s);
                     r->ok(
                         {{"width", s.view ? gtk_widget_get_allocated_width(GTK_WIDGET(s.view)) * f : 0},
                          {"height", s.view ? gtk_widget_get_allocated_height(GTK_WIDGET(s.view)) * f : 0}});
                   }},
                  // process
                  {
                      "plugin:process|exit",
                      [](Shell&, const std::string&, const json& args, const ReplyPtr&) {
                        int code = 0;
                        if (args.is_object() && args.contains("code") && args["code"].is_number_integer())
                          code = static_cast<int>(args["code"].get<std::int64_t>() & 0xff);
                        exit_app(code);
                      }},
                  {"plugin:process|restart",
                   [](Shell&, const std::string&, const json&, const ReplyPtr&) { restart_app(); }},
                  // link opener
                  {"plugin:opener|open_url",
                   [](Shell&, const std::string& name, const json& args, const ReplyPtr& r) {
                     auto url = text_arg(name, args, "url");
                     if (!url) return r->error(url.error());
                     if (!opener_url_in_scope(*url)) return r->error("Not allowed to open url " + *url);
                     open_url(*url, [r](Result<void> done) {
                       if (done)
                         r->ok(nullptr);
                       else
                         r->error(done.error());
                     });
                   }},
                  // dialogs
                  {"plugin:dialog|open", [](Shell& s, const std::string&, const json& args,
                                            const ReplyPtr& r) { open_file_dialog(s, args, r); }},
                  // window state
                  {"plugin:window-state|filename", [](Shell&, const std::string&, const json&,
                                                      const ReplyPtr& r) { r->ok(kWindowStateFileName); }},
                  {"plugin:window-state|save_window_state",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     s.window_state_saved = false;
                     save_window_state(s);
                     s.window_state_saved = false;  // written again at exit
                     r->ok(nullptr);
                   }},
                  {"plugin:window-state|restore_state",
                   [](Shell& s, const std::string&, const json&, const ReplyPtr& r) {
                     if (auto st = load_window_state(); st && s.window) {
                       gtk_window_resize(s.window, st->width, st->height);
                       if (st->has_position) gtk_window_move(s.window, st->x, st->y);
                       if (st->maximized) gtk_window_maximize(s.window);
                     }
                     r->ok(nullptr);
                   }},
              };
  return table;
}

}  // namespace

bool run_shell_command(Shell& s, const std::string& name, const json& args, const ReplyPtr& reply) {
  if (name.starts_with("plugin:updater|")) {
    // The self-updater arrives with the settings work; until then it says so instead of guessing.
    reply->error("The updater is not available in this build: " + name);
    return true;
  }
  auto it = commands().find(name);
  if (it == commands().end()) return false;
  it->second(s, name, args, reply);
  return true;
}

}  // namespace qy::shell
