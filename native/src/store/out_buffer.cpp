#include "store/out_buffer.h"

#include <algorithm>
#include <cstdint>
#include <sys/mman.h>

namespace qy {

namespace {
constexpr size_t kHugePage = 2 * 1024 * 1024;
// Answers up to this size are copied out of the buffer, which then keeps its pages.
constexpr size_t kKeptBuffer = 4 * 1024 * 1024;
}  // namespace

std::string& answer_buffer() {
  thread_local std::string buffer;
  // A large buffer left by an answer that failed half-way is not kept.
  if (buffer.capacity() > kKeptBuffer) std::string().swap(buffer);
  buffer.clear();
  return buffer;
}

std::string take_answer(std::string& buffer) {
  std::string out;
  if (buffer.capacity() <= kKeptBuffer) {
    out.assign(buffer);
    buffer.clear();
  } else {
    out.swap(buffer);
  }
  return out;
}

void reserve_total(std::string& out, size_t capacity) {
  if (out.capacity() >= capacity) return;
  if (capacity < 2 * kHugePage) {
    out.reserve(capacity);
    return;
  }
  // A fresh buffer, advised before anything touches it; the old content moves over once.
  std::string fresh;
  fresh.reserve(capacity);
  auto begin = reinterpret_cast<uintptr_t>(fresh.data());
  uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (begin + capacity) & ~(kHugePage - 1);
  if (end > first) ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  fresh.append(out);
  out.swap(fresh);
}

void reserve_more(std::string& out, size_t more) {
  if (out.capacity() - out.size() >= more) return;
  reserve_total(out, std::max(out.capacity() * 2, out.size() + 64 * more));
}

}  // namespace qy
