#include "shell/core/uploads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using qy::shell::UploadRefusal;
using qy::shell::UploadRequest;
using qy::shell::UploadTable;

namespace {

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kOrigin = "qyapp://localhost";

std::vector<std::uint8_t> body_of(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return out;
}

}  // namespace

TEST(Uploads, OnlyAPostFromTheOwnOriginWithTheTokenIsTaken) {
  const UploadTable table(kToken, kOrigin);
  const std::string wrong(32, '0');
  const std::string longer = std::string(kToken) + "0";
  struct Case {
    const char* what;
    UploadRequest request;
    std::optional<UploadRefusal> refusal;
  };
  const Case cases[] = {
      {"the bridge's own post", {"POST", kOrigin, kToken}, std::nullopt},
      {"a GET", {"GET", kOrigin, kToken}, UploadRefusal::method},
      {"a PUT", {"PUT", kOrigin, kToken}, UploadRefusal::method},
      {"no origin header, as WebKit sends from the own origin", {"POST", std::nullopt, kToken}, std::nullopt},
      {"an opaque origin (a sandboxed frame)", {"POST", "null", kToken}, UploadRefusal::origin},
      {"another origin", {"POST", "http://127.0.0.1:8080", kToken}, UploadRefusal::origin},
      {"the origin with a path", {"POST", "qyapp://localhost/", kToken}, UploadRefusal::origin},
      {"no token", {"POST", kOrigin, std::nullopt}, UploadRefusal::token},
      {"an empty token", {"POST", kOrigin, ""}, UploadRefusal::token},
      {"a wrong token", {"POST", kOrigin, wrong}, UploadRefusal::token},
      {"the token cut short", {"POST", kOrigin, std::string_view(kToken).substr(0, 31)}, UploadRefusal::token},
      {"the token and more", {"POST", kOrigin, longer}, UploadRefusal::token},
  };
  for (const auto& c : cases) EXPECT_EQ(table.check(c.request), c.refusal) << c.what;
}

TEST(Uploads, AShellWithoutATokenTakesNothing) {
  const UploadTable table("", kOrigin);
  EXPECT_EQ(table.check({"POST", kOrigin, ""}), UploadRefusal::token);
}

TEST(Uploads, EachBodyIsClaimedWholeAndOnce) {
  UploadTable table(kToken, kOrigin);
  const auto now = UploadTable::Clock::now();
  const std::size_t sizes[] = {0, 1, 1024 * 1024, 10 * 1024 * 1024};
  std::vector<std::string> ids;
  for (auto size : sizes) ids.push_back(table.keep(body_of(size), now));
  EXPECT_EQ(table.size(), 4u);
  for (std::size_t i = 0; i < ids.size(); ++i)
    for (std::size_t j = i + 1; j < ids.size(); ++j) EXPECT_NE(ids[i], ids[j]);
  // Claimed in another order than kept.
  for (std::size_t i : {2u, 0u, 3u, 1u}) {
    auto body = table.claim(ids[i], now);
    ASSERT_TRUE(body) << sizes[i];
    EXPECT_EQ(*body, body_of(sizes[i])) << sizes[i];
    EXPECT_FALSE(table.claim(ids[i], now)) << "a second claim of " << sizes[i];
  }
  EXPECT_EQ(table.size(), 0u);
  EXPECT_FALSE(table.claim("", now));
  EXPECT_FALSE(table.claim("u999", now));
}

TEST(Uploads, BodiesNobodyClaimsAreDroppedAfterTheirLifetime) {
  UploadTable table(kToken, kOrigin);
  const auto start = UploadTable::Clock::now();
  const std::string old_id = table.keep(body_of(1024), start);
  const auto later = start + UploadTable::kLifetime / 2;
  const std::string young_id = table.keep(body_of(2048), later);
  EXPECT_EQ(table.bytes_held(), 3072u);

  EXPECT_EQ(table.sweep(start + UploadTable::kLifetime - std::chrono::milliseconds(1)), 2u);
  EXPECT_EQ(table.sweep(start + UploadTable::kLifetime), 1u);
  EXPECT_EQ(table.bytes_held(), 2048u);
  EXPECT_FALSE(table.claim(old_id, start + UploadTable::kLifetime));
  // A claim after the lifetime finds nothing even without a sweep in between.
  EXPECT_FALSE(table.claim(young_id, later + UploadTable::kLifetime));
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.bytes_held(), 0u);
}

