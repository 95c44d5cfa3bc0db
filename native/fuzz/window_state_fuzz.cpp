// libFuzzer target over the window-state file reader: any text gives states (or none) without a crash;
// an entry is kept exactly when its size is usable, with a position exactly when both coordinates are
// (each number judged by its own value), and what is written back reads again as the same states.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "shell/core/window_state_file.h"
#include "util/json_util.h"

namespace {

// The member as an int when it is a whole number in [lo, hi].
std::optional<int> in_range(const qy::json& entry, const char* key, int lo, int hi) {
  auto it = entry.find(key);
  if (it == entry.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto v = it->get<std::uint64_t>();
    if (lo > 0 && v < static_cast<std::uint64_t>(lo)) return std::nullopt;
    return v <= static_cast<std::uint64_t>(hi) ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
  }
  if (!it->is_number_integer()) return std::nullopt;
  const auto v = it->get<std::int64_t>();
  return v >= lo && v <= hi ? std::optional<int>(static_cast<int>(v)) : std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto states = qy::shell::parse_window_states(text);

  std::size_t expected = 0;
  if (auto doc = qy::parse_json(text); doc && doc->is_object()) {
    for (const auto& [label, entry] : doc->items()) {
      if (!entry.is_object()) continue;
      auto w = in_range(entry, "width", 1, 32767), h = in_range(entry, "height", 1, 32767);
      auto found = states.find(label);
      if (!w || !h) {
        if (found != states.end()) std::abort();
        continue;
      }
      ++expected;
      if (found == states.end() || found->second.width != *w || found->second.height != *h) std::abort();
      auto x = in_range(entry, "x", -32767, 32767), y = in_range(entry, "y", -32767, 32767);
      const auto& s = found->second;
      if (s.has_position != (x && y)) std::abort();
      if (s.has_position && (s.x != *x || s.y != *y)) std::abort();
      if (!s.has_position && (s.x != 0 || s.y != 0)) std::abort();
    }
  }
  if (states.size() != expected) std::abort();

  const auto written = qy::shell::format_window_states(states);
  if (qy::shell::parse_window_states(written) != states) std::abort();
  return 0;
}
