/*
 * Tests the table that keeps posted bodies until a call claims them by id, and the intake that
 * reads such a body in steps. A request is first checked for method, origin and token. The
 * intake's next gives a span to fill, came reports how many bytes were put there, with 0 for the
 * end, and finish hands the body to the table and returns its id. Bodies kept and bodies still
 * arriving share one cap. Time is passed in by the caller, so expiry is tested without waiting.
 */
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

// Fills a body with a pattern that repeats only after 256 bytes, as 31 is odd: 7, 38, 69 and so
// on, with byte 9 wrapping from 286 to 30. Bytes lost, doubled or swapped between two reads
// therefore show up when bodies are compared.
std::vector<std::uint8_t> body_of(std::size_t size) {
  std::vector<std::uint8_t> out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return out;
}

}  // namespace

TEST(Uploads, OnlyAPostFromTheOwnOriginWithTheTokenIsTaken) {
  const UploadTable table(kToken, kOrigin);
  // This one is as long as the token, so only its characters give it away. The next one begins
  // with the whole token, so a comparison that stops at the token's length would take it.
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
  // One instant serves all calls, so no body can expire however long the large ones take to copy.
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
    // The first claim took the body out of the table, so the same id finds nothing at the same
    // instant.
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

  // sweep returns how many bodies remain. One millisecond before the first body's lifetime ends
  // both are there; at exactly kLifetime it is gone, while the second, kept half a lifetime later,
  // stays.
  EXPECT_EQ(table.sweep(start + UploadTable::kLifetime - std::chrono::milliseconds(1)), 2u);
  EXPECT_EQ(table.sweep(start + UploadTable::kLifetime), 1u);
  EXPECT_EQ(table.bytes_held(), 2048u);
  EXPECT_FALSE(table.claim(old_id, start + UploadTable::kLifetime));
  // A claim after the lifetime finds nothing even without a sweep in between.
  EXPECT_FALSE(table.claim(young_id, later + UploadTable::kLifetime));
  // No sweep ran since the second body grew too old, so the failed claims themselves must have
  // removed it and its 2048 bytes.
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.bytes_held(), 0u);
}

namespace {

// A posted body as the scheme handler reads it through UploadIntake: the stream gives at most `chunk` bytes
// a read. Tells whether it was kept whole, and the most the intake ever held for it.
struct Posted {
  // Stays false when the intake turns the body away, by its declared length or at a read.
  bool kept = false;
  std::size_t most_held = 0;
  std::optional<std::vector<std::uint8_t>> claimed;
};

// Sends a body through an intake and claims it at once, so a kept body leaves nothing behind in
// the table. The result shows where it stopped: refused posts return early with kept false and no
// claimed bytes.
Posted post(UploadTable& table, const std::vector<std::uint8_t>& body, UploadTable::Clock::time_point now,
            std::optional<std::uint64_t> declared = std::nullopt, std::size_t chunk = 1000) {
  Posted out;
  qy::shell::UploadIntake intake(table, declared, now);
  // A declared length that does not fit is turned away here, before any read, so most_held stays
  // 0.
  if (!intake.admitted()) return out;
  std::size_t sent = 0;
  for (;;) {
    const auto into = intake.next(now);
    // The smallest of three limits: what the stream gives at a time, what the span can take, and
    // what is left of the body. It becomes 0 once all is sent, which is how the end is reported.
    const std::size_t n = std::min({chunk, into.size(), body.size() - sent});
    std::copy_n(body.data() + sent, n, into.data());
    sent += n;
    // Measured before came, so the buffer is also seen for the read that gets the body refused.
    out.most_held = std::max(out.most_held, intake.buffer_bytes());
    // The end is reported too, with n at 0, and can itself be refused; only after that may the
    // loop stop.
    if (!intake.came(n)) return out;
    if (n == 0) break;
  }
  out.kept = true;
  out.claimed = table.claim(intake.finish(now), now);
  return out;
}

// Sends a body of unknown length in reads of up to 1000 bytes and tells whether it was taken.
// Unlike post it drops the id and leaves the body unclaimed, so that the caller can see it in
// bytes_held.
bool taken_whole(UploadTable& table, std::size_t size, UploadTable::Clock::time_point now) {
  qy::shell::UploadIntake intake(table, std::nullopt, now);
  const auto body = body_of(size);
  std::size_t sent = 0;
  for (;;) {
    const auto into = intake.next(now);
    const std::size_t n = std::min({std::size_t{1000}, into.size(), size - sent});
    std::copy_n(body.data() + sent, n, into.data());
    sent += n;
    if (!intake.came(n)) return false;
    if (n == 0) break;
  }
  intake.finish(now);
  return true;
}

}  // namespace

