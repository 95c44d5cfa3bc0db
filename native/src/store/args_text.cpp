#include "store/args_text.h"

#include <emmintrin.h>

#include <bit>
#include <cstring>

#include <nlohmann/json.hpp>

namespace qy {
namespace {

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skip_ws(std::string_view s, size_t& i) {
  while (i < s.size() && is_ws(s[i])) ++i;
}

// Skips a string token starting at s[i] == '"'; false when it does not end.
bool skip_string(std::string_view s, size_t& i) {
  for (++i; i < s.size(); ++i) {
    if (s[i] == '\\') {
      ++i;
    } else if (s[i] == '"') {
      ++i;
      return true;
    }
  }
  return false;
}

// Skips one value of any kind; false on malformed text.
bool skip_value(std::string_view s, size_t& i) {
  skip_ws(s, i);
  if (i >= s.size()) return false;
  if (s[i] == '"') return skip_string(s, i);
  if (s[i] == '{' || s[i] == '[') {
    int depth = 0;
    while (i < s.size()) {
      // Long values (a byte array of megabytes) are skipped sixteen characters at a time up to the next
      // character that matters here.
      if (s.size() - i >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        __m128i special = _mm_cmpeq_epi8(block, _mm_set1_epi8('"'));
        for (char c : {'[', ']', '{', '}'}) special = _mm_or_si128(special, _mm_cmpeq_epi8(block, _mm_set1_epi8(c)));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(special));
        if (mask == 0) {
          i += 16;
          continue;
        }
        i += static_cast<size_t>(std::countr_zero(mask));
      }
      const char c = s[i];
      if (c == '"') {
        if (!skip_string(s, i)) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) {
          ++i;
          return true;
        }
      }
      ++i;
    }
    return false;
  }
  const size_t start = i;
  while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ']' && !is_ws(s[i])) ++i;
  return i > start;
}

}  // namespace

// Not nlohmann's SAX parser: it hands back no value's raw text, so the command would parse each value
// twice, and walking the arguments of a 10 MB byte array with it alone costs some seventy times this scan
// (bench_text).
std::optional<std::map<std::string, std::string_view>> split_top_level_members(std::string_view s) {
  size_t i = 0;
  skip_ws(s, i);
  if (i >= s.size() || s[i] != '{') return std::nullopt;
  ++i;
  std::map<std::string, std::string_view> out;
  skip_ws(s, i);
  if (i < s.size() && s[i] == '}') {
    ++i;
  } else {
    for (;;) {
      skip_ws(s, i);
      if (i >= s.size() || s[i] != '"') return std::nullopt;
      const size_t key_start = i;
      if (!skip_string(s, i)) return std::nullopt;
      std::string key;
      try {
        key = nlohmann::json::parse(s.substr(key_start, i - key_start)).get<std::string>();
      } catch (...) {
        return std::nullopt;
      }
      skip_ws(s, i);
      if (i >= s.size() || s[i] != ':') return std::nullopt;
      ++i;
      skip_ws(s, i);
      const size_t value_start = i;
      if (!skip_value(s, i)) return std::nullopt;
      out[std::move(key)] = s.substr(value_start, i - value_start);
      skip_ws(s, i);
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      if (i < s.size() && s[i] == '}') {
        ++i;
        break;
      }
      return std::nullopt;
    }
  }
  skip_ws(s, i);
  if (i != s.size()) return std::nullopt;
  return out;
}

// About ten times faster than collecting the same bytes from nlohmann's SAX events (bench_text).
std::optional<std::vector<uint8_t>> parse_byte_array_fast(std::string_view s) {
  // One pass over the text with pointers: this is the whole cost of a large byte command.
  const char* p = s.data();
  const char* const end = p + s.size();
  auto skip = [&] {
    while (p < end && is_ws(*p)) ++p;
  };
  auto digit = [&](const char* q) { return q < end && static_cast<unsigned char>(*q - '0') <= 9; };
  skip();
  if (p == end || *p != '[') return std::nullopt;
  ++p;
  std::vector<uint8_t> out;
  // Each element takes at least two characters ("1,").
  out.reserve(s.size() / 2);
  skip();
  if (p < end && *p == ']') return out;
  for (;;) {
    // Sixteen characters at a time while they hold only digits and commas: each comma ends one element,
    // and the elements of a block are read independently of each other (no chain of loads).
    while (end - p >= 20) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i values = _mm_sub_epi8(block, _mm_set1_epi8('0'));
      const __m128i nine = _mm_set1_epi8(9);
      const unsigned digits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(values, nine), nine)));
      const unsigned commas = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(','))));
      if ((digits | commas) != 0xffffu || commas == 0) break;
      const char* q = p;
      for (unsigned m = commas; m; m &= m - 1) {
        const char* comma = p + std::countr_zero(m);
        const long n = comma - q;
        if (n == 0 || n > 3) return std::nullopt;
        uint32_t word;
        std::memcpy(&word, q, 4);
        const uint32_t t = word ^ 0x30303030u;
        const uint32_t d = (t & ((1u << (8 * n)) - 1)) << (8 * (3 - n));
        const unsigned value = (d & 0xff) * 100 + ((d >> 8) & 0xff) * 10 + ((d >> 16) & 0xff);
        if ((n > 1 && (t & 0xff) == 0) || value > 255) return std::nullopt;
        out.push_back(static_cast<uint8_t>(value));
        q = comma + 1;
      }
      p = q;
    }
    // Four characters at a time: the digit count comes from a bit mask rather than from branches on
    // each character, which random byte values (one, two or three digits) would mispredict.
    while (end - p >= 4) {
      uint32_t word;
      std::memcpy(&word, p, 4);
      const uint32_t t = word ^ 0x30303030u;  // a digit becomes its value 0..9
      const uint32_t not_digit = (((t & 0x7f7f7f7fu) + 0x76767676u) | t) & 0x80808080u;
      const int n = not_digit ? std::countr_zero(not_digit) / 8 : 4;
      if (n == 0 || n == 4 || p[n] != ',') break;  // anything unusual: the careful path below
      const uint32_t digits = (t & ((1u << (8 * n)) - 1)) << (8 * (3 - n));
      const unsigned value = (digits & 0xff) * 100 + ((digits >> 8) & 0xff) * 10 + ((digits >> 16) & 0xff);
      if ((n > 1 && (t & 0xff) == 0) || value > 255) return std::nullopt;
      out.push_back(static_cast<uint8_t>(value));
      p += n + 1;
    }
    if (!digit(p)) {
      skip();
      if (!digit(p)) return std::nullopt;
    }
    const char* start = p;
    unsigned value = static_cast<unsigned>(*p++ - '0');
    if (digit(p)) {
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      if (digit(p)) value = value * 10 + static_cast<unsigned>(*p++ - '0');
    }
    // A leading zero, more than three digits or out of range: let the slow path speak.
    if ((p - start > 1 && *start == '0') || digit(p) || value > 255) return std::nullopt;
    out.push_back(static_cast<uint8_t>(value));
    if (p < end && *p == ',') {
      ++p;
      continue;
    }
    skip();
    if (p == end) return std::nullopt;
    if (*p == ',') {
      ++p;
      continue;
    }
    if (*p == ']') return out;
    return std::nullopt;
  }
}

}  // namespace qy
