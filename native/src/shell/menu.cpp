// The application menu: File ("Settings…", "Open Data Folder", then close and quit), Edit, Window, Help.
// The page draws the whole window, so the menu bar stays out of sight until F10 shows it over the page;
// its accelerators work at all times.
#include <string>

#include "app/commands.h"
#include "shell/core/identity.h"
#include "shell/shell.h"

namespace qy::shell {
namespace {

void on_item(GtkMenuItem*, gpointer id) { handle_menu_event(shell(), static_cast<const char*>(id)); }

GtkWidget* add_item(GtkWidget* menu, const char* label, const char* id, guint key = 0,
                    GdkModifierType mods = GdkModifierType(0)) {
  GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
  if (key) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
  g_signal_connect(item, "activate", G_CALLBACK(on_item), const_cast<char*>(id));
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

GtkWidget* add_submenu(GtkWidget* bar, const char* label) {
  GtkWidget* top = gtk_menu_item_new_with_mnemonic(label);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

// Accelerators act even while the menu bar is hidden; the page keeps every other key.
void bind(Shell& s, guint key, GdkModifierType mods, const char* id) {
  GClosure* closure = g_cclosure_new(
      G_CALLBACK(+[](GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer id) -> gboolean {
        handle_menu_event(shell(), static_cast<const char*>(id));
        return TRUE;
      }),
      const_cast<char*>(id), nullptr);
  gtk_accel_group_connect(s.accel, key, mods, GTK_ACCEL_VISIBLE, closure);
}

void hide_menubar(GtkMenuShell*, gpointer) {
  Shell& s = shell();
  if (s.menubar) gtk_widget_hide(s.menubar);
  if (s.view) gtk_widget_grab_focus(GTK_WIDGET(s.view));
}

gboolean open_first_menu(gpointer) {
  Shell& s = shell();
  if (s.menubar && gtk_widget_get_mapped(s.menubar))
    gtk_menu_shell_select_first(GTK_MENU_SHELL(s.menubar), TRUE);
  return G_SOURCE_REMOVE;
}

void show_menubar(Shell& s) {
  if (!s.menubar) return;
  gtk_widget_show(s.menubar);
  // Select once the bar is on screen, so its menu can take the keyboard.
  g_idle_add(open_first_menu, nullptr);
}

void run_editing(Shell& s, const char* command) {
  if (s.view) webkit_web_view_execute_editing_command(s.view, command);
}

void show_about(Shell& s) {
  const std::string version(kVersion), description(kDescription), author(kAuthors);
  const char* authors[] = {author.c_str(), nullptr};
  gtk_show_about_dialog(s.window, "program-name", "Quillory Desktop", "version", version.c_str(), "comments",
                        description.c_str(), "authors", authors, nullptr);
}

}  // namespace

Result<void> build_app_menu(Shell& s) {
  if (!s.window) return fail("no window for the application menu");
  s.accel = gtk_accel_group_new();
  gtk_window_add_accel_group(s.window, s.accel);

  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* file = add_submenu(bar, "_File");
  // The program's own two items come first in the first submenu.
  add_item(file, "Settings\u2026", "settings", GDK_KEY_comma, GDK_CONTROL_MASK);
  add_item(file, "Open Data Folder", "open-data-folder");
  add_item(file, "_Close Window", "close-window", GDK_KEY_w, GDK_CONTROL_MASK);
  add_item(file, "_Quit", "quit", GDK_KEY_q, GDK_CONTROL_MASK);

  GtkWidget* edit = add_submenu(bar, "_Edit");
  // Shown with their keys, but not bound: the web view handles those keys itself.
  add_item(edit, "_Undo", "undo", GDK_KEY_z, GDK_CONTROL_MASK);
  add_item(edit, "_Redo", "redo", GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK));
  gtk_menu_shell_append(GTK_MENU_SHELL(edit), gtk_separator_menu_item_new());
  add_item(edit, "Cu_t", "cut", GDK_KEY_x, GDK_CONTROL_MASK);
  add_item(edit, "_Copy", "copy", GDK_KEY_c, GDK_CONTROL_MASK);
  add_item(edit, "_Paste", "paste", GDK_KEY_v, GDK_CONTROL_MASK);
  add_item(edit, "Select _All", "select-all", GDK_KEY_a, GDK_CONTROL_MASK);

  GtkWidget* window = add_submenu(bar, "_Window");
  add_item(window, "Mi_nimize", "minimize");
  add_item(window, "_Maximize", "maximize");
  add_item(window, "_Close Window", "close-window");

  GtkWidget* help = add_submenu(bar, "_Help");
  add_item(help, "_About", "about");

  bind(s, GDK_KEY_comma, GDK_CONTROL_MASK, "settings");
  bind(s, GDK_KEY_w, GDK_CONTROL_MASK, "close-window");
  bind(s, GDK_KEY_q, GDK_CONTROL_MASK, "quit");
  bind(s, GDK_KEY_F10, GdkModifierType(0), "show-menu");

  // Over the page the bar needs a background of its own.
  g_autoptr(GtkCssProvider) css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "menubar { background-color: @theme_bg_color; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  gtk_widget_set_valign(bar, GTK_ALIGN_START);
  gtk_widget_set_halign(bar, GTK_ALIGN_FILL);
  gtk_widget_show_all(bar);
  gtk_widget_hide(bar);
  gtk_widget_set_no_show_all(bar, TRUE);
  g_signal_connect(bar, "deactivate", G_CALLBACK(hide_menubar), nullptr);
  gtk_overlay_add_overlay(GTK_OVERLAY(s.overlay), bar);
  s.menubar = bar;
  return {};
}

void handle_menu_event(Shell& s, const std::string& id) {
  if (id == "settings") {
    emit_event(s, "app:open-settings", nullptr);
  } else if (id == "open-data-folder") {
    (void)open_data_folder(s.app_handle);  // nothing is shown, whatever happens
  } else if (id == "close-window") {
    request_close(s);
  } else if (id == "quit") {
    exit_app(0);
  } else if (id == "undo") {
    run_editing(s, WEBKIT_EDITING_COMMAND_UNDO);
  } else if (id == "redo") {
    run_editing(s, WEBKIT_EDITING_COMMAND_REDO);
  } else if (id == "cut") {
    run_editing(s, WEBKIT_EDITING_COMMAND_CUT);
  } else if (id == "copy") {
    run_editing(s, WEBKIT_EDITING_COMMAND_COPY);
  } else if (id == "paste") {
    run_editing(s, WEBKIT_EDITING_COMMAND_PASTE);
  } else if (id == "select-all") {
    run_editing(s, WEBKIT_EDITING_COMMAND_SELECT_ALL);
  } else if (id == "minimize") {
    if (s.window) gtk_window_iconify(s.window);
  } else if (id == "maximize") {
    toggle_maximize(s);
  } else if (id == "about") {
    show_about(s);
  } else if (id == "show-menu") {
    show_menubar(s);
  }
}

}  // namespace qy::shell
