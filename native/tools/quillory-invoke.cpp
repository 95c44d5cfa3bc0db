// Runs one command through the real dispatcher against the data folder of the environment.
//   quillory-invoke COMMAND [JSON-ARGS | -]
// Prints the answer's JSON text to standard output and exits 0, or the error text to standard error and
// exits 1. "-" reads the arguments from standard input.
#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <mutex>
#include <optional>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "util/json_util.h"

int main(int argc, char** argv) {
  using namespace qy;
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: quillory-invoke COMMAND [JSON-ARGS | -]\n";
    return 2;
  }
  const std::string name = argv[1];
  // The arguments travel as text, as they do from the page.
  std::string text = "{}";
  if (argc == 3) {
    text = argv[2];
    if (text == "-") text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    if (auto checked = parse_argument_object(text); !checked) {
      std::cerr << "invalid JSON arguments: " << checked.error() << "\n";
      return 2;
    }
  }

  auto state = setup_state();
  if (!state) {
    std::cerr << state.error() << "\n";
    return 1;
  }
  // Never destroyed: the program ends with _Exit while tasks of the call may still hold the state.
  AppState* shared = state->release();
  DesktopAppHandle app;
  DispatchHost host{[shared] { return shared; }, &app, &TaskRuntime::shared()};

  std::mutex mutex;
  std::condition_variable cv;
  std::optional<Result<JsonText>> answer;
  CommandCall call{name, JsonArgsText{std::move(text)}, [&](Result<JsonText> r) {
                     std::lock_guard lock(mutex);
                     answer = std::move(r);
                     cv.notify_all();
                   }};
  // Only the program's own commands: rows a window adds to the table (the shell's) need that window.
  const auto& names = command_names();
  if (!std::binary_search(names.begin(), names.end(), name) || !dispatch_command(host, std::move(call))) {
    std::cerr << command_not_found_text(name) << "\n";
    return 1;
  }
  std::unique_lock lock(mutex);
  cv.wait(lock, [&] { return answer.has_value(); });
  if (*answer) {
    std::fwrite((*answer)->data(), 1, (*answer)->size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    std::_Exit(0);  // tasks of other calls may still hold the runtime; nothing is left to flush
  }
  std::cerr << answer->error() << "\n";
  std::cerr.flush();
  std::_Exit(1);
}
