#include "store/fast_json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "store/out_buffer.h"

#include "util/json_util.h"

namespace qy {

namespace {

constexpr uint64_t kHigh = 0x8080808080808080ULL;

inline uint64_t load8(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Inside a string whose UTF-8 is already known to be valid: skips every byte but '"', '\\' and control
// characters, many at a time (non-ASCII bytes need no look of their own there).
inline const unsigned char* skip_string_body(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  const __m128i below_space = _mm_set1_epi8(0x1F), quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unsigned v <= 0x1F: the minimum with 0x1F is v itself.
    __m128i care = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v),
                                _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)));
    int mask = _mm_movemask_epi8(care);
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (p < end && *p >= 0x20 && *p != '"' && *p != '\\') ++p;
  return p;
}

// Skips ASCII bytes many at a time.
inline const unsigned char* skip_ascii(const unsigned char* p, const unsigned char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
    p += 16;
  }
#endif
  while (end - p >= 8) {
    uint64_t high = load8(p) & kHigh;
    if (high) return p + (__builtin_ctzll(high) >> 3);
    p += 8;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

// Length of the valid UTF-8 sequence starting at p (a non-ASCII lead byte), or 0.
[[gnu::always_inline]] inline size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const size_t avail = static_cast<size_t>(end - p);
  const unsigned c = p[0];
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c < 0xC2) return 0;
  if (c < 0xE0) return avail >= 2 && cont(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] > 0x9F)) return 0;  // overlong; surrogate
    return 3;
  }
  if (c < 0xF5) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] > 0x8F)) return 0;  // overlong; above U+10FFFF
    return 4;
  }
  return 0;
}

inline bool is_hex_lower(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
inline int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// Scans a string literal whose opening quote is at p, in text whose UTF-8 has been checked already.
// Returns the position after the closing quote, or null when the literal is invalid or not in the
// writer's form. `escaped` tells whether it held escapes.
const unsigned char* scan_string(const unsigned char* p, const unsigned char* end, bool& escaped) {
  ++p;
  escaped = false;
  for (;;) {
    p = skip_string_body(p, end);
    if (p >= end) return nullptr;
    unsigned char c = *p;
    if (c == '"') return p + 1;
    if (c < 0x20) return nullptr;
    if (c == '\\') {
      escaped = true;
      if (end - p < 2) return nullptr;
      switch (p[1]) {
        case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't':
          p += 2;
          continue;
        case 'u': {
          // The writer uses \u only for control characters without a short form, in lower-case hex.
          if (end - p < 6 || p[2] != '0' || p[3] != '0' || !is_hex_lower(static_cast<char>(p[4])) ||
              !is_hex_lower(static_cast<char>(p[5])))
            return nullptr;
          int code = hex_value(static_cast<char>(p[4])) * 16 + hex_value(static_cast<char>(p[5]));
          if (code >= 0x20 || code == 0x08 || code == 0x09 || code == 0x0A || code == 0x0C || code == 0x0D)
            return nullptr;
          p += 6;
          continue;
        }
        default:
          return nullptr;
      }
    }
    ++p;
  }
}

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Scans a number token at p in the writer's form; null when invalid or written otherwise.
const unsigned char* scan_number(const unsigned char* p, const unsigned char* end) {
  const unsigned char* start = p;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  if (p >= end || !is_digit(*p)) return nullptr;
  const unsigned char* int_start = p;
  if (*p == '0') {
    ++p;
  } else {
    while (p < end && is_digit(*p)) ++p;
  }
  size_t int_digits = static_cast<size_t>(p - int_start);
  bool is_float = false;
  if (p < end && *p == '.') {
    is_float = true;
    ++p;
    if (p >= end || !is_digit(*p)) return nullptr;
    while (p < end && is_digit(*p)) ++p;
  }
  if (p < end && (*p == 'e' || *p == 'E')) {
    is_float = true;
    ++p;
    if (p < end && (*p == '+' || *p == '-')) ++p;
    if (p >= end || !is_digit(*p)) return nullptr;
    while (p < end && is_digit(*p)) ++p;
  }
  std::string_view token(reinterpret_cast<const char*>(start), static_cast<size_t>(p - start));
  if (!is_float) {
    // Integers that fit 64 bits are written back as they are; "-0" becomes "0", larger ones floats.
    if (negative) {
      if (int_digits == 1 && *int_start == '0') return nullptr;
      constexpr std::string_view kMin = "9223372036854775808";
      std::string_view digits = token.substr(1);
      if (digits.size() > kMin.size() || (digits.size() == kMin.size() && digits > kMin)) return nullptr;
    } else {
      constexpr std::string_view kMax = "18446744073709551615";
      if (token.size() > kMax.size() || (token.size() == kMax.size() && token > kMax)) return nullptr;
    }
    return p;
  }
  // A float is in the writer's form when writing its value gives the same characters.
  if (token.size() > 40) return nullptr;
  double value = 0;
  auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || ptr != token.data() + token.size()) return nullptr;
  char buf[64];
  char* written = nlohmann::detail::to_chars(buf, buf + sizeof buf, value);
  if (std::string_view(buf, static_cast<size_t>(written - buf)) != token) return nullptr;
  return p;
}

