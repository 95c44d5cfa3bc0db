// The host the command fuzzers call through: a temporary data folder (removed at exit), every service
// address on a closed local port so that network commands fail fast, and a one-answer wait.
#pragma once
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "util/json_util.h"

namespace qy::fuzz {

inline std::string& scratch_folder() {
  static std::string path;
  return path;
}

inline void remove_scratch() {
  std::error_code ignored;
  if (!scratch_folder().empty()) std::filesystem::remove_all(scratch_folder(), ignored);
}

// Made once per process; the state lives to the end of it, as in the program.
inline DispatchHost& fuzz_host() {
  static DispatchHost* host = [] {
    const char* tmp = getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qy-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data())) std::abort();
    scratch_folder() = tmpl;
    std::atexit(remove_scratch);
    setenv("HOME", tmpl.c_str(), 1);
    setenv("XDG_DATA_HOME", tmpl.c_str(), 1);
    for (const char* name :
         {"QUILLORY_OPENAI_ORIGIN", "QUILLORY_OPENROUTER_ORIGIN", "QUILLORY_XAI_ORIGIN",
          "QUILLORY_DEEPSEEK_ORIGIN", "QUILLORY_MISTRAL_ORIGIN", "QUILLORY_GROQ_ORIGIN",
          "QUILLORY_PERPLEXITY_ORIGIN", "QUILLORY_ANTHROPIC_ORIGIN", "QUILLORY_GOOGLE_ORIGIN",
          "QUILLORY_COHERE_ORIGIN", "QUILLORY_FAL_RUN_ORIGIN", "QUILLORY_FAL_API_ORIGIN"})
      setenv(name, "http://127.0.0.1:9", 1);
    setenv("QUILLORY_BACKEND_BASE_URL", "http://127.0.0.1:9/api", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto state = setup_state();
    if (!state) std::abort();
    static AppState* shared = state->release();
    static DesktopAppHandle app;
    return new DispatchHost{[] { return shared; }, &app, &TaskRuntime::shared()};
  }();
  return *host;
}

// Counts the answers of one call; every answer must be valid JSON text.
struct AnswerCount {
  std::mutex m;
  std::condition_variable cv;
  int answers = 0;

  static Reply counting(const std::shared_ptr<AnswerCount>& count) {
    return [count](Result<JsonText> r) {
      if (r) (void)parse_json(*r).value();  // throws (and so fails the run) on text that is not JSON
      std::lock_guard lock(count->m);
      ++count->answers;
      count->cv.notify_all();
    };
  }

  // Aborts unless exactly one answer comes within the limit.
  void expect_one() {
    std::unique_lock lock(m);
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return answers > 0; })) std::abort();
    if (answers != 1) std::abort();
  }
};

}  // namespace qy::fuzz
