// libFuzzer target over the dispatcher: "NAME\nARGS" where ARGS is JSON (or, when it is not JSON, raw
// bytes), against a temporary data folder. Every call must be answered exactly once, without a crash.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_host.h"

namespace {

// Commands that start other programs, or read whatever path they are given (a device never ends),
// are left out: their bodies are covered by their own tests.
const std::set<std::string_view> kSkipped = {"open_data_folder", "open_auth_in_browser", "read_file_bytes"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)qy::fuzz::fuzz_host();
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
  auto count = std::make_shared<qy::fuzz::AnswerCount>();
  call.respond = qy::fuzz::AnswerCount::counting(count);
  if (!qy::dispatch_command(qy::fuzz::fuzz_host(), std::move(call))) return 0;
  count->expect_one();
  return 0;
}
