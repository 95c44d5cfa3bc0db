// One "Range: bytes=..." request header against a file of known size.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace qy::shell {

struct RangeAnswer {
  enum Kind { whole, partial, unsatisfiable } kind = whole;
  std::uint64_t first = 0, last = 0;  // inclusive, for `partial`
  std::uint64_t length() const { return last - first + 1; }
};

// A missing, malformed or multi-range header serves the whole file (a server may ignore Range); a single
// range is clamped to the file; one that starts past the end is unsatisfiable (416).
RangeAnswer answer_range(std::string_view header, std::uint64_t size);

// "bytes 0-99/1000" for a partial answer; "bytes */1000" for an unsatisfiable one.
std::string content_range_value(const RangeAnswer& answer, std::uint64_t size);

}  // namespace qy::shell
