// libFuzzer target over the call message the bridge's world posts: any text is read or refused without a
// crash; a name and ids written as JSON literals come back exactly; and a literal the JSON reader takes
// reads as the same text here (a lone surrogate escape, which that reader refuses, aside).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/core/call_message.h"
#include "util/json_util.h"
#include "util/text.h"

namespace {

using qy::shell::CallMessage;
using qy::shell::parse_call_message;

constexpr std::string_view kToken = "tok";

void check_round_trip(const std::string& text) {
  const std::string q = qy::json_quote(text);
  const std::string tok(kToken);
  auto bytes = parse_call_message(tok + "1" + q + q, kToken);
  if (!bytes || bytes->kind != CallMessage::Kind::bytes || bytes->cmd != text || bytes->upload != text)
    std::abort();
  auto member = parse_call_message(tok + "2" + q + q + q + "{}", kToken);
  if (!member || member->kind != CallMessage::Kind::bytes_member || member->cmd != text ||
      member->bytes_key != text || member->upload != text || member->json != "{}")
    std::abort();
  auto args = parse_call_message(tok + "0" + q + text, kToken);
  if (!args || args->kind != CallMessage::Kind::args || args->cmd != text || args->json != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // As it arrives, with and without the run's token in front.
  (void)parse_call_message(input, kToken);
  (void)parse_call_message(std::string(kToken) + std::string(input), kToken);
  if (parse_call_message(input, "")) std::abort();  // no token, no call

  const bool valid = !qy::utf8_error(input);
  if (valid) check_round_trip(std::string(input));

  // A whole JSON string literal: the same text as the JSON reader gives (which ends the text at a NUL
  // byte; a page's JSON text never holds one outside a string).
  if (valid && input.size() >= 2 && input.front() == '"' && input.find('\0') == std::string_view::npos) {
    if (auto parsed = qy::parse_json(input); parsed && parsed->is_string()) {
      auto m = parse_call_message(std::string(kToken) + "0" + std::string(input), kToken);
      // What follows the literal is only the blanks the reader skips.
      if (!m || m->cmd != parsed->get<std::string>() ||
          m->json.find_first_not_of(" \t\n\r") != std::string::npos)
        std::abort();
    }
  }
  return 0;
}
