// libFuzzer target over a page call as the bridge receives it: the message text (after the run's token),
// then, after a NUL byte, the body the bridge's world posted ahead of it (kept as upload "u1"). The
// message is read, its bytes claimed and its arguments handed over the way the bridge does, and the call
// routed through the real dispatcher, so the argument scanner and `Args` read the text form every page
// call takes. Every call must be answered exactly once, without a crash.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_host.h"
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

  qy::CommandCall call;
  call.name = message->cmd;
  switch (message->kind) {
    case CallMessage::Kind::args:
      if (message->json.empty()) {
        call.args = qy::json::object();
      } else {
        call.args = qy::JsonArgsText{std::move(message->json)};
      }
      break;
    case CallMessage::Kind::bytes: {
      auto bytes = uploads.claim(message->upload, now);
      if (!bytes) return 0;  // the bridge answers a lost upload itself
      call.args = std::move(*bytes);
      break;
    }
    case CallMessage::Kind::bytes_member: {
      auto bytes = uploads.claim(message->upload, now);
      const std::string& rest = message->json;
      if (!bytes || rest.size() < 2 || rest.front() != '{' || rest.back() != '}') return 0;
      call.args =
          qy::JsonArgsText{std::move(message->json), std::move(message->bytes_key), std::move(*bytes)};
      break;
    }
  }
  // Shell commands take no bytes as arguments.
  if (is_shell_command_name(call.name) && std::holds_alternative<qy::RawBytes>(call.args))
    call.args = qy::json::object();

  auto count = std::make_shared<qy::fuzz::AnswerCount>();
  call.respond = qy::fuzz::AnswerCount::counting(count);
  route_page_call(qy::fuzz::fuzz_host(), std::move(call), CallOrigin{kMainWindowLabel, true}, nullptr);
  count->expect_one();
  return 0;
}
