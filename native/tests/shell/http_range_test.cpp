/*
 * Checks how a Range header and a file size become one of three answers: a part of the file, the
 * whole file, or unsatisfiable. A header that is malformed or asks for several ranges is ignored
 * and gives the whole file, while a well-formed range with no byte in the file is unsatisfiable.
 */
#include "shell/core/http_range.h"

#include <gtest/gtest.h>

using qy::shell::RangeAnswer;

TEST(HttpRange, Table) {
  struct Case {
    const char* header;
    std::uint64_t size;
    RangeAnswer::Kind kind;
    std::uint64_t first, last;
  };
  // Both ends are inclusive: the last 100 of 1000 bytes are 900 to 999. The overflow row is 2^64,
  // one more than 64 bits hold; wrapped round to 0 it would wrongly become a partial answer.
  const Case cases[] = {
      {"bytes=0-99", 1000, RangeAnswer::partial, 0, 99},
      {"bytes=2-5", 10, RangeAnswer::partial, 2, 5},
      {"bytes=500-", 1000, RangeAnswer::partial, 500, 999},
      {"bytes=-100", 1000, RangeAnswer::partial, 900, 999},
      {"bytes=-5000", 1000, RangeAnswer::partial, 0, 999},   // suffix longer than the file
      {"bytes=0-5000", 1000, RangeAnswer::partial, 0, 999},  // end clamped
      {" Bytes=1-1 ", 10, RangeAnswer::partial, 1, 1},
      {"bytes=1000-", 1000, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=2000-3000", 1000, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=-0", 1000, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=0-", 0, RangeAnswer::unsatisfiable, 0, 0},
      {"bytes=5-2", 10, RangeAnswer::whole, 0, 0},      // malformed: ignored
      {"bytes=0-1,4-5", 10, RangeAnswer::whole, 0, 0},  // several ranges: the whole file
      {"items=0-1", 10, RangeAnswer::whole, 0, 0},
      {"bytes=a-b", 10, RangeAnswer::whole, 0, 0},
      {"bytes=", 10, RangeAnswer::whole, 0, 0},
      {"bytes=-", 10, RangeAnswer::whole, 0, 0},
      {"bytes=18446744073709551616-", 10, RangeAnswer::whole, 0, 0},  // overflow
      {"", 10, RangeAnswer::whole, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    auto r = qy::shell::answer_range(c.header, c.size);
    EXPECT_EQ(r.kind, c.kind);
    // The other kinds carry no range, so the zeros in their rows are not compared.
    if (c.kind == RangeAnswer::partial) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
    }
  }
}

TEST(HttpRange, ContentRangeText) {
  EXPECT_EQ(qy::shell::content_range_value(qy::shell::answer_range("bytes=2-5", 10), 10), "bytes 2-5/10");
  EXPECT_EQ(qy::shell::content_range_value(qy::shell::answer_range("bytes=20-", 10), 10), "bytes */10");
  // 5 - 2 + 1 = 4, as the last byte counts.
  EXPECT_EQ(qy::shell::answer_range("bytes=2-5", 10).length(), 4u);
}
