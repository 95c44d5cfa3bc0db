// When the page's calls have settled: a burst of calls (a run sends a hundred at once) leaves glibc's
// per-thread arenas holding the freed pages of its replies, so the process grows a little with every
// burst although nothing stays alive. The bridge hands those pages back once every call has been answered
// and none came for a quiet while. This is the bookkeeping of that moment, without GLib. Main thread only.
#pragma once
#include <cstdint>

namespace qy::shell {

class QuietAfterCalls {
 public:
  // A call arrived.
  void started() {
    ++open_;
    ++generation_;
  }
  // A call's answer went out. True when it was the last one open: the caller then starts its quiet timer
  // for generation().
  bool answered() {
    if (open_ > 0) --open_;
    return open_ == 0;
  }
  std::uint64_t generation() const { return generation_; }
  // The quiet timer of `generation` fired: true when no call came since it was started.
  bool still_quiet(std::uint64_t generation) const { return open_ == 0 && generation == generation_; }

 private:
  std::uint64_t open_ = 0;
  std::uint64_t generation_ = 0;
};

}  // namespace qy::shell