// Whether a body of `size` bytes gets in whole, read the way the scheme handler reads one: block by block,
// each no larger than the room left, and refused as soon as a byte would pass it.
static bool taken_whole(UploadTable& table, std::size_t size, UploadTable::Clock::time_point now,
                 std::size_t block = 1000) {
  std::size_t got = 0;
  bool refused = false;
  for (;;) {
    const std::size_t room = table.room(got, now);
    const std::size_t left = size - got;
    if (left == 0) break;
    if (room == 0) {
      refused = true;
      break;
    }
    const std::size_t n = std::min({block, room, left});
    table.arriving(n);
    got += n;
  }
  table.arrived(got);
  if (!refused) table.keep(body_of(size), now);
  return !refused;
}

TEST(Uploads, UnclaimedBytesStayWithinTheCapUnlessNothingElseIsHeld) {
  constexpr std::size_t kCap = 10000;
  const auto now = UploadTable::Clock::now();
  enum class Before { nothing, claim_all, expire_all };
  struct Case {
    const char* what;
    std::vector<std::size_t> held;  // bodies kept and not claimed
    std::size_t arriving;           // bytes of another body still arriving
    Before before;
    std::size_t body;
    bool taken;
  };
  const Case cases[] = {
      {"under the cap", {3000}, 0, Before::nothing, 4000, true},
      {"up to the cap exactly", {3000, 3000}, 0, Before::nothing, 4000, true},
      {"one byte past the cap", {3000, 3000}, 0, Before::nothing, 4001, false},
      {"past the cap, nothing else held", {}, 0, Before::nothing, 3 * kCap, true},
      {"anything at all once the cap is full", {kCap}, 0, Before::nothing, 1, false},
      {"nothing is always taken", {kCap}, 0, Before::nothing, 0, true},
      {"a body over the cap held alone blocks the next", {2 * kCap}, 0, Before::nothing, 1, false},
      {"bytes still arriving count", {}, 8000, Before::nothing, 2001, false},
      {"bytes still arriving leave the rest", {}, 8000, Before::nothing, 2000, true},
      {"a claim frees the room", {9000}, 0, Before::claim_all, 9000, true},
      {"a claim of a body over the cap frees the room", {2 * kCap}, 0, Before::claim_all, 3 * kCap, true},
      {"expiry frees the room", {9000}, 0, Before::expire_all, 9000, true},
  };
  for (const auto& c : cases) {
    UploadTable table(kToken, kOrigin, kCap);
    std::vector<std::string> ids;
    for (auto size : c.held) ids.push_back(table.keep(body_of(size), now));
    table.arriving(c.arriving);
    auto at = now;
    if (c.before == Before::claim_all) {
      for (const auto& id : ids) ASSERT_TRUE(table.claim(id, now)) << c.what;
    }
    if (c.before == Before::expire_all) at = now + UploadTable::kLifetime;
    const std::size_t before = table.bytes_held();
    const std::size_t expected_held = (c.before == Before::nothing ? before : 0) + (c.taken ? c.body : 0);
    EXPECT_EQ(taken_whole(table, c.body, at), c.taken) << c.what;
    EXPECT_EQ(table.bytes_held(), expected_held) << c.what;
    // A refused body leaves nothing counted behind.
    EXPECT_EQ(table.bytes_arriving(), c.arriving) << c.what;
  }
}

TEST(Uploads, TheDeclaredLengthIsRefusedBeforeAnyByteArrives) {
  UploadTable table(kToken, kOrigin, 1000);
  const auto now = UploadTable::Clock::now();
  EXPECT_EQ(table.room(0, now), SIZE_MAX);
  table.keep(body_of(600), now);
  EXPECT_EQ(table.room(0, now), 400u);
  // A body that has 300 bytes in counts them as its own.
  table.arriving(300);
  EXPECT_EQ(table.room(300, now), 100u);
  EXPECT_EQ(table.room(0, now), 100u);
  table.arrived(300);
  EXPECT_EQ(table.room(0, now), 400u);
  EXPECT_EQ(table.cap(), 1000u);
  EXPECT_EQ(UploadTable(kToken, kOrigin).cap(), std::size_t{256} << 20);
}

TEST(Uploads, RefusalsAnswerWithTheirStatus) {
  struct Case {
    UploadRefusal refusal;
    int status;
    const char* reason;
  };
  const Case cases[] = {{UploadRefusal::method, 405, "Method Not Allowed"},
                        {UploadRefusal::origin, 403, "Forbidden"},
                        {UploadRefusal::token, 403, "Forbidden"},
                        {UploadRefusal::too_large, 413, "Payload Too Large"}};
  for (const auto& c : cases) {
    EXPECT_EQ(qy::shell::upload_refusal_status(c.refusal), c.status) << c.reason;
    EXPECT_STREQ(qy::shell::upload_refusal_reason(c.refusal), c.reason);
  }
}
