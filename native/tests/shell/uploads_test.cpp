#include "shell/core/uploads.h"

#include <gtest/gtest.h>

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
