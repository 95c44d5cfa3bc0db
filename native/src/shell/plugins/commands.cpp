// The shell's own commands by wire name: app queries, events, the current window, the process, the
// link opener, dialogs, window state and the updater (plugins/updater.cpp). A permitted name missing here
// is answered by the bridge with a clear "not available" error.
#include <string>
#include <utility>

#include "shell/core/identity.h"
#include "shell/core/permissions.h"
#include "shell/core/window_state_file.h"
#include "shell/plugins/updater.h"
#include "shell/shell.h"
#include "util/json_util.h"

namespace qy::shell {
namespace {

using Row = void (*)(Shell&, const Args&, const Answer&);

// A GTK window has no GdkWindow until it is realized. Until then no flag is set, so the rows that
// test one answer false instead of failing.
GdkWindowState window_flags(Shell& s) {
  GdkWindow* gdk = s.window ? gtk_widget_get_window(GTK_WIDGET(s.window)) : nullptr;
  return gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
}

// GTK measures in logical pixels while the page is given device pixels, so the rows multiply by
// this whole number. Without a window it is 1, which leaves values unchanged.
int scale(Shell& s) { return s.window ? gtk_widget_get_scale_factor(GTK_WIDGET(s.window)) : 1; }

// A window of 800 by 600 at scale 2 is given as 1600 by 1200; without a window both are 0. The
// inner and the outer size are both answered from here.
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

// Uses the monitor's own scale factor, not the window's, as the two can differ. A monitor at x
// 1920, 1280 by 720, with factor 2 is given as x 3840, 2560 by 1440. No monitor gives JSON null,
// and so does the name of one whose model is unknown.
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

// Null when no display is open, so callers that start from the display test it first.
GdkDisplay* display() { return gdk_display_get_default(); }

// Without a usable event name the call ends in an error and nothing is emitted. A missing payload
// reaches the listeners as null, so an event can be sent without one.
void emit_to_page(Shell& s, const Args& a, const Answer& r) {
  auto event = a.text("event");
  if (!event) return r.error(event.error());
  emit_event(s, *event, a.object().value("payload", json(nullptr)));
  r.ok(nullptr);
}

}  // namespace

// The rows, each beside its body; added once to the program's table, before the first call. They run on
// the main thread, through the same argument reader and answer-once guard as the program's rows.
void register_shell_commands(CommandRegistry& registry) {
  // The lambdas capture nothing, which is what lets them convert to the plain function pointer
  // `Row`. Whatever a row needs must come through its parameters; a capture here would not
  // compile.
  static const std::pair<const char*, Row> rows[] = {
                  // app
                  {"plugin:app|name",
                   [](Shell&, const Args&, const Answer& r) { r.ok(kProductName); }},
                  {"plugin:app|version",
                   [](Shell&, const Args&, const Answer& r) { r.ok(kVersion); }},
                  {"plugin:app|identifier",
                   [](Shell&, const Args&, const Answer& r) { r.ok(kIdentifier); }},
                  {"plugin:app|bundle_type",
                   [](Shell&, const Args&, const Answer& r) { r.ok(nullptr); }},
                  {"plugin:app|shell_version",
                   [](Shell&, const Args&, const Answer& r) {
                     // These functions ask the WebKit library loaded at run time, so the answer
                     // can differ from the version in the headers the program was built with.
                     r.ok(std::to_string(webkit_get_major_version()) + "." +
                           std::to_string(webkit_get_minor_version()) + "." +
                           std::to_string(webkit_get_micro_version()));
                   }},
                  // events: listeners live in the page; emitting goes to every listener of the page
                  {"plugin:event|emit", emit_to_page},
                  {"plugin:event|emit_to", emit_to_page},  // the page is the only target
                  {"plugin:event|listen",
                   [](Shell&, const Args&, const Answer& r) { r.ok(nullptr); }},
                  {"plugin:event|unlisten",
                   [](Shell&, const Args&, const Answer& r) { r.ok(nullptr); }},
                  // the current window
                  {"plugin:window|minimize",
                   [](Shell& s, const Args&, const Answer& r) {
                     // Only asks the window manager to minimize. The answer does not wait for it,
                     // so is_minimized may still say false just after.
                     if (s.window) gtk_window_iconify(s.window);
                     r.ok(nullptr);
                   }},
                  {"plugin:window|toggle_maximize",
                   [](Shell& s, const Args&, const Answer& r) {
                     toggle_maximize(s);
                     r.ok(nullptr);
                   }},
                  {"plugin:window|internal_toggle_maximize",
                   [](Shell& s, const Args&, const Answer& r) {
                     // Unlike toggle_maximize above, this row leaves a window of fixed size as it
                     // is. The call still succeeds, so the page cannot tell from the answer
                     // whether anything changed.
                     if (s.window && gtk_window_get_resizable(s.window)) toggle_maximize(s);
                     r.ok(nullptr);
                   }},
                  {"plugin:window|close",
                   [](Shell& s, const Args&, const Answer& r) {
                     // Answered before the close is requested, so that the answer does not depend
                     // on the page still being there afterwards.
                     r.ok(nullptr);
                     request_close(s);
                   }},
                  {"plugin:window|start_dragging",
                   [](Shell& s, const Args&, const Answer& r) {
                     begin_window_drag(s);
                     r.ok(nullptr);
                   }},
                  {"plugin:window|inner_size",
                   [](Shell& s, const Args&, const Answer& r) { r.ok(size_json(s)); }},
                  {"plugin:window|outer_size",
                   [](Shell& s, const Args&, const Answer& r) { r.ok(size_json(s)); }},
                  {"plugin:window|inner_position", [](Shell& s, const Args&, const Answer& r) { r.ok(position_json(s)); }},
                  {"plugin:window|outer_position", [](Shell& s, const Args&, const Answer& r) { r.ok(position_json(s)); }},
                  {"plugin:window|scale_factor",
                   [](Shell& s, const Args&, const Answer& r) { r.ok(scale(s)); }},
                  {"plugin:window|title",
                   [](Shell& s, const Args&, const Answer& r) {
                     // GTK gives null for a window without a title. The page gets an empty string
                     // then, so it can count on text, and no JSON string is built from a null
                     // pointer.
                     const char* t = s.window ? gtk_window_get_title(s.window) : nullptr;
                     r.ok(t ? t : "");
                   }},
                  {"plugin:window|theme",
                   [](Shell&, const Args&, const Answer& r) { r.ok(nullptr); }},
                  {"plugin:window|get_all_windows",
                   [](Shell&, const Args&, const Answer& r) {
                     r.ok(json::array({kMainWindowLabel}));
                   }},
                  {"plugin:window|is_maximized",
                   [](Shell& s, const Args&, const Answer& r) {
                     // Read from the state GDK holds, not from what was last asked for, so it
                     // changes only once the window system has reported the change. The comparison
                     // turns the flag bits into a JSON true or false.
                     r.ok((window_flags(s) & GDK_WINDOW_STATE_MAXIMIZED) != 0);
                   }},
                  {"plugin:window|is_minimized",
                   [](Shell& s, const Args&, const Answer& r) {
                     r.ok((window_flags(s) & GDK_WINDOW_STATE_ICONIFIED) != 0);
                   }},
                  {"plugin:window|is_fullscreen",
                   [](Shell& s, const Args&, const Answer& r) {
                     r.ok((window_flags(s) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
                   }},
                  {"plugin:window|is_focused",
                   [](Shell& s, const Args&, const Answer& r) {
                     // The && does two jobs here and in the rows like it: it answers false without
                     // a window, and it turns GTK's integer gboolean into a bool, so the page gets
                     // true or false and not 1 or 0.
                     r.ok(s.window && gtk_window_is_active(s.window));
                   }},
                  {"plugin:window|is_visible",
                   [](Shell& s, const Args&, const Answer& r) {
                     // This is the widget's show or hide flag. A minimized window, or one covered
                     // by others, still counts as visible.
                     r.ok(s.window && gtk_widget_get_visible(GTK_WIDGET(s.window)));
                   }},
                  {"plugin:window|is_decorated",
                   [](Shell& s, const Args&, const Answer& r) {
                     r.ok(s.window && gtk_window_get_decorated(s.window));
                   }},
                  {"plugin:window|is_resizable",
                   [](Shell& s, const Args&, const Answer& r) {
                     r.ok(s.window && gtk_window_get_resizable(s.window));
                   }},
                  {"plugin:window|is_enabled",
                   [](Shell& s, const Args&, const Answer& r) {
                     r.ok(s.window && gtk_widget_is_sensitive(GTK_WIDGET(s.window)));
                   }},
                  {"plugin:window|is_maximizable",
                   [](Shell&, const Args&, const Answer& r) { r.ok(true); }},
                  {"plugin:window|is_minimizable",
                   [](Shell&, const Args&, const Answer& r) { r.ok(true); }},
                  {"plugin:window|is_closable",
                   [](Shell&, const Args&, const Answer& r) { r.ok(true); }},
                  {"plugin:window|is_always_on_top",
                   [](Shell& s, const Args&, const Answer& r) {
                     r.ok((window_flags(s) & GDK_WINDOW_STATE_ABOVE) != 0);
                   }},
                  {"plugin:window|primary_monitor",
                   [](Shell&, const Args&, const Answer& r) {
                     GdkDisplay* d = display();
                     GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
                     // Some systems name no primary monitor, Wayland sessions among them, so the
                     // first one stands in. The answer is null only when there is no display or no
                     // monitor to give.
                     if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
                     r.ok(monitor_json(m));
                   }},
                  {"plugin:window|current_monitor",
                   [](Shell& s, const Args&, const Answer& r) {
                     // A window not yet realized is on no monitor, so the answer is null. The
                     // display needs no test of its own, because a GdkWindow exists only on an
                     // open display.
                     GdkWindow* gdk = s.window ? gtk_widget_get_window(GTK_WIDGET(s.window)) : nullptr;
                     r.ok(gdk ? monitor_json(gdk_display_get_monitor_at_window(display(), gdk))
                               : json(nullptr));
                   }},
                  {"plugin:window|available_monitors",
                   [](Shell&, const Args&, const Answer& r) {
                     // Starts as an array, so having no display or no monitors gives an empty list
                     // rather than null.
                     json out = json::array();
                     GdkDisplay* d = display();
                     for (int i = 0, n = d ? gdk_display_get_n_monitors(d) : 0; i < n; ++i)
                       out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
                     r.ok(out);
                   }},
                  {"plugin:window|cursor_position",
                   [](Shell& s, const Args&, const Answer& r) {
                     GdkDisplay* d = display();
                     GdkDevice* pointer = d ? gdk_seat_get_pointer(gdk_display_get_default_seat(d)) : nullptr;
                     int x = 0, y = 0;
                     // The null means the screen is not wanted. Without a pointer device x and y
                     // stay 0. The scale is the window's, wherever the pointer is: 100, 50 at
                     // scale 2 is given as 200, 100.
                     if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
                     r.ok({{"x", x * scale(s)}, {"y", y * scale(s)}});
                   }},
                  {"plugin:webview|get_all_webviews",
                   [](Shell&, const Args&, const Answer& r) {
                     // The explicit array keeps the outer list a list. Inside it, the pairs that
                     // start with a string become one object with two keys.
                     r.ok(json::array({{{"label", kMainWindowLabel}, {"windowLabel", kMainWindowLabel}}}));
                   }},
                  {"plugin:webview|webview_position",
                   [](Shell&, const Args&, const Answer& r) {
                     r.ok({{"x", 0}, {"y", 0}});
                   }},
                  {"plugin:webview|webview_size",
                   [](Shell& s, const Args&, const Answer& r) {
                     // Measures the view's own allocation, not the window, so the two sizes can
                     // differ. Without a view both sides are 0.
                     const int f = scale(s);
                     r.ok(
                         {{"width", s.view ? gtk_widget_get_allocated_width(GTK_WIDGET(s.view)) * f : 0},
                          {"height", s.view ? gtk_widget_get_allocated_height(GTK_WIDGET(s.view)) * f : 0}});
                   }},
                  // process
                  {
                      "plugin:process|exit",
                      [](Shell&, const Args& a, const Answer&) {
                        int code = 0;
                        const json& args = a.object();
                        // A missing code, or one that is not an integer, leaves 0. The mask keeps
                        // the low eight bits, which is all a Unix parent sees of an exit status:
                        // 256 becomes 0, 300 becomes 44 and -1 becomes 255.
                        if (args.is_object() && args.contains("code") && args["code"].is_number_integer())
                          code = static_cast<int>(args["code"].get<std::int64_t>() & 0xff);
                        exit_app(code);
                      }},
                  {"plugin:process|restart",
                   [](Shell&, const Args&, const Answer&) { restart_app(); }},
                  // link opener
                  {"plugin:opener|open_url",
                   [](Shell&, const Args& a, const Answer& r) {
                     auto url = a.text("url");
                     if (!url) return r.error(url.error());
                     // The scope is tested before anything is opened, and a refusal names the url
                     // so that the page can tell which one was turned down.
                     if (!opener_url_in_scope(*url)) return r.error("Not allowed to open url " + *url);
                     // The answer is captured by copy because the callback may run after this row
                     // has returned, when a reference to `r` would dangle. Success or failure is
                     // told from the callback alone.
                     open_url(*url, [r](Result<void> done) {
                       if (done)
                         r.ok(nullptr);
                       else
                         r.error(done.error());
                     });
                   }},
                  // dialogs
                  {"plugin:dialog|open", [](Shell& s, const Args& a, const Answer& r) { open_file_dialog(s, a.object(), r); }},
                  // window state
                  {"plugin:window-state|filename", [](Shell&, const Args&, const Answer& r) { r.ok(kWindowStateFileName); }},
                  {"plugin:window-state|save_window_state",
                   [](Shell& s, const Args&, const Answer& r) {
                     // Cleared before the save as well, so that a mark left by an earlier one does
                     // not stand when this one begins.
                     s.window_state_saved = false;
                     save_window_state(s);
                     s.window_state_saved = false;  // written again at exit
                     r.ok(nullptr);
                   }},
                  {"plugin:window-state|restore_state",
                   [](Shell& s, const Args&, const Answer& r) {
                     // With no stored state, or no window, nothing changes and the call still
                     // succeeds. The numbers go to GTK unscaled, since they are stored in logical
                     // pixels, unlike those the size and position rows answer.
                     if (auto st = load_window_state(); st && s.window) {
                       gtk_window_resize(s.window, st->width, st->height);
                       // Without a stored position x and y are just 0, and moving there would push
                       // the window into the corner.
                       if (st->has_position) gtk_window_move(s.window, st->x, st->y);
                       // Comes after the resize, so that the stored size is the one the window
                       // returns to when it is no longer maximized.
                       if (st->maximized) gtk_window_maximize(s.window);
                     }
                     r.ok(nullptr);
                   }},
  };
  // Each closure keeps its own copy of the row pointer and looks the shell up when the call comes,
  // not when the row is added. Wrapping the reply in an Answer here gives every row in the table
  // the same way to respond.
  for (const auto& [name, row] : rows)
    registry.add(name, false, [row](Args& a, const Reply& reply) { row(shell(), a, Answer(reply)); });
  register_updater_commands(registry);
}

}  // namespace qy::shell
