// The window "main": undecorated, resizable from its edges, restored from the window-state file, and the
// close road (the page's close-requested listeners first, then the window goes and the program ends).
#include <string>

#include "app/dispatcher.h"
#include "shell/core/identity.h"
#include "shell/shell.h"

namespace qy::shell {
namespace {

// Width of the band along the window's edges where a press resizes instead of reaching the page.
constexpr int kResizeBorder = 5;
// How long the close road waits for the page's listeners before it closes anyway (a hung page).
constexpr guint kCloseGraceMs = 1500;

bool edge_at(Shell& s, double x, double y, GdkWindowEdge& edge) {
  if (!gtk_window_get_resizable(s.window)) return false;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(s.window));
  if (!gdk) return false;
  auto state = gdk_window_get_state(gdk);
  if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))
    return false;
  const int w = gtk_widget_get_allocated_width(GTK_WIDGET(s.view));
  const int h = gtk_widget_get_allocated_height(GTK_WIDGET(s.view));
  const bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  const bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  if (top && left)
    edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top && right)
    edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left)
    edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right)
    edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (top)
    edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom)
    edge = GDK_WINDOW_EDGE_SOUTH;
  else if (left)
    edge = GDK_WINDOW_EDGE_WEST;
  else if (right)
    edge = GDK_WINDOW_EDGE_EAST;
  else
    return false;
  return true;
}

const char* cursor_name(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    default:
      return "e-resize";
  }
}

gboolean on_button_press(GtkWidget*, GdkEventButton* ev, gpointer) {
  Shell& s = shell();
  if (ev->type != GDK_BUTTON_PRESS) return FALSE;
  s.last_press = {ev->button, ev->x_root, ev->y_root, ev->time, true};
  GdkWindowEdge edge;
  if (ev->button == GDK_BUTTON_PRIMARY && edge_at(s, ev->x, ev->y, edge)) {
    gtk_window_begin_resize_drag(s.window, edge, static_cast<gint>(ev->button), static_cast<gint>(ev->x_root),
                                 static_cast<gint>(ev->y_root), ev->time);
    // The page never sees this press, nor its release (the resize has the pointer).
    s.input.withdrawn_button();
    return TRUE;
  }
  return FALSE;
}

gboolean on_motion(GtkWidget* widget, GdkEventMotion* ev, gpointer data) {
  Shell& s = shell();
  auto* on_edge = static_cast<bool*>(data);
  GdkWindow* gdk = gtk_widget_get_window(widget);
  GdkWindowEdge edge;
  if (!(ev->state & GDK_BUTTON1_MASK) && edge_at(s, ev->x, ev->y, edge)) {
    g_autoptr(GdkCursor) cursor = gdk_cursor_new_from_name(gdk_window_get_display(gdk), cursor_name(edge));
    gdk_window_set_cursor(gdk, cursor);
    *on_edge = true;
    return TRUE;  // the page's own cursor would fight ours
  }
  if (*on_edge) {
    gdk_window_set_cursor(gdk, nullptr);
    *on_edge = false;
  }
  return FALSE;
}

void finish_close(Shell& s) {
  if (!s.window) return;
  // With its only window closed the program ends.
  exit_app(0);
}

gboolean close_grace_elapsed(gpointer) {
  finish_close(shell());
  return G_SOURCE_REMOVE;
}

// The listeners have returned; an upload they started (the telemetry hand-over) may still be on its way
// out, so the program ends once it is answered, or when the grace ends.
gboolean close_when_handed_over(gpointer) {
  if (handover_calls_in_flight() > 0) return G_SOURCE_CONTINUE;
  finish_close(shell());
  return G_SOURCE_REMOVE;
}

void close_listeners_done(GObject*, GAsyncResult*, gpointer) {
  if (close_when_handed_over(nullptr) == G_SOURCE_CONTINUE) g_timeout_add(10, close_when_handed_over, nullptr);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  request_close(shell());
  return TRUE;  // the close road decides when the window goes
}

