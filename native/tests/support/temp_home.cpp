/*
 * Gives each test a private home folder and makes the dispatcher's asynchronous commands look like
 * plain function calls. TempHome saves three environment variables, points them into a new
 * temporary tree, and puts them back when it ends. An Invoker is built while that tree is in
 * place, so setup_state() runs under the redirected variables, and it owns the state that its
 * calls reach. The three call functions all pass through dispatch(), which blocks until the
 * respond callback has filled a shared slot or the time is up.
 */
#include "support/temp_home.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/setup.h"

namespace qy::test {
namespace {

// The result tells an unset variable from one set to an empty string; `out` is left alone when the
// variable is unset.
bool save_env(const char* name, std::string& out) {
  const char* v = std::getenv(name);
  if (v) out = v;
  return v != nullptr;
}

void restore_env(const char* name, bool had, const std::string& value) {
  if (had)
    setenv(name, value.c_str(), 1);
  else
    unsetenv(name);
}

}  // namespace

// The old values are saved first and the variables changed last: if a step between them throws,
// the destructor does not run, yet the environment is still as it was.
TempHome::TempHome() {
  had_home_ = save_env("HOME", saved_home_);
  had_data_ = save_env("XDG_DATA_HOME", saved_data_);
  had_config_ = save_env("XDG_CONFIG_HOME", saved_config_);
  // mkdtemp writes the final name over the X's, so it needs a mutable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "qy-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  std::filesystem::create_directories(root_ / "home/.local/share");
  std::filesystem::create_directories(root_ / "home/.config");
  setenv("HOME", (root_ / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root_ / "home/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (root_ / "home/.config").c_str(), 1);
}

TempHome::~TempHome() {
  restore_env("HOME", had_home_, saved_home_);
  restore_env("XDG_DATA_HOME", had_data_, saved_data_);
  restore_env("XDG_CONFIG_HOME", had_config_, saved_config_);
  std::error_code ec;
  // A test may have taken rights away from the root folder, so the owner's are added back before
  // removal. The error_code overloads keep filesystem errors from throwing out of the destructor.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path TempHome::data_dir() const { return root_ / "home/.local/share/quillory-desktop"; }

Invoker::Invoker() {
  auto st = setup_state();
  if (!st) ADD_FAILURE() << "setup failed: " << st.error();
  else state_ = std::move(*st);
  // The host points at members of this object and its lambda captures `this`, so an Invoker must
  // stay where it was built. After a failed setup the lambda yields null.
  host_ = DispatchHost{[this] { return state_.get(); }, &app_, &TaskRuntime::shared(), &calls_};
}

Invoker::Invoker(std::unique_ptr<AppState> state) : state_(std::move(state)) {
  host_ = DispatchHost{[this] { return state_.get(); }, &app_, &TaskRuntime::shared(), &calls_};
}

Invoker::~Invoker() {
  // A call that outlives its test (one that timed out) may still reach the state: it is left alive.
  if (!calls_.wait_idle(std::chrono::seconds(60))) {
    ADD_FAILURE() << calls_.in_flight() << " calls still in flight when the test ended";
    (void)state_.release();
  }
}

Result<JsonText> Invoker::dispatch(CommandCall call, std::chrono::milliseconds timeout) {
  struct Slot {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<JsonText>> answer;
    int answers = 0;
  };
  // The callback shares ownership of the slot, so an answer that comes after the timeout still
  // writes to live memory.
  auto slot = std::make_shared<Slot>();
  call.respond = [slot](Result<JsonText> r) {
    std::lock_guard lock(slot->mutex);
    ++slot->answers;
    slot->answer = std::move(r);
    slot->cv.notify_all();
  };
  // Copied because `call` is moved from on the next line, while the error texts still need the
  // name.
  const std::string name = call.name;
  if (!dispatch_command(host_, std::move(call))) return fail(command_not_found_text(name));
  std::unique_lock lock(slot->mutex);
  // The predicate covers an answer that came before the wait began, as well as spurious wakeups.
  if (!slot->cv.wait_for(lock, timeout, [&] { return slot->answer.has_value(); })) {
    ADD_FAILURE() << "no answer from " << name << " within " << timeout.count() << " ms";
    return fail("no answer");
  }
  return *slot->answer;
}

Result<JsonText> Invoker::call(const std::string& name, const json& args, std::chrono::milliseconds timeout) {
  return dispatch(CommandCall{name, args, nullptr}, timeout);
}

Result<JsonText> Invoker::call_text(const std::string& name, std::string text) {
  return dispatch(CommandCall{name, JsonArgsText{std::move(text)}, nullptr}, std::chrono::seconds(30));
}

Result<JsonText> Invoker::call_bytes(const std::string& name, RawBytes bytes) {
  return dispatch(CommandCall{name, std::move(bytes), nullptr}, std::chrono::seconds(30));
}

}  // namespace qy::test
