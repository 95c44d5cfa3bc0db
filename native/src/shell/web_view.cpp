// The web view of "main": its own website-data folders, the app and local-file schemes, the bridge, the
// automation mode, the navigation policy (the view never leaves the application's own origin), and what
// happens when the page's web process ends under it.
#include <cstdio>
#include <string>
#include <string_view>

#include "shell/core/identity.h"
#include "shell/core/permissions.h"
#include "shell/shell.h"
#include "util/json_util.h"

namespace qy::shell {
namespace {

bool on_own_origin(const char* uri) {
  if (!uri) return false;
  std::string_view u(uri);
  const std::string prefix = std::string(kAppOrigin) + "/";
  return u.starts_with(prefix) || u == kAppOrigin || u.starts_with("blob:" + prefix) || u == "about:blank" ||
         u == "about:srcdoc";
}

void hand_to_opener(const char* uri) {
  if (!uri || !opener_url_in_scope(uri)) return;
  open_url(uri, [](Result<void>) {});
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && on_own_origin(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      // Web, mail and telephone links go to the system's handler, and only when the user asked.
      if (webkit_navigation_action_is_user_gesture(action)) hand_to_opener(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* resp = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(resp)) {
        webkit_policy_decision_download(decision);
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

// Every document the view commits is a new page (its scripts have not run yet): the calls of the one before
// it are no longer answered, and what it posted for calls it never made is dropped.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  page_ended(shell());
}

void on_gave_up_response(GtkDialog*, gint, gpointer) { exit_app(0); }

// The page cannot be shown: a plain message and the one way on.
void show_page_gave_up(Shell& s) {
  const auto flags = static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT);
  GtkWidget* dialog = gtk_message_dialog_new(s.window, flags, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                             "Quillory Desktop stopped working");
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(dialog), "%s",
      "Its window's page ended unexpectedly several times within a minute and is not loaded again. "
      "Quit, then start Quillory Desktop again.");
  gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), "Quit", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  // Closed in any way, the dialog quits: behind it is only a window that answers nothing.
  g_signal_connect(dialog, "response", G_CALLBACK(on_gave_up_response), nullptr);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

gboolean reload_page(gpointer) {
  Shell& s = shell();
  if (s.view && !s.closing && !s.crashes.gave_up()) load_page(s);
  return G_SOURCE_REMOVE;
}

const char* end_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "it exceeded its memory limit";
    default:
      return "it was ended";
  }
}

// Without this the window keeps its last picture and answers nothing. The page is loaded again as at a
// start (the recent session brings the studio back); the calls of the page that ended are not answered.
void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
  Shell& s = shell();
  page_ended(s);
  g_warning("the page's web process ended (%s)", end_reason(reason));
  // On the close road the program ends anyway.
  if (!s.window || s.closing) return;
  if (s.crashes.ended(PageCrashes::Clock::now()) == PageEndAction::give_up) {
    show_page_gave_up(s);
    return;
  }
  // Out of the signal: WebKit is still taking the old process down.
  g_idle_add(reload_page, nullptr);
}

// WebKit ends the program (its fatal message, then a trap) when one of its processes dies before telling
// its pid, however the shell loads: a page killed or crashing within its first moments. Nothing may run in
// this process after that message (GLib takes any message written now as fatal too, and the main loop
// may not run again), so the program starts again in its place with the page's ends counted so far: the
// recent session brings the studio back, or, the count full, the new program says it stopped working.
bool is_launch_failure(const char* message) {
  const std::string_view m = message ? message : "";
  return m.starts_with("readPIDFromPeer:") || m.starts_with("Failed to read pid from child process");
}

void on_launch_failure(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  // GLib's own handler ends the program as it has written the message.
  if (!is_launch_failure(message)) return g_log_default_handler(domain, level, message, nullptr);
  std::fprintf(stderr, "%s\n", message);
  Shell& s = shell();
  if (!s.window || s.closing) exit_app_now(0);
  const auto now = PageCrashes::Clock::now();
  s.crashes.ended(now);
  std::fputs("Quillory Desktop starts again: a web process of its window ended as it started\n", stderr);
  restart_app_now(kPageEndsVariable, s.crashes.carried(now));
}