bool position_on_a_monitor(const WindowState& st) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return false;
  GdkRectangle win{st.x, st.y, st.width, st.height};
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkRectangle geo;
    gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geo);
    GdkRectangle meet;
    if (gdk_rectangle_intersect(&geo, &win, &meet) && meet.width >= 40 && meet.height >= 20) return true;
  }
  return false;
}

}  // namespace

void create_main_window(Shell& s, const WindowState* restored) {
  if (s.context.icon_rgba.size() == kIconBytes) {
    // The icon of every window that has none of its own.
    g_autoptr(GdkPixbuf) icon =
        gdk_pixbuf_new_from_data(s.context.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                 kIconSize, kIconSize * 4, nullptr, nullptr);
    gtk_window_set_default_icon(icon);
  }
  s.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  GtkWindow* w = s.window;
  gtk_window_set_title(w, std::string(kProductName).c_str());
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_resizable(w, TRUE);
  gtk_window_set_role(w, std::string(kMainWindowLabel).c_str());
  WindowState st;
  st.width = kDefaultWidth;
  st.height = kDefaultHeight;
  if (restored) st = *restored;
  gtk_window_set_default_size(w, st.width, st.height);
  if (st.has_position && position_on_a_monitor(st)) gtk_window_move(w, st.x, st.y);
  gtk_window_set_decorated(w, st.decorated ? TRUE : FALSE);
  if (st.maximized) gtk_window_maximize(w);
  if (st.fullscreen) gtk_window_fullscreen(w);
  s.tracked = st;

  s.overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(w), s.overlay);
  create_web_view(s);
  gtk_container_add(GTK_CONTAINER(s.overlay), GTK_WIDGET(s.view));

  keep_input_order(s);
  static bool on_edge = false;
  gtk_widget_add_events(GTK_WIDGET(s.view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(s.view, "button-press-event", G_CALLBACK(on_button_press), nullptr);
  g_signal_connect(s.view, "motion-notify-event", G_CALLBACK(on_motion), &on_edge);
  g_signal_connect(w, "delete-event", G_CALLBACK(on_delete), nullptr);
  track_window_state(s);

  load_page(s);
  gtk_widget_show_all(s.overlay);
  if (st.visible) gtk_widget_show(GTK_WIDGET(w));
  gtk_widget_grab_focus(GTK_WIDGET(s.view));
}

void request_close(Shell& s) {
  if (!s.window || s.closing) return;
  s.closing = true;
  // The listeners start their work (the telemetry hand-over); only the uploads they start are waited for,
  // within the grace.
  webkit_web_view_evaluate_javascript(s.view,
                                      "window.__QUILLORY__ ? window.__QUILLORY__.__closeRequested() : null",
                                      -1, nullptr, nullptr, nullptr, close_listeners_done, nullptr);
  g_timeout_add(kCloseGraceMs, close_grace_elapsed, nullptr);
}

void begin_window_drag(Shell& s) {
  if (!s.window || !s.last_press.valid) return;
  // Only while the press is still held: a move started after the release would follow the pointer.
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(s.window));
  GdkSeat* seat = gdk ? gdk_display_get_default_seat(gdk_window_get_display(gdk)) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkModifierType mask{};
  if (pointer) gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &mask);
  if (!(mask & GDK_BUTTON1_MASK)) return;
  gtk_window_begin_move_drag(s.window, static_cast<gint>(s.last_press.button),
                             static_cast<gint>(s.last_press.x_root), static_cast<gint>(s.last_press.y_root),
                             s.last_press.time);
}

void toggle_maximize(Shell& s) {
  if (!s.window) return;
  if (gtk_window_is_maximized(s.window))
    gtk_window_unmaximize(s.window);
  else
    gtk_window_maximize(s.window);
}

void show_main_window(Shell& s) {
  if (!s.window) return;
  gtk_widget_show(GTK_WIDGET(s.window));
  gtk_window_present(s.window);
}

}  // namespace qy::shell
