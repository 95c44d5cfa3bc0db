// The storage commands that freeze the window while they run, each against a raw baseline measured in
// the same run: raw SQLite stepping through the same rows for the lists, and plain file I/O with one
// parse or format of the byte array for the byte commands; the argument reader against the member scanner it
// replaced (--only=args). Prints the median of several runs in ms and the ratio to the baseline.
//
// Usage: build/bench/bench_store [runs] [--only=NAME] [--keep] [--keep-freed-memory]
//   (a throwaway data folder under /tmp; --keep leaves it)
#include <emmintrin.h>
#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/dispatcher.h"
#include "app/setup.h"
#include "store/input_records.h"
#include "util/json_util.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
volatile size_t g_sink = 0;

// The lazy member scanner the argument reader used before it read the argument object once: the raw text
// of each top-level member, found without parsing the values (nullopt when the text is not such an object).
namespace scanner {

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

std::optional<std::map<std::string, std::string_view>> split_members(std::string_view s) {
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

}  // namespace scanner

struct Figure {
  double ms;
  long faults;  // minor page faults: first touches of fresh memory
};

long minor_faults() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// The median of `runs` runs of `one`, which times its own run (so preparing its input is left out).
Figure median(int runs, const std::function<Figure()>& one) {
  one();  // warm the caches once
  std::vector<Figure> all;
  for (int i = 0; i < runs; ++i) all.push_back(one());
  std::sort(all.begin(), all.end(), [](const Figure& a, const Figure& b) { return a.ms < b.ms; });
  return all[all.size() / 2];
}

Figure timed(const std::function<void()>& fn) {
  long faults = minor_faults();
  auto start = Clock::now();
  fn();
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return {ms, minor_faults() - faults};
}

void report(const char* name, Figure ours, const char* baseline_name, Figure baseline) {
  std::printf("%-34s %8.2f ms %6ld pf   %-38s %8.2f ms %6ld pf   ratio %5.2fx\n", name, ours.ms, ours.faults,
              baseline_name, baseline.ms, baseline.faults, ours.ms / baseline.ms);
}

// Steps through every row and touches every column the command reads, as a hand-written reader would.
size_t raw_read(sqlite3* db, const char* sql) {
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
  size_t total = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const int n = sqlite3_column_count(st);
    for (int i = 0; i < n; ++i) {
      if (sqlite3_column_type(st, i) == SQLITE_INTEGER) {
        total += static_cast<size_t>(sqlite3_column_int64(st, i));
      } else {
        const unsigned char* text = sqlite3_column_text(st, i);
        total += static_cast<size_t>(sqlite3_column_bytes(st, i)) + (text ? text[0] : 0);
      }
    }
  }
  sqlite3_finalize(st);
  return total;
}

void exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql.substr(0, 80).c_str(), err);
    std::exit(1);
  }
}

// Prose like a prompt or a model's answer: mostly plain words, with line breaks, quotes, tabs and some
// text outside ASCII.
std::string words(std::mt19937& rng, size_t bytes) {
  static const char* vocabulary[] = {
      "the",     "model",   "answer", "prompt",  "with",    "a",       "of",     "context", "summary", "output",
      "and",     "to",      "in",     "is",      "for",     "that",    "this",   "data",    "result",  "table",
      "value",   "query",   "users",  "should",  "return",  "every",   "first",  "then",    "which",   "each",
      "{{name}}", "line.\n", "\n\n## Heading\n", "\"quoted\"", "café",  "résumé", "😀",   "tab\t", "→"};
  std::string out;
  while (out.size() < bytes) {
    out += vocabulary[rng() % (sizeof vocabulary / sizeof *vocabulary)];
    out += ' ';
  }
  return out;
}

