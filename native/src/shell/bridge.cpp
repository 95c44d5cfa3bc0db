// The native half of the page bridge: one script message handler with a reply, registered for a script
// world of its own. Only the bridge's private script runs in that world (main frame, application origin),
// so no page script and no other frame has the handler; the page reaches it through the page script's
// window.__QUILLORY__. The token is checked all the same. Shell commands are checked against the
// permission list, every other name goes to the program's dispatcher.
#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "account/backend.h"
#include "shell/core/call_args.h"
#include "shell/core/call_message.h"
#include "shell/core/call_route.h"
#include "shell/core/identity.h"
#include "shell/core/permissions.h"
#include "shell/core/quiet_after_calls.h"
#include "shell/shell.h"
#include "util/json_util.h"
#include "util/settings.h"

extern const std::uint8_t qy_blob_bridge_world[];
extern const std::size_t qy_blob_bridge_world_size;
extern const std::uint8_t qy_blob_bridge_page[];
extern const std::size_t qy_blob_bridge_page_size;

namespace qy::shell {
namespace {

constexpr const char* kHandlerName = "quillory";
// What a call of a page that has gone is answered, where nobody reads it.
constexpr const char* kPageGoneText = "IPC call dropped: the page that made it has gone";

struct Delivery {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  std::uint64_t page;  // the page the call came from
  Result<JsonText> result;
};

// The page's calls in flight (main thread): constructed replies start one, deliveries end one.
QuietAfterCalls& page_calls() {
  static QuietAfterCalls calls;
  return calls;
}

// How long the calls must have been quiet before the freed pages go back: a run's last replies and the
// page's follow-up calls come within this.
constexpr guint kTrimQuietMs = 1500;

gboolean trim_if_quiet(gpointer data) {
  if (page_calls().still_quiet(static_cast<std::uint64_t>(GPOINTER_TO_SIZE(data)))) {
#if defined(__GLIBC__)
    // The replies of a burst are freed on the runtime's and the I/O thread's arenas, which glibc keeps
    // for reuse; without this the process grows by the pages a burst fragmented, run after run.
    malloc_trim(0);
#endif
  }
  return G_SOURCE_REMOVE;
}

void answer_page(WebKitScriptMessageReply* reply, JSCContext* context, const Result<JsonText>& result) {
  if (result) {
    // The JSON text itself: the page parses it, which is far cheaper than building the value here and
    // copying it across.
    JSCValue* value = jsc_value_new_string(context, result->c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(reply, result.error().c_str());
  }
}

// Main thread: hands one answer to WebKit and drops the references taken for it. A call whose page has
// gone (it ended, or the view committed another document) gets no result: its task has done its work, and
// the reply only settles what WebKit holds for the page that made it.
gboolean deliver(gpointer data) {
  auto* d = static_cast<Delivery*>(data);
  if (d->page == shown_page(shell()))
    answer_page(d->reply, d->context, d->result);
  else
    webkit_script_message_reply_return_error_message(d->reply, kPageGoneText);
  webkit_script_message_reply_unref(d->reply);
  const bool settled = page_calls().answered();
  g_object_unref(d->context);
  delete d;
  if (settled)
    g_timeout_add(kTrimQuietMs, trim_if_quiet, GSIZE_TO_POINTER(static_cast<gsize>(page_calls().generation())));
  return G_SOURCE_REMOVE;
}

std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + with.size()))
    text.replace(pos, what.size(), with);
  return text;
}

void trace_call(Shell& s, const std::string& name) {
  if (s.ipc_trace_path.empty()) return;
  std::string line = std::to_string(g_get_monotonic_time()) + " " + name + "\n";
  int fd = open(s.ipc_trace_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!write(fd, line.data(), line.size());
  close(fd);
}

// The call, when it carries the run's token and the view shows our own page.
std::optional<CallMessage> from_own_page(Shell& s, JSCValue* message) {
  if (!jsc_value_is_string(message)) return std::nullopt;
  g_autofree char* text = jsc_value_to_string(message);
  auto call = parse_call_message(text ? text : "", s.bridge_token);
  if (!call) return std::nullopt;
  const char* uri = s.view ? webkit_web_view_get_uri(s.view) : nullptr;
  if (!uri || !std::string_view(uri).starts_with(std::string(kAppOrigin) + "/")) return std::nullopt;
  return call;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  Shell& s = shell();
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(message));
  auto message_call = from_own_page(s, message);
  if (!message_call) {
    pending->error("IPC call refused: it does not come from the application's page");
    return TRUE;
  }
  std::string name = std::move(message_call->cmd);
  trace_call(s, name);
  auto taken =
      call_args(s.uploads ? &*s.uploads : nullptr, std::move(*message_call), UploadTable::Clock::now());
  if (!taken) {
    pending->error(std::move(taken.error()));
    return TRUE;
  }
  auto args = std::move(*taken);

  if (is_shell_command_name(name)) args = shell_args(std::move(args));
  CommandCall call{std::move(name), std::move(args),
                   [pending](Result<JsonText> r) { pending->answer(std::move(r)); }};
  // The only window is "main", and from_own_page established local content.
  route_page_call(s.host, std::move(call), CallOrigin{kMainWindowLabel, true}, await_app_state);
  return TRUE;
}

}  // namespace

