// Version precedence and the manifest's reading, as tables.
#include <gtest/gtest.h>

#include "updater/manifest.h"
#include "updater/semver.h"

namespace qy::updater {
namespace {

// Each row gives the exact result of compare(a, b): -1, 0 or 1, not just its sign.
TEST(SemVer, PrecedenceFollowsSemanticVersioning) {
  struct Row {
    const char *a, *b;
    int order;
  };
  // Number parts compare as numbers, so 1.0.10 is above 1.0.9 and rc.2 is below rc.10, where
  // comparing text would give the opposite. A leading v and the build part after + do not count. A
  // pre-release is below its own release but above the release before it; a numeric identifier is
  // below a word, and a shorter list is below a longer one that starts the same.
  const Row rows[] = {
      {"1.0.6", "1.0.6", 0},
      {"1.0.7", "1.0.6", 1},
      {"1.0.6", "1.0.7", -1},
      {"1.1.0", "1.0.99", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.0.10", "1.0.9", 1},
      {"v1.0.7", "1.0.7", 0},
      {"1.0.7+build.5", "1.0.7", 0},
      {"1.0.7-rc.1", "1.0.7", -1},
      {"1.0.7-rc.1", "1.0.6", 1},
      {"1.0.7-alpha", "1.0.7-beta", -1},
      {"1.0.7-rc.2", "1.0.7-rc.10", -1},
      {"1.0.7-1", "1.0.7-alpha", -1},
      {"1.0.7-rc", "1.0.7-rc.1", -1},
  };
  for (const auto& r : rows) {
    auto a = parse_semver(r.a), b = parse_semver(r.b);
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(a && b) << r.a << " " << r.b;
    EXPECT_EQ(compare(*a, *b), r.order) << r.a << " vs " << r.b;
  }
}

// The whole text must be a version: three numbers without leading zeros, no blanks around them,
// and no empty identifier after - or +. A numeric pre-release identifier may not have a leading
// zero either, so 1.0.6-01 is refused.
TEST(SemVer, RefusesWhatIsNoVersion) {
  for (const char* text : {"", "1", "1.0", "1.0.6.1", "01.0.6", "1.0.06", "1.0.x", "1.0.6-", "1.0.6-01",
                           "1.0.6-a..b", "1.0.6+", " 1.0.6", "1.0.6 ", "-1.0.6", "1.0.6-ü"})
    EXPECT_FALSE(parse_semver(text)) << '"' << text << '"';
}

// The entry is picked by the platform key passed in; the other platform's entry has values that
// would show up here if the wrong one were read. `raw` keeps the whole document.
TEST(Manifest, ReadsThisPlatformsEntry) {
  auto r = read_manifest(R"({"version":"1.0.7","notes":"Fixes","pub_date":"2025-06-01T12:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://h/p","signature":"c2ln"},"windows-x86_64":{"url":"x","signature":"y"}}})",
                         "linux-x86_64");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "1.0.7");
  EXPECT_EQ(r->notes, "Fixes");
  EXPECT_EQ(r->pub_date, "2025-06-01T12:00:00Z");
  EXPECT_EQ(r->url, "https://h/p");
  EXPECT_EQ(r->signature, "c2ln");
  EXPECT_TRUE(r->raw.contains("platforms"));

  // A null "notes" reads the same as a missing one, and a missing "pub_date" is no error.
  auto bare = read_manifest(
      R"({"version":"1.0.7","notes":null,"platforms":{"linux-x86_64":{"url":"https://h/p","signature":"c2ln"}}})",
      "linux-x86_64");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->pub_date);
}

// The rows also fix the order of the checks: with "notes" a number and "platforms" empty, the
// answer is about the notes, so they are read before the platform is looked up. Errors are
// compared by their start because the first row's text goes on with the parser's own message.
TEST(Manifest, SaysWhatIsWrong) {
  struct Row {
    const char* text;
    const char* error;
  };
  const Row rows[] = {
      {"not json", "Invalid release manifest: "},
      {"[]", "Invalid release manifest: not a JSON object"},
      {R"({"platforms":{}})", "Invalid release manifest: \"version\" is missing or not a string"},
      {R"({"version":7,"platforms":{}})", "Invalid release manifest: \"version\" is missing or not a string"},
      {R"({"version":"seven","platforms":{}})",
       "Invalid release manifest: \"seven\" is not a semantic version"},
      {R"({"version":"1.0.7"})", "Invalid release manifest: \"platforms\" is missing or not an object"},
      {R"({"version":"1.0.7","notes":5,"platforms":{}})",
       "Invalid release manifest: \"notes\" is not a string"},
      {R"({"version":"1.0.7","platforms":{"windows-x86_64":{}}})",
       "The release has no package for linux-x86_64"},
      {R"({"version":"1.0.7","platforms":{"linux-x86_64":"x"}})",
       "Invalid release manifest: the linux-x86_64 entry is not an object"},
      {R"({"version":"1.0.7","platforms":{"linux-x86_64":{"signature":"c2ln"}}})",
       "Invalid release manifest: the linux-x86_64 entry's \"url\" is missing or not a string"},
      {R"({"version":"1.0.7","platforms":{"linux-x86_64":{"url":"https://h/p"}}})",
       "Invalid release manifest: the linux-x86_64 entry's \"signature\" is missing or not a string"},
  };
  for (const auto& r : rows) {
    auto m = read_manifest(r.text, "linux-x86_64");
    ASSERT_FALSE(m) << r.text;
    EXPECT_TRUE(m.error().starts_with(r.error)) << r.text << " -> " << m.error();
  }
}

}  // namespace
}  // namespace qy::updater
