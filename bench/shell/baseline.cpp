// The benchmark's floor: a bare GTK + WebKitGTK window that serves the same page files from memory
// (uncompressed, no lookup beyond a linear scan) and answers every script message at once (a message with
// `replyBytes`, or a text message that starts with a number, gets a text of that length; anything else
// null or an empty list).
// QY_BENCH_TRACE=<file> notes the monotonic time (µs) of each message; QUILLORY_AUTOMATION=1 lets
// WebKitWebDriver drive it.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/core/asset_table.h"

namespace {

const char* kShim = R"JS(
(() => {
  const h = window.webkit.messageHandlers.bench;
  const listeners = new Map();
  window.__QUILLORY__ = {
    invoke: (cmd, args = {}) => h.postMessage({ cmd, args }),
    listen: (e, f) => Promise.resolve(() => {}),
    onCloseRequested: () => Promise.resolve(() => {}),
    convertFileSrc: (p) => 'bench://localhost/' + encodeURIComponent(p),
    dragRegionAttribute: 'data-qy-drag-region',
  };
})();
)JS";

const char* trace_path = nullptr;
WebKitWebView* the_view = nullptr;

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = qy::shell::asset_path_for_request(webkit_uri_scheme_request_get_path(request));
  const auto& table = qy::shell::embedded_assets();
  for (std::size_t i = 0; i < table.count; ++i) {
    if (table.entries[i].path != path) continue;
    GInputStream* in =
        g_memory_input_stream_new_from_data(table.entries[i].data, table.entries[i].size, nullptr);
    WebKitURISchemeResponse* r = webkit_uri_scheme_response_new(in, table.entries[i].size);
    webkit_uri_scheme_response_set_content_type(r, std::string(qy::shell::mime_type_for_path(path)).c_str());
    webkit_uri_scheme_request_finish_with_response(request, r);
    g_object_unref(r);
    g_object_unref(in);
    return;
  }
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer) {
  if (trace_path) {
    if (FILE* f = std::fopen(trace_path, "a")) {
      std::fprintf(f, "%lld message\n", static_cast<long long>(g_get_monotonic_time()));
      std::fclose(f);
    }
  }
  // A bare answer, shaped enough that the page keeps running: lists are empty, everything else null.
  JSCContext* ctx = jsc_value_get_context(value);
  std::string cmd;
  if (jsc_value_is_object(value)) {
    JSCValue* c = jsc_value_object_get_property(value, "cmd");
    if (c && jsc_value_is_string(c)) {
      char* text = jsc_value_to_string(c);
      cmd = text;
      g_free(text);
    }
    if (c) g_object_unref(c);
  }
  // A call that names a reply size gets a text of that many bytes, as the program's replies are (the
  // memory floor of calls shaped like the program's).
  JSCValue* answer = nullptr;
  if (jsc_value_is_object(value)) {
    JSCValue* size = jsc_value_object_get_property(value, "replyBytes");
    if (size && jsc_value_is_number(size))
      answer = jsc_value_new_string(ctx, std::string(static_cast<std::size_t>(jsc_value_to_int32(size)), 'x').c_str());
    if (size) g_object_unref(size);
  }
  if (!answer && jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    const long n = std::strtol(text, nullptr, 10);
    g_free(text);
    if (n > 0) answer = jsc_value_new_string(ctx, std::string(static_cast<std::size_t>(n), 'x').c_str());
  }
  if (!answer)
    answer = cmd.ends_with("_list") ? jsc_value_new_array(ctx, G_TYPE_NONE) : jsc_value_new_null(ctx);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  return TRUE;
}

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer) { return the_view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bench-baseline");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  trace_path = std::getenv("QY_BENCH_TRACE");
  const bool automation =
      std::getenv("QUILLORY_AUTOMATION") && std::string(std::getenv("QUILLORY_AUTOMATION")) == "1";
  WebKitWebContext* ctx = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(ctx, "bench", serve, nullptr, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(ctx),
                                                        "bench");
  if (automation) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kShim, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, "bench", nullptr);
  g_signal_connect(ucm, "script-message-with-reply-received::bench", G_CALLBACK(on_message), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  the_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                          ucm, "is-controlled-by-automation", automation, nullptr));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(the_view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(the_view, "bench://localhost/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