// The room for a body is the cap less what is held and what else is arriving: 3000 + 3000 + 4000
// is exactly 10000 and fits, 4001 does not. A body with nothing beside it may be any size, but
// once kept it blocks the next one until it is claimed or expires.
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
    // Counts these bytes as another body's without an intake behind them. Nothing here takes them
    // off again, so the same number must be left at the end.
    table.arriving(c.arriving);
    auto at = now;
    if (c.before == Before::claim_all) {
      for (const auto& id : ids) ASSERT_TRUE(table.claim(id, now)) << c.what;
    }
    // Only the time of the next post moves; no sweep is called, so the post itself has to clear
    // out what is too old.
    if (c.before == Before::expire_all) at = now + UploadTable::kLifetime;
    const std::size_t before = table.bytes_held();
    // After a claim or an expiry nothing of the earlier bodies may count. For the expired 9000 and
    // a new 9000 this gives 0 + 9000, not 18000.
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
  // With nothing else in the table there is no limit, whatever the cap.
  EXPECT_EQ(table.room(0, now), SIZE_MAX);
  table.keep(body_of(600), now);
  EXPECT_EQ(table.room(0, now), 400u);
  // A body that has 300 bytes in counts them as its own.
  table.arriving(300);
  // The first argument is how many of the arriving bytes are the asker's own, and the answer is
  // how many more may come: 1000 - 600 - 300 = 100. It is the same for a newcomer, since the 600
  // held keep either from being alone.
  EXPECT_EQ(table.room(300, now), 100u);
  EXPECT_EQ(table.room(0, now), 100u);
  // Takes the 300 off the arriving count again, which gives their room back.
  table.arrived(300);
  EXPECT_EQ(table.room(0, now), 400u);
  EXPECT_EQ(table.cap(), 1000u);
  // 256 shifted by 20 bits is 268435456 bytes, or 256 MiB, the cap when none is given.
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
                        {UploadRefusal::too_large, 413, "Payload Too Large"},
                        {UploadRefusal::page_gone, 410, "Gone"}};
  for (const auto& c : cases) {
    EXPECT_EQ(qy::shell::upload_refusal_status(c.refusal), c.status) << c.reason;
    EXPECT_STREQ(qy::shell::upload_refusal_reason(c.refusal), c.reason);
  }
}

TEST(Uploads, APostPastTheCapIsDroppedAsItComesAndNothingOfItStays) {
  constexpr std::size_t kCap = 5000;
  const auto now = UploadTable::Clock::now();
  struct Case {
    const char* what;
    std::size_t held;  // another body, unclaimed
    std::size_t body;
    std::optional<std::uint64_t> declared;
    std::size_t chunk;
    bool kept;
  };
  // With 1000 of 5000 bytes held, 4000 fit and 4001 do not, in whatever reads they come. A
  // declared length can only refuse a body early: the one that says 10 and brings 9000 is still
  // stopped by the bytes that really come.
  const Case cases[] = {
      {"fits, length unknown", 1000, 4000, std::nullopt, 1000, true},
      {"fits, length given", 1000, 4000, 4000, 1000, true},
      {"fits in small reads", 1000, 4000, std::nullopt, 7, true},
      {"past the cap, length unknown", 1000, 4001, std::nullopt, 1000, false},
      {"past the cap in small reads", 1000, 9000, std::nullopt, 333, false},
      {"past the cap by its given length, refused before any byte", 1000, 4001, 4001, 1000, false},
      {"a given length too short does not let it pass", 1000, 9000, 10, 1000, false},
      {"larger than the cap with nothing else held", 0, 3 * kCap, std::nullopt, 1000, true},
      {"larger than the cap by its length with nothing else held", 0, 3 * kCap, 3 * kCap, 4096, true},
  };
  for (const auto& c : cases) {
    UploadTable table(kToken, kOrigin, kCap);
    if (c.held) table.keep(body_of(c.held), now);
    const auto body = body_of(c.body);
    const Posted p = post(table, body, now, c.declared, c.chunk);
    EXPECT_EQ(p.kept, c.kept) << c.what;
    if (c.kept) {
      ASSERT_TRUE(p.claimed) << c.what;
      EXPECT_EQ(*p.claimed, body) << c.what;
    }
    // Never more than the room the other body left, unless it came alone.
    if (c.held) {
      EXPECT_LE(p.most_held, kCap - c.held) << c.what;
    }
    // Only the other body may be left: post has already claimed a kept one, and a refused one must
    // not have reached the table.
    EXPECT_EQ(table.bytes_held(), c.held) << c.what;
    EXPECT_EQ(table.bytes_arriving(), 0u) << c.what;
  }
}