PendingReply::PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      page_(shown_page(shell())) {
  page_calls().started();
}

PendingReply::~PendingReply() {
  if (!reply_) return;
  g_critical("a page call was dropped without an answer");
  answer(fail("the command ended without an answer"));
}

void PendingReply::answer(Result<JsonText> result) {
  if (!reply_) {
    g_critical("a page call was answered twice");
    return;
  }
  auto* d = new Delivery{std::exchange(reply_, nullptr), std::exchange(context_, nullptr), page_, std::move(result)};
  // Runs at once on the main thread, otherwise queued to the main loop.
  g_main_context_invoke(nullptr, deliver, d);
}

namespace {

std::string blob_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

// `world` null: the page's own world.
void add_script(WebKitUserContentManager* ucm, const std::string& source, const char* world) {
  // Top frame, our origin, before any page script.
  const std::string pattern = std::string(kAppOrigin) + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow,
                                               nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
}

// The cap of unclaimed uploads; QUILLORY_TEST_UPLOAD_CAP (bytes) makes it small for the tests.
std::size_t upload_cap() {
  const char* seam = std::getenv("QUILLORY_TEST_UPLOAD_CAP");
  if (!seam || !*seam) return UploadTable::kDefaultCap;
  char* end = nullptr;
  const unsigned long long cap = std::strtoull(seam, &end, 10);
  return end && *end == '\0' && cap > 0 ? static_cast<std::size_t>(cap) : UploadTable::kDefaultCap;
}

}  // namespace

void install_bridge(Shell& s, WebKitUserContentManager* ucm) {
  std::string world = blob_text(qy_blob_bridge_world, qy_blob_bridge_world_size);
  world = replace_all(std::move(world), "__QY_ORIGIN__", kAppOrigin);
  world = replace_all(std::move(world), "__QY_TOKEN__", s.bridge_token);
  world = replace_all(std::move(world), "__QY_UPLOAD_URL__", std::string(kAppOrigin) + std::string(kUploadPath));
  world = replace_all(std::move(world), "__QY_UPLOAD_HEADER__", kUploadTokenHeader);

  std::string page = blob_text(qy_blob_bridge_page, qy_blob_bridge_page_size);
  const std::string file_origin = std::string(kFileScheme) + "://localhost";
  page = replace_all(std::move(page), "__QY_FILE_ORIGIN__", file_origin);
  page = replace_all(std::move(page), "__QY_ORIGIN__", kAppOrigin);
  // An empty value leaves the page to derive it (the login host from the web app, the privacy page from
  // the home page).
  const json page_settings = {
      {"backendBaseUrl", account::backend_base_url()},
      {"homePageUrl", setting("QUILLORY_HOME_PAGE_URL", "https://hollowmere.com")},
      {"webAppBaseUrl", setting("QUILLORY_WEB_APP_BASE_URL", "https://www.hollowmere.app")},
      {"accountPlatformUrl", setting("QUILLORY_ACCOUNT_PLATFORM_URL", "https://www.hollowmere.com")},
      {"canonicalLoginHost", setting("QUILLORY_CANONICAL_LOGIN_HOST", "")},
      {"privacyPolicyUrl", setting("QUILLORY_PRIVACY_POLICY_URL", "")}};
  page = replace_all(std::move(page), "__QY_SETTINGS__", to_json_text(page_settings));

  s.uploads.emplace(s.bridge_token, std::string(kAppOrigin), upload_cap());
  add_script(ucm, world, kBridgeWorld);
  add_script(ucm, page, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName, kBridgeWorld);
  g_signal_connect(ucm, "script-message-with-reply-received::quillory", G_CALLBACK(on_message), nullptr);
}

}  // namespace qy::shell
