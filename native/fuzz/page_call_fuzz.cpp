// libFuzzer target over a page call as the bridge receives it: the message text (after the run's token),
// then, after a NUL byte, the body the bridge's world posted ahead of it (kept as upload "u1"). The
// message is read, its bytes claimed and its arguments handed over by the bridge's own code, and the call
// routed through the real dispatcher, so the argument scanner and `Args` read the text form every page
// call takes. Every call must be answered exactly once, without a crash.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_host.h"
#include "shell/core/call_args.h"
#include "shell/core/call_message.h"
#include "shell/core/call_route.h"
#include "shell/core/identity.h"
#include "shell/core/uploads.h"

namespace {

using namespace qy::shell;

// As in the dispatcher's target, and the download, which would reach whatever address it is given.
const std::set<std::string_view> kSkipped = {"open_data_folder", "open_auth_in_browser", "read_file_bytes",
                                             "download_url_to_downloads"};

constexpr std::string_view kToken = "tok";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)qy::fuzz::fuzz_host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  const std::string text = std::string(kToken) + std::string(input.substr(0, nul));

  UploadTable uploads(std::string(kToken), "qyapp://localhost");
  const auto now = UploadTable::Clock::now();
  if (nul != std::string_view::npos) {
    const auto body = input.substr(nul + 1);
    (void)uploads.keep(std::vector<std::uint8_t>(body.begin(), body.end()), now);
  }

  auto message = parse_call_message(text, kToken);
  if (!message || kSkipped.count(message->cmd)) return 0;

  // The bridge's own readers: what it hands over is what runs here.
  qy::CommandCall call;
  call.name = std::move(message->cmd);
  auto taken = call_args(&uploads, std::move(*message), now);
  if (!taken) return 0;  // the bridge answers a lost upload itself
  call.args = is_shell_command_name(call.name) ? shell_args(std::move(*taken)) : std::move(*taken);

  auto count = std::make_shared<qy::fuzz::AnswerCount>();
  call.respond = qy::fuzz::AnswerCount::counting(count);
  route_page_call(qy::fuzz::fuzz_host(), std::move(call), CallOrigin{kMainWindowLabel, true}, nullptr);
  count->expect_one();
  return 0;
}