struct Level {
  bool object;
  const unsigned char* key;  // previous key of an object, without quotes
  size_t key_size;
};

}  // namespace

#if defined(__x86_64__)
// UTF-8 checked 16 bytes at a time with table lookups (the Keiser-Lemire method): each byte's flags
// for the errors it could start, from its own high nibble and its predecessor's nibbles, must cancel
// out. Needs SSSE3 (pshufb); the scalar loop below serves CPUs without it. Kept by hand: no library
// kept here checks UTF-8 at this speed, and the list answers scan tens of megabytes.
namespace {

constexpr uint8_t kTooShort = 1 << 0, kTooLong = 1 << 1, kOverlong3 = 1 << 2, kTooLarge = 1 << 3,
                  kSurrogate = 1 << 4, kOverlong2 = 1 << 5, kTooLarge1000 = 1 << 6, kOverlong4 = 1 << 6,
                  kTwoConts = 1 << 7;
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;

[[gnu::target("ssse3")]] inline __m128i lookup(__m128i nibbles, __m128i table) {
  return _mm_shuffle_epi8(table, nibbles);
}

[[gnu::target("ssse3")]] inline __m128i high_nibbles(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
}

struct Utf8Blocks {
  __m128i error = _mm_setzero_si128();
  __m128i prev = _mm_setzero_si128();
  __m128i prev_incomplete = _mm_setzero_si128();

  [[gnu::target("ssse3")]] void next(__m128i input) {
    if (_mm_movemask_epi8(input) == 0) {
      error = _mm_or_si128(error, prev_incomplete);
      prev_incomplete = _mm_setzero_si128();
      prev = input;
      return;
    }
    const __m128i prev1 = _mm_alignr_epi8(input, prev, 15);
    const __m128i byte_1_high = lookup(
        high_nibbles(prev1),
        _mm_setr_epi8(kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTwoConts,
                      kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
                      kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4));
    const __m128i byte_1_low = lookup(
        _mm_and_si128(prev1, _mm_set1_epi8(0x0F)),
        _mm_setr_epi8(kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry,
                      kCarry | kTooLarge, kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                      kCarry | kTooLarge | kTooLarge1000, kCarry | kTooLarge | kTooLarge1000,
                      kCarry | kTooLarge | kTooLarge1000 | kSurrogate, kCarry | kTooLarge | kTooLarge1000,
                      kCarry | kTooLarge | kTooLarge1000));
    const __m128i byte_2_high = lookup(
        high_nibbles(input),
        _mm_setr_epi8(kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
                      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge1000 | kOverlong4,
                      kTooLong | kOverlong2 | kTwoConts | kOverlong3 | kTooLarge,
                      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge,
                      kTooLong | kOverlong2 | kTwoConts | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort,
                      kTooShort));
    const __m128i special = _mm_and_si128(_mm_and_si128(byte_1_high, byte_1_low), byte_2_high);
    // Bytes that must be the second continuation of a 3-byte or the third of a 4-byte sequence.
    const __m128i prev2 = _mm_alignr_epi8(input, prev, 14);
    const __m128i prev3 = _mm_alignr_epi8(input, prev, 13);
    const __m128i third = _mm_subs_epu8(prev2, _mm_set1_epi8(static_cast<char>(0xE0 - 0x80)));
    const __m128i fourth = _mm_subs_epu8(prev3, _mm_set1_epi8(static_cast<char>(0xF0 - 0x80)));
    const __m128i must_continue = _mm_and_si128(_mm_or_si128(third, fourth), _mm_set1_epi8(static_cast<char>(0x80)));
    error = _mm_or_si128(error, _mm_xor_si128(must_continue, special));
    // A sequence that the block's last bytes start and do not finish.
    prev_incomplete = _mm_subs_epu8(
        input, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, static_cast<char>(0xF0 - 1),
                             static_cast<char>(0xE0 - 1), static_cast<char>(0xC0 - 1)));
    prev = input;
  }
};

[[gnu::target("ssse3")]] bool utf8_valid_ssse3(const unsigned char* p, size_t size) {
  Utf8Blocks blocks;
  const unsigned char* end = p + size;
  for (; end - p >= 64; p += 64) {
    // Four blocks of ASCII at once skip the lookups.
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48));
    if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d))) == 0) {
      blocks.error = _mm_or_si128(blocks.error, blocks.prev_incomplete);
      blocks.prev_incomplete = _mm_setzero_si128();
      blocks.prev = d;
      continue;
    }
    blocks.next(a);
    blocks.next(b);
    blocks.next(c);
    blocks.next(d);
  }
  for (; end - p >= 16; p += 16) blocks.next(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  if (p < end) {
    // The rest, padded with zero bytes (ASCII, so a sequence cut short by the end shows).
    alignas(16) unsigned char last[16] = {};
    std::memcpy(last, p, static_cast<size_t>(end - p));
    blocks.next(_mm_load_si128(reinterpret_cast<const __m128i*>(last)));
  }
  blocks.error = _mm_or_si128(blocks.error, blocks.prev_incomplete);
  return _mm_movemask_epi8(_mm_cmpeq_epi8(blocks.error, _mm_setzero_si128())) == 0xFFFF;
}

