// libFuzzer target over the upload intake: the bytes drive a sequence of bodies arriving (each with or
// without a declared length, read in blocks of any size, ended or broken off), claims by id and the
// passing of time, against a table with a small cap. Checked after every step, against a model of what
// was posted: every byte is counted once (held and arriving), a body kept is claimed once with exactly
// its bytes, nothing outlives its lifetime, no intake reserves past the room it was given, and the cap
// is passed only by a body that is alone.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/uploads.h"

namespace {

using qy::shell::UploadIntake;
using qy::shell::UploadTable;
using Clock = UploadTable::Clock;

constexpr std::size_t kCap = 4096;

struct Reader {
  const uint8_t* p;
  const uint8_t* end;
  bool more() const { return p < end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
  std::size_t number(std::size_t limit) {
    std::size_t v = byte();
    v = v << 8 | byte();
    return limit ? v % limit : 0;
  }
};

struct Arriving {
  std::unique_ptr<UploadIntake> intake;
  std::vector<uint8_t> sent;  // what the page sent so far
};

struct Kept {
  std::vector<uint8_t> body;
  Clock::time_point at;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, data + size};
  UploadTable table("tok", "qyapp://localhost", kCap);
  Clock::time_point now{};
  std::vector<Arriving> arriving;
  std::map<std::string, Kept> kept;
  std::vector<std::string> ids;
  uint8_t fill = 0;

  auto check = [&] {
    std::size_t held = 0, coming = 0, bodies = 0;
    for (const auto& [id, k] : kept) {
      held += k.body.size();
      bodies += !k.body.empty();
    }
    for (const auto& a : arriving) {
      coming += a.intake->bytes();
      bodies += a.intake->bytes() > 0;
    }
    if (table.bytes_held() != held || table.size() != kept.size() || table.bytes_arriving() != coming)
      std::abort();
    if (held + coming > kCap && bodies > 1) std::abort();
  };

  // A few dozen steps reach any state of the table; longer runs only repeat them.
  for (int step = 0; step < 64 && in.more(); ++step) {
    switch (in.byte() % 6) {
      case 0: {  // a body starts, with or without its length
        std::optional<std::uint64_t> declared;
        if (in.byte() & 1) declared = in.number(3 * kCap);
        Arriving a;
        a.intake = std::make_unique<UploadIntake>(table, declared, now);
        if (!a.intake->admitted()) break;  // refused before anything is read
        arriving.push_back(std::move(a));
        break;
      }
      case 1: {  // one read of a body: up to what it was given room for
        if (arriving.empty()) break;
        const std::size_t which = in.byte() % arriving.size();
        auto& a = arriving[which];
        const bool others = table.bytes_held() + table.bytes_arriving() > a.intake->bytes();
        const std::size_t reserved = a.intake->buffer_bytes();
        const auto into = a.intake->next(now);
        if (into.empty() || into.size() > UploadIntake::kBlock) std::abort();
        // A buffer grown while the body was alone may stay; it grows no further once others are counted.
        const std::size_t grown = a.intake->buffer_bytes();
        if (grown > reserved && grown > kCap + UploadIntake::kBlock && others) std::abort();
        const std::size_t n = in.number(into.size() + 1);
        for (std::size_t i = 0; i < n; ++i) into[i] = fill++;
        a.sent.insert(a.sent.end(), into.begin(), into.begin() + static_cast<std::ptrdiff_t>(n));
        if (!a.intake->came(n)) {
          // Past the cap: the body is refused, and nothing of it stays counted.
          if (a.intake->bytes() != 0) std::abort();
          arriving.erase(arriving.begin() + static_cast<std::ptrdiff_t>(which));
        }
        break;
      }
      case 2: {  // a body ends and is kept
        if (arriving.empty()) break;
        const std::size_t which = in.byte() % arriving.size();
        auto a = std::move(arriving[which]);
        arriving.erase(arriving.begin() + static_cast<std::ptrdiff_t>(which));
        const std::string id = a.intake->finish(now);
        if (kept.count(id)) std::abort();  // ids are never reused
        kept[id] = Kept{std::move(a.sent), now};
        ids.push_back(id);
        break;
      }
      case 3: {  // a body breaks off (the request goes away)
        if (arriving.empty()) break;
        arriving.erase(arriving.begin() + static_cast<std::ptrdiff_t>(in.byte() % arriving.size()));
        break;
      }
      case 4: {  // a call claims an id (one kept, or one already gone)
        if (ids.empty()) break;
        const std::string id = ids[in.byte() % ids.size()];
        auto body = table.claim(id, now);
        auto it = kept.find(id);
        if (it == kept.end()) {
          if (body) std::abort();  // claimed before, or expired
        } else {
          if (!body || *body != it->second.body) std::abort();
          kept.erase(it);
        }
        break;
      }
      case 5: {  // time passes
        now += std::chrono::seconds(in.byte() % 40);
        for (auto it = kept.begin(); it != kept.end();)
          it = now - it->second.at >= UploadTable::kLifetime ? kept.erase(it) : std::next(it);
        table.sweep(now);
        break;
      }
    }
    check();
  }
  return 0;
}
