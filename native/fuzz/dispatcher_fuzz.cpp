// libFuzzer target over the dispatcher: "NAME\nARGS" where ARGS is JSON (or, when it is not JSON, raw
// bytes), against a temporary data folder. Every call must be answered exactly once, without a crash.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "util/json_util.h"

namespace {

qy::DispatchHost* g_host = nullptr;

// Commands that start other programs, or read whatever path they are given (a device never ends),
// are left out: their bodies are covered by their own tests.
const std::set<std::string_view> kSkipped = {"open_data_folder", "open_auth_in_browser", "read_file_bytes"};

// The data folder of the run, removed when the fuzzer exits normally (the test script also runs each
// target in a temporary folder of its own and removes that).
std::string g_scratch;

void remove_scratch() {
  std::error_code ignored;
  if (!g_scratch.empty()) std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qy-fuzz-XXXXXX";
  if (!mkdtemp(tmpl.data())) std::abort();
  g_scratch = tmpl;
  std::atexit(remove_scratch);
  setenv("HOME", tmpl.c_str(), 1);
  setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
  // Every service address points at a closed local port, so network commands fail fast.
  for (const char* name : {"QUILLORY_OPENAI_ORIGIN", "QUILLORY_OPENROUTER_ORIGIN", "QUILLORY_XAI_ORIGIN",
                           "QUILLORY_DEEPSEEK_ORIGIN", "QUILLORY_MISTRAL_ORIGIN", "QUILLORY_GROQ_ORIGIN",
                           "QUILLORY_PERPLEXITY_ORIGIN", "QUILLORY_ANTHROPIC_ORIGIN", "QUILLORY_GOOGLE_ORIGIN",
                           "QUILLORY_COHERE_ORIGIN", "QUILLORY_FAL_RUN_ORIGIN", "QUILLORY_FAL_API_ORIGIN"})
    setenv(name, "http://127.0.0.1:9", 1);
  setenv("QUILLORY_BACKEND_BASE_URL", "http://127.0.0.1:9/api", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  auto state = qy::setup_state();
  if (!state) std::abort();
  static qy::AppState* shared = state->release();  // lives to the end of the process, as in the program
  static qy::DesktopAppHandle app;
  g_host = new qy::DispatchHost{[] { return shared; }, &app, &qy::TaskRuntime::shared()};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nl = input.find('\n');
  std::string name(input.substr(0, nl));
  if (kSkipped.count(name)) return 0;
  const std::string_view rest = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);

  qy::CommandCall call;
  call.name = name;
  if (auto parsed = qy::parse_json(rest)) {
    call.args = std::move(*parsed);
  } else {
    call.args = qy::RawBytes(rest.begin(), rest.end());
  }
  struct Slot {
    std::mutex m;
    std::condition_variable cv;
    int answers = 0;
  };
  auto slot = std::make_shared<Slot>();
  call.respond = [slot](qy::Result<qy::JsonText> r) {
    if (r) (void)qy::parse_json(*r).value();  // an answer must be valid JSON
    std::lock_guard lock(slot->m);
    ++slot->answers;
    slot->cv.notify_all();
  };
  if (!qy::dispatch_command(*g_host, std::move(call))) return 0;
  std::unique_lock lock(slot->m);
  if (!slot->cv.wait_for(lock, std::chrono::seconds(20), [&] { return slot->answers > 0; })) std::abort();
  if (slot->answers != 1) std::abort();
  return 0;
}
