#include "shell/run_app.h"

#include <glib-unix.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <openssl/rand.h>

#include "app/setup.h"
#include "shell/core/identity.h"
#include "shell/shell.h"
#include "updater/updater.h"
#include "util/settings.h"

extern const std::uint8_t qy_blob_icon[];
extern const std::size_t qy_blob_icon_size;

namespace qy {
namespace shell {

Shell& shell() {
  static Shell* s = new Shell();  // lives until the process ends; never destroyed
  return *s;
}

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

struct ContextJob {
  shell::AppContext context;
  bool built = false;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = shell::app_context(shell::embedded_assets(),
                                      std::span<const std::uint8_t>(qy_blob_icon, qy_blob_icon_size));
    job->built = true;
  } catch (...) {
    job->built = false;
  }
  return nullptr;
}

[[noreturn]] void die(const std::string& line, int code) {
  std::fflush(stdout);
  std::cerr << line << std::endl;
  _exit(code);
}

// The bridge token proves a call came from our injected script; it must not be guessable.
std::optional<std::string> random_token() {
  unsigned char bytes[16];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::nullopt;
  std::string out;
  for (unsigned char b : bytes) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

// Setup steps 1-5 are the core's. They run on a thread of their own while the window and its web view are
// made and the page loads: a first start creates the database (its schema, one commit per migration), which
// held the main loop that the starting web process waits on. The menu and the tray follow on the main
// thread once both the window and the state are there.
struct StateJob {
  std::thread thread;
  bool pending = false;  // started and not yet taken
  std::atomic<bool> done = false;
  Result<std::unique_ptr<AppState>> state = fail("setup did not run");
};
StateJob& state_job() {
  static StateJob* job = new StateJob();  // lives until the process ends, as the shell does
  return *job;
}
bool window_made = false;

gboolean on_state_ready(gpointer);

void start_state_setup() {
  StateJob& job = state_job();
  job.pending = true;
  job.thread = std::thread([&job] {
    job.state = setup_state();
    job.done = true;
    g_idle_add_full(G_PRIORITY_HIGH, on_state_ready, nullptr, nullptr);
  });
}

Result<void> setup_app(Shell& s) {
  StateJob& job = state_job();
  job.thread.join();
  job.pending = false;
  if (!job.state) return fail(job.state.error());
  s.state = job.state->release();
  auto menu = build_app_menu(s);
  if (!menu) return menu;
  return build_tray(s);
}

void finish_setup() {
  if (!state_job().pending) return;
  if (auto r = setup_app(shell()); !r) {
    // No command has been dispatched yet: none is, before the state is in place.
    die("Failed to setup app: error encountered during setup hook: " + r.error(), 101);
  }
}

gboolean on_state_ready(gpointer) {
  if (window_made) finish_setup();
  return G_SOURCE_REMOVE;
}

gboolean on_loop_ready(gpointer) {
  Shell& s = shell();
  auto restored = load_window_state();
  create_main_window(s, restored ? &*restored : nullptr);
  window_made = true;
  if (state_job().done) finish_setup();
  return G_SOURCE_REMOVE;
}

gboolean on_terminate_signal(gpointer) { exit_app(0); }

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  while (std::getline(in, arg, '\0')) args.push_back(arg);
  return args;
}

}  // namespace

void await_app_state() { finish_setup(); }

void exit_app(int code) {
  Shell& s = shell();
  save_window_state(s);
  // Let the web processes end with their page instead of finding the socket gone.
  if (s.window) gtk_widget_destroy(GTK_WIDGET(s.window));
  s.window = nullptr;
  s.view = nullptr;
  exit_app_now(code);
}

void exit_app_now(int code) {
  save_window_state(shell());
  std::fflush(stdout);
  std::fflush(stderr);
  // Running commands are abandoned, as a quit must not wait for them.
  _exit(code);
}

namespace {

// Starts the program again with the arguments and environment it has now, `name` set to `value` there
// when given. Writes nothing through GLib's log: it may run inside GLib's handler of a fatal message.
void start_again(const char* name = nullptr, const char* value = nullptr) {
  auto args = own_command_line();
  std::vector<char*> argv;
  std::string exe = "/proc/self/exe";
  argv.push_back(exe.data());
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(args[i].data());
  argv.push_back(nullptr);
  // Resolve the executable now: after exit, /proc/self names nothing. After an update this is the path
  // the new program was renamed to, not the replaced file.
  std::string self = updater::own_executable().string();
  if (!self.empty()) argv[0] = self.data();
  g_auto(GStrv) env = g_get_environ();
  if (name) env = g_environ_setenv(env, name, value, TRUE);
  g_autoptr(GError) err = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), env, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &err))
    std::fprintf(stderr, "could not start the program again: %s\n", err ? err->message : "unknown error");
}

}  // namespace

void restart_app() {
  start_again();
  exit_app(0);
}

void restart_app_now(const char* name, const std::string& value) {
  start_again(name, value.c_str());
  exit_app_now(0);
}

}  // namespace shell

int run_app() {
  using namespace shell;
  // Before any thread starts: the environment is changed here.
  take_carried_page_ends(shell::shell());
  // One table for the program's rows and the shell's, complete before anything can look a name up.
  add_command_rows(register_shell_commands);
  // The page's first files are decoded while GTK starts and the window is made.
  shell::shell().prefetch = new AssetPrefetch(embedded_assets());
  // Build the application context on a thread of its own with an 8 MiB stack; wait for it.
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  if (int rc = pthread_create(&thread, &attr, build_context, &job); rc != 0)
    die(std::string("fatal runtime error: unable to create thread with 8MiB stack: ") + std::strerror(rc),
        101);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  if (!job.built) die("fatal error: failed to create the application context", 101);

  Shell& s = shell::shell();
  s.context = std::move(job.context);
  auto token = random_token();
  if (!token) die("fatal error: no random bytes for the bridge token", 101);
  s.bridge_token = std::move(*token);
  s.automation = setting("QUILLORY_AUTOMATION", "") == "1";
  s.ipc_trace_path = setting("QUILLORY_TEST_IPC_TRACE", "");
  s.host.state = [] { return shell::shell().state; };
  s.host.app = &s.app_handle;
  s.host.runtime = &TaskRuntime::shared();

  watch_launch_failures();
  g_set_prgname(std::string(kProductName).c_str());
  g_set_application_name(std::string(kProductName).c_str());
  if (g_autoptr(GError) err = nullptr; !gtk_init_with_args(nullptr, nullptr, nullptr, nullptr, nullptr, &err))
    die(std::string("error while running application: ") + (err ? err->message : "cannot open display"), 101);
  // After GTK's start, which edits the environment (the start-up notification id) that the setup reads.
  start_state_setup();
  g_unix_signal_add(SIGTERM, on_terminate_signal, nullptr);
  g_unix_signal_add(SIGINT, on_terminate_signal, nullptr);
  g_unix_signal_add(SIGHUP, on_terminate_signal, nullptr);
  g_idle_add_full(G_PRIORITY_HIGH, on_loop_ready, nullptr, nullptr);
  gtk_main();
  exit_app(0);
}

}  // namespace qy
