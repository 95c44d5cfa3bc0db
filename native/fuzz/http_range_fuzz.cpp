// libFuzzer target over the Range reader of the local-file protocol: eight bytes of file size, then the
// header. A partial answer lies inside the file, and its Content-Range value names exactly that part.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "shell/core/http_range.h"

using qy::shell::RangeAnswer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  std::uint64_t file_size = 0;
  std::memcpy(&file_size, data, 8);
  // Small sizes often, so that the clamps at the end of the file are reached.
  if (data[0] & 1) file_size %= 4096;
  const std::string_view header(reinterpret_cast<const char*>(data + 8), size - 8);

  const RangeAnswer answer = qy::shell::answer_range(header, file_size);
  const std::string value = qy::shell::content_range_value(answer, file_size);
  switch (answer.kind) {
    case RangeAnswer::partial:
      if (file_size == 0 || answer.first > answer.last || answer.last >= file_size) std::abort();
      if (answer.length() == 0 || answer.length() > file_size) std::abort();
      if (value != "bytes " + std::to_string(answer.first) + "-" + std::to_string(answer.last) + "/" +
                       std::to_string(file_size))
        std::abort();
      break;
    case RangeAnswer::unsatisfiable:
      if (value != "bytes */" + std::to_string(file_size)) std::abort();
      break;
    case RangeAnswer::whole:
      break;
    default:
      std::abort();
  }
  // A header that names more than one range is served whole.
  if (header.find(',') != std::string_view::npos && answer.kind != RangeAnswer::whole) std::abort();
  return 0;
}