// A studio state of about `bytes` bytes, shaped like the page's: variants, values, models, parameters
// and the last run's outputs.
std::string studio_state(std::mt19937& rng, size_t bytes) {
  qy::json state = {{"variants", qy::json::array()},
                    {"placeholderValues", {{"name", "Ada"}, {"topic", "databases"}}},
                    {"selectedModelKeys", {"p1::gpt-4o", "p2::claude-3-5-sonnet", "p3::gemini-1.5-pro"}},
                    {"parameters", {{"temperature", 0.7}, {"max_tokens", 1024}, {"top_p", 0.95}, {"stream", false}}},
                    {"evaluators", {{{"kind", "contains"}, {"value", "summary"}}}}};
  for (int i = 0; i < 3; ++i) state["variants"].push_back({{"id", i + 1}, {"text", words(rng, 1500)}});
  qy::json outputs = qy::json::array();
  size_t size = qy::to_json_text(state).size();
  for (int i = 0; size < bytes; ++i) {
    qy::json out = {{"modelKey", "p" + std::to_string(i % 3) + "::model"},
                    {"variantIndex", i % 3},
                    {"latencyMs", 800 + i * 37},
                    {"text", words(rng, 4000)}};
    size += qy::to_json_text(out).size() + 1;
    outputs.push_back(std::move(out));
  }
  state["lastRun"] = {{"outputs", outputs}, {"startedAt", "2025-03-01T08:15:42.250+00:00"}};
  return qy::to_json_text(state);
}

void fill(sqlite3* db) {
  std::mt19937 rng(7);
  exec(db, "BEGIN");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO providers VALUES (?1, ?2, 'openai', ?3, ?3, ?4)", -1, &st, nullptr);
  for (int i = 0; i < 1000; ++i) {
    std::string id = "provider-" + std::to_string(i), name = "Provider " + std::to_string(rng() % 100000);
    std::string key = "enc:gcm1:" + std::string(60, 'A' + static_cast<char>(i % 26));
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, "2025-03-01T08:15:42.250+00:00", -1, SQLITE_STATIC);
    if (i % 2) sqlite3_bind_text(st, 4, key.c_str(), -1, SQLITE_TRANSIENT);
    else sqlite3_bind_null(st, 4);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "INSERT INTO saved_models VALUES (?1, ?2, ?3, ?4, 'text', 1, 0, 1, ?5, ?5)", -1, &st, nullptr);
  for (int i = 0; i < 5000; ++i) {
    std::string id = "model-" + std::to_string(i), provider = "provider-" + std::to_string(i % 1000);
    std::string model = "gpt-" + std::to_string(i), display = words(rng, 20);
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, provider.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, model.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, display.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 5, "2025-03-01T08:15:42.250+00:00", -1, SQLITE_STATIC);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_prepare_v2(db, "INSERT INTO scenarios VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6)", -1, &st, nullptr);
  for (int i = 0; i < 1000; ++i) {
    std::string id = "scenario-" + std::to_string(i), name = "Scenario " + std::to_string(i);
    std::string state = studio_state(rng, 50 * 1024);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "2025-03-%02dT08:15:%02d.%06d+00:00", 1 + i % 28, i % 60, i);
    sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, "A description of the scenario", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 4, "[\"bench\",\"store\"]", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, state.c_str(), static_cast<int>(state.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 6, stamp, -1, SQLITE_TRANSIENT);
    sqlite3_step(st);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  exec(db, "COMMIT");
}

struct Host {
  std::unique_ptr<qy::AppState> state;
  qy::DesktopAppHandle app{};
  qy::DispatchHost host{[this] { return state.get(); }, &app, &qy::TaskRuntime::shared()};

  // One synchronous call with its arguments as the JSON text the page sent, timed from the hand-over to
  // the dispatcher until the answer.
  Figure call(const std::string& name, std::string args, size_t* answer = nullptr) {
    return call(name, qy::JsonArgsText{std::move(args)}, answer);
  }
  // The same with one member's bytes beside the others' text, as the shell hands over an upload.
  Figure call(const std::string& name, qy::JsonArgsText args, size_t* answer = nullptr) {
    std::string error;
    size_t size = 0;
    qy::CommandCall c{name, std::move(args), [&](qy::Result<qy::JsonText> r) {
                        if (r) size = r->size();
                        else error = r.error();
                      }};
    Figure f = timed([&] { qy::dispatch_command(host, std::move(c)); });
    if (!error.empty()) {
      std::fprintf(stderr, "%s failed: %s\n", name.c_str(), error.c_str());
      std::exit(1);
    }
    if (answer) *answer = size;
    return f;
  }
};

}  // namespace