namespace {

// Feeds `size` bytes of a body into an intake in reads of 1000; false once the intake refuses them.
bool feed(qy::shell::UploadIntake& intake, std::size_t size, UploadTable::Clock::time_point now) {
  // Each call starts the pattern afresh, so a body fed by two calls is not one run of body_of. The
  // end is never reported here, which leaves the intake open with its bytes still counted as
  // arriving; a size of 0 does nothing and returns true.
  const auto body = body_of(size);
  std::size_t sent = 0;
  while (sent < size) {
    const auto into = intake.next(now);
    const std::size_t n = std::min({std::size_t{1000}, into.size(), size - sent});
    std::copy_n(body.data() + sent, n, into.data());
    sent += n;
    if (!intake.came(n)) return false;
  }
  return true;
}

}  // namespace

TEST(Uploads, WhatAGonePageLeftNeitherCountsNorStays) {
  // A reload must free all that the page before had posted, kept or half read, or its leftovers
  // would block the new page's uploads. The rows with 3 * kCap are the strict ones: such a body
  // passes only if it counts as alone.
  constexpr std::size_t kCap = 10000;
  const auto now = UploadTable::Clock::now();
  struct Case {
    const char* what;
    std::vector<std::size_t> held;  // bodies the page before posted and no call claimed
    std::size_t arriving;           // bytes of a body of the page before, still coming in
    int reloads;                    // pages loaded since
    std::size_t body;               // the next post
    bool taken;
  };
  const Case cases[] = {
      {"the page's own unclaimed body counts", {9000}, 0, 0, 9000, false},
      {"the page's own body still arriving counts", {}, 8000, 0, 9000, false},
      {"an unclaimed body of the page before", {9000}, 0, 1, 9000, true},
      {"an unclaimed body over the cap of the page before", {2 * kCap}, 0, 1, 3 * kCap, true},
      {"a body of the page before still arriving", {}, 8000, 1, 3 * kCap, true},
      {"both, and two reloads", {3000, 2000}, 4000, 2, 9000, true},
  };
  for (const auto& c : cases) {
    UploadTable table(kToken, kOrigin, kCap);
    std::vector<std::string> ids;
    for (auto size : c.held) ids.push_back(table.keep(body_of(size), now));
    // Made before the reloads, so it belongs to the old page, and kept alive past them as a stream
    // that is still open would be.
    qy::shell::UploadIntake old(table, std::nullopt, now);
    ASSERT_TRUE(feed(old, c.arriving, now)) << c.what;
    for (int i = 0; i < c.reloads; ++i) table.new_page();

    // Without a reload, 8000 arriving and 9000 more are over the cap of 10000, so the first two
    // rows must refuse.
    EXPECT_EQ(taken_whole(table, c.body, now), c.taken) << c.what;
    // The checks below are about a page that is gone, and in these rows it is still there.
    if (c.reloads == 0) continue;
    // Nothing of the page before can be claimed, and its body still arriving is refused at its next bytes.
    for (const auto& id : ids) EXPECT_FALSE(table.claim(id, now)) << c.what;
    EXPECT_TRUE(old.stale()) << c.what;
    EXPECT_FALSE(feed(old, 1000, now)) << c.what;
    EXPECT_EQ(table.bytes_held(), c.body) << c.what;
    // Zero also means that the old body's bytes came off the count exactly once, though both a
    // reload and a refusal have ended it.
    EXPECT_EQ(table.bytes_arriving(), 0u) << c.what;
  }
}

