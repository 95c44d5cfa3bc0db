/*
 * Reads one Range header and works out which bytes of a file to send. Anything it cannot read
 * falls back to the whole file, and only a well-formed range with no byte in the file is
 * unsatisfiable.
 */
#include "shell/core/http_range.h"

#include <charconv>

namespace qy::shell {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The whole text must be digits; a sign, trailing characters or a number beyond 64 bits fail.
bool parse_u64(std::string_view s, std::uint64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

RangeAnswer answer_range(std::string_view header, std::uint64_t size) {
  header = trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (header.size() < kUnit.size()) return {};
  // Setting bit 0x20 lowers ASCII letters, so "Bytes=" matches as well.
  for (std::size_t i = 0; i < kUnit.size(); ++i)
    if ((header[i] | 0x20) != kUnit[i] && header[i] != kUnit[i]) return {};
  std::string_view spec = trim(header.substr(kUnit.size()));
  if (spec.find(',') != std::string_view::npos) return {};
  auto dash = spec.find('-');
  if (dash == std::string_view::npos) return {};
  std::string_view a = trim(spec.substr(0, dash)), b = trim(spec.substr(dash + 1));
  std::uint64_t first = 0, last = 0;
  if (a.empty()) {
    // Suffix form: the last N bytes.
    std::uint64_t n = 0;
    if (!parse_u64(b, n)) return {};
    if (n == 0 || size == 0) return {RangeAnswer::unsatisfiable};
    // For size 1000, "-200" gives 800 to 999, and "-5000" gives the whole file as a partial
    // answer.
    first = n >= size ? 0 : size - n;
    return {RangeAnswer::partial, first, size - 1};
  }
  if (!parse_u64(a, first)) return {};
  if (b.empty()) {
    // Guards against size - 1 wrapping round on an empty file; the check on `first` then refuses
    // the range.
    last = size == 0 ? 0 : size - 1;
  } else {
    if (!parse_u64(b, last) || last < first) return {};
    // For size 1000, "900-5000" ends at 999.
    if (size > 0 && last >= size) last = size - 1;
  }
  // Must precede the partial answer: "2000-3000" of 1000 bytes has had `last` cut to 999, below
  // `first`.
  if (first >= size) return {RangeAnswer::unsatisfiable};
  return {RangeAnswer::partial, first, last};
}

std::string content_range_value(const RangeAnswer& answer, std::uint64_t size) {
  if (answer.kind == RangeAnswer::partial)
    return "bytes " + std::to_string(answer.first) + "-" + std::to_string(answer.last) + "/" +
           std::to_string(size);
  return "bytes */" + std::to_string(size);
}

}  // namespace qy::shell