int main(int argc, char** argv) {
  int runs = 9;
  bool keep = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--keep") keep = true;
    else if (a.starts_with("--only=")) only = a.substr(7);
    else if (a == "--keep-freed-memory") {
      // What a process can do so that freed answers are reused instead of faulted in afresh.
      mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
      mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    } else if (a.find_first_not_of("0123456789") == std::string::npos && std::atoi(a.c_str()) > 0) {
      runs = std::atoi(a.c_str());
    } else {
      // Anything else would silently run one round and print ratios of single samples.
      std::fprintf(stderr, "usage: bench_store [runs] [--only=NAME] [--keep] [--keep-freed-memory]\n");
      return 2;
    }
  }
  auto wanted = [&](const char* name) { return only.empty() || std::string(name).find(only) != std::string::npos; };

  char tmpl[] = "/tmp/qy-bench-store-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path root = tmpl;
  setenv("XDG_DATA_HOME", tmpl, 1);
  auto state = qy::setup_state();
  if (!state) {
    std::fprintf(stderr, "setup failed: %s\n", state.error().c_str());
    return 1;
  }
  Host h{std::move(*state)};
  const fs::path data = root / "quillory-desktop";

  // A second connection fills the tables and serves the raw baselines.
  sqlite3* raw = nullptr;
  sqlite3_open_v2((data / "quillory.db").c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  fill(raw);
  std::printf("bench_store: median of %d runs; pf = minor page faults in the run; data in %s\n", runs, tmpl);

  // Reading a call's arguments, the body left out: the lazy member scanner (split the top-level members,
  // parse only the values taken) against one parse of the whole argument object, and the reader the
  // dispatcher uses now; ratios to the scanner.
  if (wanted("args")) {
    struct ArgsCase {
      const char* label;
      const char* command;
      std::string text;
      int repeat;  // calls per sample, for payloads too small to time one by one
    };
    std::mt19937 arg_rng(5);
    const std::string prompt = qy::json(words(arg_rng, 1024 * 1024)).dump();
    std::string events = "[";
    for (int i = 0; i < 200; ++i) {
      if (i) events += ',';
      events += R"({"name":"run_finished","props":{"models":3,"variants":2,"ms":)" + std::to_string(800 + i) +
                R"(},"at":"2025-03-01T08:15:42.250Z"})";
    }
    events += "]";
    const ArgsCase cases[] = {
        {"recent_session_save (2 MB state)", "recent_session_save",
         "{\"payload\":" + studio_state(arg_rng, 2 * 1024 * 1024) + "}", 1},
        {"scenarios_save (1 MB prompt)", "scenarios_save",
         R"({"input":{"description":null,"name":"Weekly report","scenarioId":null,"studioState":{"editor":{"variants":[{"id":1,"prompt":)" +
             prompt + R"(}]},"modelParameters":{"temperature":0.7}},"tags":["bench"]}})",
         1},
        {"list calls ({})", "scenarios_list", "{}", 20000},
        {"telemetry_send_batch (200 events)", "telemetry_send_batch", "{\"events\":" + events + "}", 20},
    };
    // What each row takes, read the way the row reads it.
    auto take = [](const char* command, auto&& value_of) -> size_t {
      const std::string name = command;
      if (name == "recent_session_save") return value_of("payload").size();
      if (name == "telemetry_send_batch") return value_of("events").size();
      if (name == "scenarios_save") {
        auto record = qy::decode_scenario_save_input(value_of("input"));
        return record ? record->studioState.size() : 0;
      }
      return 0;
    };
    // Each reader starts from its own copy of the text, as the shell hands the dispatcher the call's text.
    for (const ArgsCase& c : cases) {
      auto scanner = [&] {
        for (int i = 0; i < c.repeat; ++i) {
          const std::string text = c.text;
          auto members = scanner::split_members(text);
          g_sink = g_sink + take(c.command, [&](const char* key) {
            auto parsed = qy::parse_json(members->at(key));
            return parsed ? std::move(*parsed) : qy::json();
          });
        }
      };
      auto one_parse = [&] {
        for (int i = 0; i < c.repeat; ++i) {
          const std::string text = c.text;
          auto whole = qy::parse_json(text);
          g_sink = g_sink + take(c.command, [&](const char* key) { return std::move(*whole->find(key)); });
        }
      };
      // As the dispatcher reads them: not at all for a row that takes only the state.
      const bool reads_args = qy::program_commands().find(c.command)->reads_args;
      auto dispatcher = [&] {
        for (int i = 0; i < c.repeat; ++i) {
          qy::CommandCall call{c.command, qy::JsonArgsText{c.text}, nullptr};
          qy::Args a(h.host, call, reads_args);
          g_sink = g_sink + take(c.command, [&](const char* key) {
            auto v = a.value(key);
            return v ? std::move(*v) : qy::json();
          });
        }
      };
      // The three take turns in each round, so that a busy machine weighs on each alike.
      std::vector<Figure> bases, wholes, nows;
      for (int round = 0; round <= runs; ++round) {
        Figure b = timed(scanner), w = timed(one_parse), n = timed(dispatcher);
        if (round == 0) continue;  // warms the caches
        bases.push_back(b);
        wholes.push_back(w);
        nows.push_back(n);
      }
      auto mid = [](std::vector<Figure>& all) {
        std::sort(all.begin(), all.end(), [](const Figure& x, const Figure& y) { return x.ms < y.ms; });
        return all[all.size() / 2];
      };
      Figure base = mid(bases), whole = mid(wholes), now = mid(nows);
      report(c.label, whole, "one parse; the member scanner", base);
      report("", now, "Args as the dispatcher reads now", base);
    }
  }

  struct ListCase {
    const char* command;
    const char* label;
    const char* sql;
  };
  for (const ListCase& c : {
           ListCase{"providers_list", "providers_list (1,000)",
                    "SELECT id, name, provider_kind, created_at, updated_at, CASE WHEN api_key_encrypted IS NOT NULL "
                    "AND LENGTH(TRIM(api_key_encrypted)) > 0 THEN 1 ELSE 0 END FROM providers ORDER BY name"},
           ListCase{"saved_models_list", "saved_models_list (5,000)",
                    "SELECT id, provider_id, model_id, display_name, modality, reference_image, reference_audio, "
                    "accepts_file_attachments, created_at, updated_at FROM saved_models ORDER BY display_name COLLATE "
                    "NOCASE"},
           ListCase{"scenarios_list", "scenarios_list (1,000 x 50 KB)",
                    "SELECT id, name, description, tags, studio_state, created_at, updated_at FROM scenarios ORDER BY "
                    "updated_at DESC"},
       }) {
    if (!wanted(c.command)) continue;
    size_t answer = 0;
    Figure ours = median(runs, [&] { return h.call(c.command, "{}", &answer); });
    Figure base = median(runs, [&] { return timed([&] { (void)raw_read(raw, c.sql); }); });
    report(c.label, ours, "raw SQLite, same rows and columns", base);
    std::printf("%-34s answer %.1f MB\n", "", static_cast<double>(answer) / 1e6);
  }

  // 10 MB of bytes, as the page sends them: a JSON array of numbers.
  const size_t size = 10 * 1024 * 1024;
  std::vector<uint8_t> bytes(size);
  std::mt19937 rng(11);
  for (auto& b : bytes) b = static_cast<uint8_t>(rng());
  const std::string array = qy::json(bytes).dump();
  const std::string write_args = "{\"relativePath\":\"bench/out.bin\",\"bytes\":" + array + "}";
  const fs::path plain = data / "downloads/bench/plain.bin";
  fs::create_directories(plain.parent_path());
  auto write_plain = [&](const std::vector<uint8_t>& b) {
    std::FILE* f = std::fopen(plain.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
  };

  // The baselines reuse their buffers, so their figures hold no first-touch page faults.
  std::vector<uint8_t> parsed;
  parsed.reserve(size);
  std::string formatted;
  formatted.resize(size * 4 + 2);
  std::vector<unsigned char> file_bytes(size);

  if (wanted("write_bytes_to_downloads")) {
    Figure ours = median(runs, [&] { return h.call("write_bytes_to_downloads", write_args); });
    Figure base = median(runs, [&] {
      return timed([&] {
        // Read the array once into bytes, then write the file.
        parsed.clear();
        const char* p = array.data() + 1;
        const char* end = array.data() + array.size() - 1;
        while (p < end) {
          unsigned v = 0;
          auto r = std::from_chars(p, end, v);
          parsed.push_back(static_cast<uint8_t>(v));
          p = r.ptr + 1;
        }
        write_plain(parsed);
      });
    });
    Figure file = median(runs, [&] { return timed([&] { write_plain(bytes); }); });
    Figure body = median(runs, [&] {
      std::vector<uint8_t> copy = bytes;
      return timed([&] { (void)qy::write_bytes_to_downloads("bench/out.bin", std::move(copy)); });
    });
    // The bytes as the shell hands over an upload: beside the other members' text, taken as they are.
    Figure raw = median(runs, [&] {
      qy::JsonArgsText args{"{\"relativePath\":\"bench/out.bin\"}", "bytes", bytes};
      return h.call("write_bytes_to_downloads", std::move(args));
    });
    report("write_bytes_to_downloads (10 MB)", ours, "read the array once + write the file", base);
    report("  the same, bytes as uploaded", raw, "write the file", file);
    std::printf("%-34s %-38s %8.2f ms %6ld pf\n", "", "(writing the file alone)", file.ms, file.faults);
    std::printf("%-34s %-38s %8.2f ms %6ld pf\n", "", "(the body alone, bytes already read)", body.ms, body.faults);
  }

  if (wanted("read_file_bytes")) {
    h.call("write_bytes_to_downloads", write_args);
    const fs::path file = data / "downloads/bench/out.bin";
    const std::string read_args = qy::json{{"path", file.string()}}.dump();
    size_t answer = 0;
    Figure ours = median(runs, [&] { return h.call("read_file_bytes", read_args, &answer); });
    Figure base = median(runs, [&] {
      return timed([&] {
        // Read the file, then write the array once into a buffer of its largest size.
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(file_bytes.data()), static_cast<std::streamsize>(size));
        char* w = formatted.data();
        *w++ = '[';
        for (unsigned char b : file_bytes) {
          if (b >= 100) *w++ = static_cast<char>('0' + b / 100);
          if (b >= 10) *w++ = static_cast<char>('0' + b / 10 % 10);
          *w++ = static_cast<char>('0' + b % 10);
          *w++ = ',';
        }
        w[-1] = ']';
      });
    });
    Figure alone = median(runs, [&] {
      return timed([&] {
        std::ifstream in(file, std::ios::binary);
        in.read(reinterpret_cast<char*>(file_bytes.data()), static_cast<std::streamsize>(size));
      });
    });
    report("read_file_bytes (10 MB)", ours, "read the file + write the array once", base);
    std::printf("%-34s %-38s %8.2f ms %6ld pf   answer %.1f MB\n", "", "(reading the file alone)", alone.ms,
                alone.faults, static_cast<double>(answer) / 1e6);
  }

  sqlite3_close(raw);
  state->reset();
  h.state.reset();
  if (!keep) fs::remove_all(root);
  return 0;
}
