// The answer text of the list and byte commands. Answers run to megabytes; touching that much fresh
// memory page by page can cost more than producing it, so answers are built in a per-thread buffer that
// keeps its pages between calls, and large buffers are advised to use huge pages. Any thread.
#pragma once
#include <cstddef>
#include <string>

namespace qy {

// This thread's answer buffer, empty. One answer at a time per thread: finish it with take_answer.
std::string& answer_buffer();

// The finished answer: an exactly sized copy when small (the buffer keeps its pages for the next call),
// the buffer itself when large (so no large buffer stays behind).
std::string take_answer(std::string& buffer);

// Makes room for `more` bytes at the end of `out`: when it must grow, it grows to at least twice its
// capacity and room for 64 more pieces of that size.
void reserve_more(std::string& out, size_t more);

// Makes the capacity of `out` at least `capacity` (with the huge-page advice for large buffers).
void reserve_total(std::string& out, size_t capacity);

}  // namespace qy