TEST(Uploads, ABodyOfAGonePageIsNotKeptEvenWhenItEndsAfterTheReload) {
  UploadTable table(kToken, kOrigin, 10000);
  const auto now = UploadTable::Clock::now();
  {
    // The inner scope destroys this intake before the counts are read, so they also cover what its
    // end of life does to them.
    qy::shell::UploadIntake old(table, 500, now);
    ASSERT_TRUE(feed(old, 500, now));
    table.new_page();
    // The end of its stream: refused, and no id any call could name.
    old.next(now);
    // For a body of its full declared length, a read of 0 would normally mean success; here the
    // reload alone makes it a refusal.
    EXPECT_FALSE(old.came(0));
    EXPECT_EQ(old.finish(now), "");
  }
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.bytes_arriving(), 0u);
  // The new page's bodies are counted as before.
  qy::shell::UploadIntake fresh(table, std::nullopt, now);
  ASSERT_TRUE(feed(fresh, 700, now));
  // It would be 1200 if the 500 bytes of the old page were still counted.
  EXPECT_EQ(table.bytes_arriving(), 700u);
  // finish moves the body from arriving to kept, and the id it returns is claimed at the same
  // instant, before it can expire.
  EXPECT_TRUE(table.claim(fresh.finish(now), now));
}

// A body of a declared length is read into one buffer of that length: the read that tells its end must not
// grow (copy) it, and a body that brings more than it declared is refused.
TEST(Uploads, ABodyOfADeclaredLengthIsReadIntoOneBufferOfThatLength) {
  using qy::shell::UploadIntake;
  struct Case {
    const char* name;
    std::size_t declared;
    std::size_t extra;  // bytes past the declared length
  };
  const Case cases[] = {
      {"empty", 0, 0},
      {"under a block", 1000, 0},
      {"exactly a block", UploadIntake::kBlock, 0},
      {"a block and a half", UploadIntake::kBlock + UploadIntake::kBlock / 2, 0},
      {"one byte more than declared", 1000, 1},
      {"a block more than declared", UploadIntake::kBlock, UploadIntake::kBlock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadTable table(kToken, kOrigin);
    const auto now = UploadTable::Clock::now();
    const auto sent = body_of(c.declared + c.extra);
    UploadIntake intake(table, c.declared, now);
    ASSERT_TRUE(intake.admitted());
    std::size_t at = 0;
    bool refused = false;
    for (;;) {
      const auto into = intake.next(now);
      // The span must have space even when the buffer is full or the declared length is 0. A read
      // into an empty span brings 0 bytes and would look like the end, so surplus bytes would go
      // unnoticed.
      ASSERT_FALSE(into.empty());
      const std::size_t n = std::min(into.size(), sent.size() - at);
      std::copy_n(sent.begin() + static_cast<std::ptrdiff_t>(at), n, into.begin());
      at += n;
      // With 1000 declared and 1001 sent, the surplus byte must be refused as soon as it is
      // reported, not when the body is finished.
      if (!intake.came(n)) {
        refused = true;
        break;
      }
      // This runs after the last read as well, so the space offered for finding the end may not
      // come from a larger buffer.
      EXPECT_EQ(intake.buffer_bytes(), c.declared);
      if (n == 0) break;
    }
    EXPECT_EQ(refused, c.extra > 0);
    if (refused) {
      EXPECT_EQ(table.bytes_arriving(), 0u);
      // A refused body is not finished, so there is no id to claim.
      continue;
    }
    const std::string id = intake.finish(now);
    // Comparing the claimed bytes with those sent shows that the pieces were joined in order
    // across block borders.
    EXPECT_EQ(table.claim(id, now), sent);
  }
}
