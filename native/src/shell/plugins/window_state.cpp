// Window-state persistence: the size, position, maximized, visibility, decorations and fullscreen of
// "main", restored when the window is made and written when the program exits.
#include <glib/gstdio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/core/identity.h"
#include "shell/shell.h"

namespace qy::shell {
namespace {

std::optional<std::string> state_file() {
  return window_state_path([](const char* name) -> const char* { return std::getenv(name); });
}

gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer) {
  Shell& s = shell();
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(s.window));
  if (!gdk) return FALSE;
  auto state = gdk_window_get_state(gdk);
  // While maximized or fullscreen, keep the geometry to come back to.
  if (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_ICONIFIED))
    return FALSE;
  gtk_window_get_size(s.window, &s.tracked.width, &s.tracked.height);
  gtk_window_get_position(s.window, &s.tracked.x, &s.tracked.y);
  s.tracked.has_position = true;
  return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* ev, gpointer) {
  Shell& s = shell();
  s.tracked.maximized = (ev->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  s.tracked.fullscreen = (ev->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  return FALSE;
}

}  // namespace

std::optional<WindowState> load_window_state() {
  auto path = state_file();
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  auto states = parse_window_states(text.str());
  auto it = states.find(kMainWindowLabel);
  if (it == states.end()) return std::nullopt;
  return it->second;
}

void track_window_state(Shell& s) {
  g_signal_connect(s.window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(s.window, "window-state-event", G_CALLBACK(on_window_state), nullptr);
}

void save_window_state(Shell& s) {
  if (!s.window || s.window_state_saved) return;
  s.window_state_saved = true;
  auto path = state_file();
  if (!path) return;
  WindowState st = s.tracked;
  st.visible = gtk_widget_get_visible(GTK_WIDGET(s.window));
  st.decorated = gtk_window_get_decorated(s.window);
  // Keep the other windows' entries of an existing file.
  WindowStates all;
  {
    std::ifstream in(*path, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      all = parse_window_states(text.str());
    }
  }
  all[std::string(kMainWindowLabel)] = st;
  std::error_code ec;
  std::filesystem::path file(*path);
  std::filesystem::create_directories(file.parent_path(), ec);
  g_autoptr(GError) err = nullptr;
  std::string text = format_window_states(all);
  // g_file_set_contents writes a temporary file and renames it, so a crash never leaves half a file.
  // A failed write keeps the last good file; nothing waits on it.
  (void)g_file_set_contents(path->c_str(), text.data(), static_cast<gssize>(text.size()), &err);
}

}  // namespace qy::shell
