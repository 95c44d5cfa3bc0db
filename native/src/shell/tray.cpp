// The tray icon (libayatana-appindicator): the default window icon and a menu "Show Window", "Quit".
// The indicator protocol reports no clicks on the icon itself: the desktop opens the menu on a click.
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "shell/core/identity.h"
#include "shell/shell.h"

namespace qy::shell {
namespace {

void on_tray_menu_event(Shell& s, const std::string& id) {
  if (id == "quit") exit_app(0);
  if (id == "show") show_main_window(s);
}

void on_tray_item(GtkMenuItem*, gpointer id) { on_tray_menu_event(shell(), static_cast<const char*>(id)); }

// The indicator takes an icon file, not pixels: write the default icon out once per start.
Result<std::string> write_icon_file(GdkPixbuf* icon) {
  const char* runtime = g_get_user_runtime_dir();
  for (const char* base : {runtime, g_get_user_cache_dir(), g_get_tmp_dir()}) {
    if (!base) continue;
    g_autofree char* dir = g_build_filename(base, std::string(kIdentifier).c_str(), nullptr);
    if (g_mkdir_with_parents(dir, 0700) != 0) continue;
    g_autofree char* path = g_build_filename(dir, "tray-icon.png", nullptr);
    g_autoptr(GError) err = nullptr;
    if (gdk_pixbuf_save(icon, path, "png", &err, nullptr)) return std::string(path);
  }
  return fail("failed to write the tray icon");
}

}  // namespace

Result<void> build_tray(Shell& s) {
  GtkWidget* menu = gtk_menu_new();
  for (auto [label, id] : {std::pair{"Show Window", "show"}, std::pair{"Quit", "quit"}}) {
    GtkWidget* item = gtk_menu_item_new_with_label(label);
    g_signal_connect(item, "activate", G_CALLBACK(on_tray_item), const_cast<char*>(id));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);

  if (s.context.icon_rgba.size() != kIconBytes) return fail("missing default window icon");
  auto path = [&] {
    g_autoptr(GdkPixbuf) icon =
        gdk_pixbuf_new_from_data(s.context.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, kIconSize,
                                 kIconSize, kIconSize * 4, nullptr, nullptr);
    return write_icon_file(icon);
  }();
  if (!path) return fail(path.error());

  // Registered for the life of the process; the program keeps no handle to it.
  AppIndicator* tray = app_indicator_new(std::string(kIdentifier).c_str(), path->c_str(),
                                         APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  app_indicator_set_status(tray, APP_INDICATOR_STATUS_ACTIVE);
  app_indicator_set_menu(tray, GTK_MENU(menu));
  return {};
}

}  // namespace qy::shell
