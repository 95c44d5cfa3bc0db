// libFuzzer target over the data store's own parsers: the check that stored JSON can be handed on
// verbatim must agree with parsing and writing it again, the string writer with the shared one, and
// the strict Base64 decoder with its encoder.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "store/base64.h"
#include "store/fast_json.h"
#include "util/json_util.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (qy::is_canonical_json(text)) {
    auto value = qy::parse_json(text);
    if (!value || qy::to_json_text(*value) != text) std::abort();
  }
  if (qy::utf8_valid(text) != !qy::utf8_error(text).has_value()) std::abort();

  std::string quoted;
  qy::append_json_string(quoted, text);
  if (quoted != qy::json_quote(text)) std::abort();

  if (auto bytes = qy::base64_decode(text)) {
    if (qy::base64_encode(bytes->data(), bytes->size()) != text) std::abort();
  }
  return 0;
}
