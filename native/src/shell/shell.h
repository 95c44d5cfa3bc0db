// The desktop shell over GTK 3 + WebKitGTK 4.1: one window "main" hosting the page, the bridge, the
// menu, the tray and the shell's plugins. Everything here runs on the main thread (the GTK loop) unless a
// function says otherwise.
#pragma once
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "store/app_state.h"
#include "app/dispatcher.h"
#include "shell/core/app_context.h"
#include "shell/core/asset_prefetch.h"
#include "shell/core/input_order.h"
#include "shell/core/page_crashes.h"
#include "shell/core/uploads.h"
#include "shell/core/window_state_file.h"
#include "util/json_util.h"
#include "util/result.h"

namespace qy::shell {

// The delivery of one page call's answer to WebKit, from any thread, on the main loop. It answers what
// it is given and keeps no guard of its own: a row's answer passes the registry's answer-once guard
// (answer_once), a call the bridge refuses is answered by the bridge directly, once.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context);
  // A reply never answered means a path of the bridge forgot it: said loudly, and answered so that the
  // page's Promise settles and WebKit's references are released on the main loop.
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The result's JSON text, or the error text. Call once; a second answer is a programming error.
  void answer(Result<JsonText> result);
  void error(std::string text) { answer(fail(std::move(text))); }

 private:
  WebKitScriptMessageReply* reply_;  // null once handed to the delivery
  JSCContext* context_;
  std::uint64_t page_;  // the page the call came from (shown_page)
};

// What a shell command row answers through: the registry's answer-once reply, as a JSON value or an
// error text. Copies share the one answer.
class Answer {
 public:
  explicit Answer(Reply reply) : reply_(std::move(reply)) {}
  void ok(const json& value) const { reply_(to_json_text(value)); }
  void error(std::string text) const { reply_(fail(std::move(text))); }

 private:
  Reply reply_;
};

// An event of the window system's, copied to be handed over later.
struct GdkEventFree {
  void operator()(GdkEvent* event) const { gdk_event_free(event); }
};
using OwnedEvent = std::unique_ptr<GdkEvent, GdkEventFree>;

// The script world that holds the bridge's handler and token; the page's world never sees either.
inline constexpr const char* kBridgeWorld = "quillory-bridge";

struct LastPress {
  guint button = 0;
  gdouble x_root = 0, y_root = 0;
  guint32 time = 0;
  bool valid = false;
};

struct Shell {
  AppContext context;
  AssetPrefetch* prefetch = nullptr;  // the page's first files, decoded while the program starts
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  GtkWidget* overlay = nullptr;
  GtkWidget* menubar = nullptr;
  GtkAccelGroup* accel = nullptr;

  // Set once by the setup step on the main thread, before the first call can be dispatched. Never
  // destroyed: tasks of calls may still run while the process exits.
  AppState* state = nullptr;
  DesktopAppHandle app_handle;
  DispatchHost host;

  std::string bridge_token;  // known only to the bridge's script world (bridge_world.js)
  // Call bodies the bridge's world posted ahead of its calls (made with the token by install_bridge). Its
  // page count is the shell's one count of which page the view shows (see shown_page).
  std::optional<UploadTable> uploads;
  guint uploads_sweep = 0;  // the timer that drops unclaimed bodies, while any are held
  PageCrashes crashes;
  bool automation = false;
  bool closing = false;
  LastPress last_press;
  // Presses that wait for keys typed before them to reach the page (input.cpp).
  InputOrder<OwnedEvent> input;
  bool handing_over_input = false;
  guint input_answer_timer = 0;  // the open ask's time-out
  gint64 input_asked_at_ms = 0;  // when it was asked (monotonic)

  // The restored (not maximized) geometry, kept current for the window-state file.
  WindowState tracked;
  bool window_state_saved = false;

  std::string ipc_trace_path;  // test seam: every page call is noted here
};

Shell& shell();

// run_app.cpp
[[noreturn]] void exit_app(int code);
// Ends the program leaving the window and its view as they are: for where WebKit is in the middle of a
// call of its own that must not see its view go.
[[noreturn]] void exit_app_now(int code);
// Main thread: the data store's state is in place once this returns (its setup runs on a thread of its own
// during start-up; a failed setup ends the program).
void await_app_state();
void restart_app();
// restart_app that leaves the window and its view as they are (see exit_app_now), with `name` set to
// `value` in the new program's environment.
[[noreturn]] void restart_app_now(const char* name, const std::string& value);

// web_view.cpp
void create_web_view(Shell& s);
// Loads the application's start page, as at a start; once the page has ended too often (a count the
// program that started this one may have carried over), says it stopped working instead.
void load_page(Shell& s);
void emit_event(Shell& s, const std::string& event, const json& payload);
// Catches WebKit's fatal message for one of its processes that died while it started (see web_view.cpp).
// Before GTK starts.
void watch_launch_failures();
// The page ends counted by the program that started this one in its place (kPageEndsVariable), taken out
// of the environment. Before any thread starts.
void take_carried_page_ends(Shell& s);
inline constexpr const char* kPageEndsVariable = "QUILLORY_PAGE_ENDS";

// Which page the view shows: a new one with every document the view commits and whenever the page's
// process ends. A call belongs to the page it came from; its answer is dropped once that page has gone.
inline std::uint64_t shown_page(const Shell& s) { return s.uploads ? s.uploads->page() : 0; }
// The page the view showed has gone (another was committed, or its process ended): the next is a new page,
// and what the gone one posted and no call claimed is dropped.
void page_ended(Shell& s);

// input.cpp
// Keys and clicks reach the page in the order they were typed and pressed (shell/core/input_order.h).
void keep_input_order(Shell& s);
// A new page counts its keys afresh; what waited goes to it.
void input_page_changed(Shell& s);

// schemes.cpp
void register_schemes(Shell& s);

// bridge.cpp
void install_bridge(Shell& s, WebKitUserContentManager* ucm);

// window.cpp
void create_main_window(Shell& s, const WindowState* restored);
void request_close(Shell& s);
void begin_window_drag(Shell& s);
void toggle_maximize(Shell& s);
void show_main_window(Shell& s);

// plugins/window_state.cpp
std::optional<WindowState> load_window_state();
void save_window_state(Shell& s);
void track_window_state(Shell& s);

// plugins/commands.cpp: the shell's rows (and the updater's), added to the program's table at start-up.
void register_shell_commands(CommandRegistry& registry);
void open_url(const std::string& url, std::function<void(Result<void>)> done);
void open_file_dialog(Shell& s, const json& args, const Answer& reply);

// menu.cpp, tray.cpp
Result<void> build_app_menu(Shell& s);
void handle_menu_event(Shell& s, const std::string& id);
Result<void> build_tray(Shell& s);

}  // namespace qy::shell