bool has_ssse3() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
  }();
  return has;
}

}  // namespace
#endif

bool utf8_valid(std::string_view bytes) {
  auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  auto* end = p + bytes.size();
#if defined(__x86_64__)
  if (has_ssse3()) return utf8_valid_ssse3(p, bytes.size());
#endif
  while (p < end) {
    p = skip_ascii(p, end);
    if (p >= end) break;
    size_t n = utf8_sequence(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

void append_json_string(std::string& out, std::string_view text) {
  // Invalid UTF-8: the shared writer decides how it is replaced. Valid text needs a look only at the
  // bytes that are escaped.
  if (!utf8_valid(text)) {
    out += json_quote(text);
    return;
  }
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto* end = p + text.size();
  out.push_back('"');
  const unsigned char* run = p;
  while (p < end) {
    p = skip_string_body(p, end);
    if (p >= end) break;
    out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
    const unsigned char c = *p;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        static const char* hex = "0123456789abcdef";
        char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
        out.append(esc, 6);
      }
    }
    ++p;
    run = p;
  }
  out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
  out.push_back('"');
}

bool is_canonical_json(std::string_view text) {
  constexpr int kMaxLevels = 127;
  Level stack[kMaxLevels];
  int depth = 0;
  auto* p = reinterpret_cast<const unsigned char*>(text.data());
  auto* end = p + text.size();
  // One pass for the UTF-8 of the whole text; outside strings the scan below refuses any non-ASCII byte.
  if (!utf8_valid(text)) return false;

  for (;;) {
    // A value starts at p.
    if (p >= end) return false;
    switch (*p) {
      case '{':
      case '[': {
        bool object = *p == '{';
        if (depth == kMaxLevels) return false;
        ++p;
        if (p < end && *p == (object ? '}' : ']')) {
          ++p;
          break;  // an empty container is a complete value
        }
        stack[depth++] = Level{object, nullptr, 0};
        if (object) goto key;
        continue;
      }
      case '"': {
        bool escaped;
        p = scan_string(p, end, escaped);
        if (!p) return false;
        break;
      }
      case 't':
        if (end - p < 4 || std::memcmp(p, "true", 4) != 0) return false;
        p += 4;
        break;
      case 'f':
        if (end - p < 5 || std::memcmp(p, "false", 5) != 0) return false;
        p += 5;
        break;
      case 'n':
        if (end - p < 4 || std::memcmp(p, "null", 4) != 0) return false;
        p += 4;
        break;
      default:
        if (*p != '-' && !is_digit(*p)) return false;
        p = scan_number(p, end);
        if (!p) return false;
    }

    // After a complete value.
    for (;;) {
      if (depth == 0) return p == end;
      if (p >= end) return false;
      Level& top = stack[depth - 1];
      if (*p == ',') {
        ++p;
        if (top.object) goto key;
        break;  // next array element
      }
      if (*p == (top.object ? '}' : ']')) {
        ++p;
        --depth;
        continue;
      }
      return false;
    }
    continue;

  key: {
    // An object key starts at p: keys without escapes only, each above the one before.
    if (p >= end || *p != '"') return false;
    bool escaped;
    const unsigned char* after = scan_string(p, end, escaped);
    if (!after || escaped) return false;
    Level& top = stack[depth - 1];
    const unsigned char* key = p + 1;
    size_t key_size = static_cast<size_t>(after - 1 - key);
    if (top.key) {
      size_t common = std::min(key_size, top.key_size);
      int cmp = std::memcmp(top.key, key, common);
      if (cmp > 0 || (cmp == 0 && top.key_size >= key_size)) return false;
    }
    top.key = key;
    top.key_size = key_size;
    p = after;
    if (p >= end || *p != ':') return false;
    ++p;
  }
  }
}

void append_byte_array(std::string& out, const uint8_t* data, size_t size) {
  // Each byte value with its comma, as one table lookup.
  struct Entry {
    char text[4];
    uint8_t size;
  };
  static const auto table = [] {
    std::array<Entry, 256> t{};
    for (int i = 0; i < 256; ++i) {
      auto [e, ec] = std::to_chars(t[i].text, t[i].text + 3, i);
      (void)ec;
      *e = ',';
      t[i].size = static_cast<uint8_t>(e - t[i].text + 1);
    }
    return t;
  }();
  if (size == 0) {
    out += "[]";
    return;
  }
  const size_t base = out.size();
  reserve_total(out, base + 4 * size + 1);
  out.resize_and_overwrite(base + 4 * size + 1, [&](char* buf, size_t) {
    char* w = buf + base;
    *w++ = '[';
    for (size_t i = 0; i < size; ++i) {
      const Entry& e = table[data[i]];
      std::memcpy(w, e.text, 4);  // copies a little past the entry; the next write covers it
      w += e.size;
    }
    w[-1] = ']';
    return static_cast<size_t>(w - buf);
  });
}

}  // namespace qy
