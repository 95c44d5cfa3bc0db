// The hand-written text helpers against the libraries that could do their jobs, in one run: first whether
// each library gives the same bytes, then the time as a ratio to ours (median of several runs).
//   percent_encode         curl_easy_escape, g_uri_escape_string
//   utf8_sanitize          g_utf8_make_valid
// Usage: build/bench/bench_text [runs]   (default 9)
#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "providers/common.h"
#include "util/text.h"

namespace {

using Clock = std::chrono::steady_clock;
// Stays at 9 unless main reads a count from the command line, which must be at least 1.
int g_runs = 9;
// Volatile, so the compiler must carry out each store and cannot drop the measured work as unused.
volatile size_t g_sink = 0;

// Calls the work g_runs + 1 times and leaves the first call out of the samples. With 9 runs the
// result is element 4 of the sorted times; an even count gives the upper of the two middle ones.
double median_ms(const std::function<size_t()>& one) {
  g_sink = g_sink + one();  // warm the caches once
  std::vector<double> all;
  for (int i = 0; i < g_runs; ++i) {
    const auto start = Clock::now();
    g_sink = g_sink + one();
    all.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(all.begin(), all.end());
  return all[all.size() / 2];
}

// A ratio above 1 means ours is faster: 2 ms against 5 ms prints 2.50x.
void row(const char* what, double ours, const char* other_name, double other, bool same) {
  std::printf("%-34s ours %9.3f ms   %-22s %9.3f ms   ratio %5.2fx   %s\n", what, ours, other_name, other,
              other / ours, same ? "same bytes" : "DIFFERENT bytes");
}

// The length is passed along, so a NUL inside the text is encoded too. The copy into a std::string
// and the curl_free are part of the measured time.
std::string curl_escape(CURL* curl, std::string_view s) {
  char* out = curl_easy_escape(curl, s.data(), static_cast<int>(s.size()));
  std::string r(out);
  curl_free(out);
  return r;
}

std::string glib_escape(std::string_view s) {
  // GLib reads a NUL-terminated text: a NUL inside cannot be encoded.
  const std::string copy(s);
  // With no extra characters allowed and FALSE for UTF-8, bytes outside ASCII are escaped as well.
  char* out = g_uri_escape_string(copy.c_str(), nullptr, FALSE);
  std::string r(out);
  g_free(out);
  return r;
}

std::string glib_make_valid(std::string_view s) {
  char* out = g_utf8_make_valid(s.data(), static_cast<gssize>(s.size()));
  std::string r(out);
  g_free(out);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so such an argument ends in the usage message too.
  if (argc > 2 || (argc == 2 && (g_runs = std::atoi(argv[1])) < 1)) {
    std::fprintf(stderr, "usage: bench_text [runs]\n");
    return 2;
  }
  std::printf("bench_text: median of %d runs; ratio = the library's time over ours\n", g_runs);
  // The fixed seed gives the same cursor on each run of the program.
  std::mt19937 rng(7);
  CURL* curl = curl_easy_init();

  // ---- percent-encoding: every byte value once, then an API key and a long pagination cursor. ----
  std::string all_bytes;
  // Starts at 1 because a NUL would end GLib's copy at once; the three-byte text below checks NUL
  // separately.
  for (int c = 1; c < 256; ++c) all_bytes += static_cast<char>(c);
  const bool curl_same =
      curl_escape(curl, all_bytes) == qy::percent_encode(all_bytes) &&
      curl_escape(curl, std::string_view("a\0b", 3)) == qy::percent_encode(std::string_view("a\0b", 3));
  const bool glib_same =
      glib_escape(all_bytes) == qy::percent_encode(all_bytes) &&
      glib_escape(std::string_view("a\0b", 3)) == qy::percent_encode(std::string_view("a\0b", 3));
  const std::string key = "AIzaSyD-" + std::string(31, 'x') + "_+/=";
  std::string cursor;
  for (int i = 0; i < 1024; ++i) cursor += all_bytes[rng() % all_bytes.size()];
  for (const auto& [name, text, reps] : {std::tuple{"percent-encode 39-byte key x10000", key, 10000},
                                         std::tuple{"percent-encode 1 KB cursor x1000", cursor, 1000}}) {
    const double ours = median_ms([&] {
      size_t n = 0;
      for (int i = 0; i < reps; ++i) n += qy::percent_encode(text).size();
      return n;
    });
    const double by_curl = median_ms([&] {
      size_t n = 0;
      for (int i = 0; i < reps; ++i) n += curl_escape(curl, text).size();
      return n;
    });
    const double by_glib = median_ms([&] {
      size_t n = 0;
      for (int i = 0; i < reps; ++i) n += glib_escape(text).size();
      return n;
    });
    // The verdict comes from the checks above, not from the text timed in this row.
    row(name, ours, "curl_easy_escape", by_curl, curl_same);
    row(name, ours, "g_uri_escape_string", by_glib, glib_same);
  }
  // If the texts without a NUL agree, the NUL text alone caused the mismatch: GLib sees only "a"
  // of it.
  if (!glib_same && glib_escape(all_bytes) == qy::percent_encode(all_bytes))
    std::printf("%-34s g_uri_escape_string stops at a NUL: the rest of the text is lost\n", "");

  // ---- UTF-8 repair: a 1 MB reply body, valid, and with a stray byte every 1,000. ----
  std::string valid;
  while (valid.size() < (1u << 20)) valid += "Grüße, 世界! The answer is 42. ";
  std::string broken = valid;
  // 0xFF never occurs in UTF-8. It may overwrite part of a multi-byte character, which leaves that
  // character's other bytes invalid too.
  for (size_t i = 500; i < broken.size(); i += 1000) broken[i] = '\xFF';
  const std::string with_nul("a\0b", 3);
  // E2 82 opens a three-byte character that the y cuts short, a case where repairers can differ in
  // how many replacement characters they write.
  const std::string truncated = "x\xE2\x82y";
  const bool sanitize_same = glib_make_valid(broken) == qy::utf8_sanitize(broken) &&
                             glib_make_valid(truncated) == qy::utf8_sanitize(truncated);
  // Kept apart from sanitize_same so that the note at the end can name the NUL as the cause.
  const bool nul_same = glib_make_valid(with_nul) == qy::utf8_sanitize(with_nul);
  for (const auto& [name, text] :
       {std::pair{"utf8 repair, 1 MB valid", valid}, std::pair{"utf8 repair, 1 MB broken", broken}}) {
    const double ours = median_ms([&] { return qy::utf8_sanitize(text).size(); });
    const double other = median_ms([&] { return glib_make_valid(text).size(); });
    // Both flags must hold, so a difference on NUL alone marks both rows, though neither timed
    // text contains one.
    row(name, ours, "g_utf8_make_valid", other, sanitize_same && nul_same);
  }
  if (!nul_same) std::printf("%-34s g_utf8_make_valid turns a NUL (valid UTF-8) into U+FFFD\n", "");

  curl_easy_cleanup(curl);
  return 0;
}