gboolean on_close(WebKitWebView*, gpointer) {
  request_close(shell());
  return TRUE;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer) { return shell().view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
  webkit_application_info_set_name(info, std::string(kProductName).c_str());
  webkit_application_info_set_version(info, kVersionMajor, kVersionMinor, kVersionPatch);
  webkit_automation_session_set_application_info(session, info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), nullptr);
}

// The user's download folder: $XDG_DOWNLOAD_DIR when it is absolute, else the desktop's configured one,
// else ~/Downloads.
std::string download_folder() {
  const char* env = g_getenv("XDG_DOWNLOAD_DIR");
  if (env && g_path_is_absolute(env)) return env;
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir ? dir : std::string(g_get_home_dir()) + "/Downloads";
}

// Downloads (the page's export links) go to the user's download folder under a name that is not taken.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  std::string folder = download_folder();
  g_mkdir_with_parents(folder.c_str(), 0755);
  g_autofree char* base = g_path_get_basename(suggested && *suggested ? suggested : "download");
  // A suggested name of "." or ".." (or a bare separator) would name a folder, not a file in this one.
  std::string name = base;
  if (name == "." || name == ".." || name == G_DIR_SEPARATOR_S) name = "download";
  std::string stem = name, ext;
  if (auto dot = name.rfind('.'); dot != std::string::npos && dot > 0) {
    stem = name.substr(0, dot);
    ext = name.substr(dot);
  }
  std::string path = folder + "/" + name;
  for (int i = 1; g_file_test(path.c_str(), G_FILE_TEST_EXISTS) && i < 1000; ++i)
    path = folder + "/" + stem + " (" + std::to_string(i) + ")" + ext;
  webkit_download_set_destination(download, path.c_str());
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

// $<env> when it is an absolute path, else the home folder joined with `fallback` (a relative XDG
// variable counts as unset).
std::string user_dir(const char* env, const char* fallback) {
  const char* v = g_getenv(env);
  if (v && g_path_is_absolute(v)) return v;
  g_autofree char* dir = g_build_filename(g_get_home_dir(), fallback, nullptr);
  return dir;
}

}  // namespace

void create_web_view(Shell& s) {
  // Website data of its own, named by the identifier, so it never mixes with the data folder.
  const std::string id(kIdentifier);
  g_autofree char* data_dir =
      g_build_filename(user_dir("XDG_DATA_HOME", ".local/share").c_str(), id.c_str(), nullptr);
  g_autofree char* cache_dir =
      g_build_filename(user_dir("XDG_CACHE_HOME", ".cache").c_str(), id.c_str(), nullptr);
  g_autoptr(WebKitWebsiteDataManager) data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  s.web_context = webkit_web_context_new_with_website_data_manager(data);
  register_schemes(s);
  g_signal_connect(s.web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
  if (s.automation) {
    webkit_web_context_set_automation_allowed(s.web_context, TRUE);
    g_signal_connect(s.web_context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }

  {
    g_autoptr(WebKitUserContentManager) ucm = webkit_user_content_manager_new();
    install_bridge(s, ucm);
    s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.web_context,
                                          "user-content-manager", ucm, "is-controlled-by-automation",
                                          s.automation ? TRUE : FALSE, nullptr));
  }

  WebKitSettings* settings = webkit_web_view_get_settings(s.view);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
#ifndef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  g_signal_connect(s.view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(s.view, "close", G_CALLBACK(on_close), nullptr);
  g_signal_connect(s.view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(s.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
}

void watch_launch_failures() {
  // WebKit's messages have no domain of their own.
  g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_ERROR | G_LOG_FLAG_FATAL),
                    on_launch_failure, nullptr);
}

void take_carried_page_ends(Shell& s) {
  const char* carried = g_getenv(kPageEndsVariable);
  if (!carried) return;
  s.crashes = PageCrashes::carried_over(carried, PageCrashes::Clock::now());
  g_unsetenv(kPageEndsVariable);
}

void load_page(Shell& s) {
  if (s.crashes.gave_up()) return show_page_gave_up(s);
  const std::string start = std::string(kAppOrigin) + "/index.html";
  webkit_web_view_load_uri(s.view, start.c_str());
}

void emit_event(Shell& s, const std::string& event, const json& payload) {
  if (!s.view) return;
  std::string script = "window.__QUILLORY__ && window.__QUILLORY__.__emit(" + json_quote(event) + ", " +
                       to_json_text(payload) + ")";
  webkit_web_view_evaluate_javascript(s.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace qy::shell
