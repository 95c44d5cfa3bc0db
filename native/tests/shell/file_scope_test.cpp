// The local-file scope: only regular files strictly inside the output folder, decided on canonical paths.
#include "shell/core/file_scope.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using qy::shell::FileRefusal;

namespace {

// Builds a fresh folder tree for each test: an output folder with files to serve, a key file and a
// database one level above it, and links that lead inside, outside and nowhere. Only out_ is given
// to the code under test, so whatever lies beside it under data_ must stay out of reach.
class FileScopeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the six X in place, so it needs this writable string and
    // not a temporary path.
    std::string tmpl = (fs::temp_directory_path() / "qy-scope-XXXXXX").string();
    root_ = mkdtemp(tmpl.data());
    data_ = root_ / "quillory-desktop";
    out_ = data_ / "downloads";
    fs::create_directories(out_ / "scenarios" / "s1");
    fs::create_directories(data_ / "downloads-evil");
    write(out_ / "a.png", "png");
    write(out_ / "scenarios" / "s1" / "clip one.mp4", "mp4");
    write(data_ / ".qy_master_key", "0123456789abcdef0123456789abcdef");
    write(data_ / "quillory.db", "db");
    // The text of this folder's path starts with the whole path of out_, so a scope check by plain
    // string prefix would let it through.
    write(data_ / "downloads-evil" / "x.png", "evil");
    fs::create_symlink(data_ / ".qy_master_key", out_ / "key-link");
    fs::create_symlink(data_, out_ / "up-link");
    fs::create_symlink(out_ / "a.png", out_ / "inner-link.png");
    // A link can be made without its target, which gives a name that exists in the folder but
    // resolves to no file.
    fs::create_symlink(out_ / "missing-target", out_ / "dangling");
  }
  void TearDown() override { fs::remove_all(root_); }
  static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

  fs::path root_, data_, out_;
};

TEST_F(FileScopeTest, TraversalTable) {
  struct Case {
    std::string requested;
    std::optional<FileRefusal> refusal;  // none: served
    std::string served;                  // canonical path when served
  };
  // The served paths are spelled from out_, so they equal the canonical ones only where the
  // temporary folder is itself reached without links.
  const std::string o = out_.string(), d = data_.string();
  // What resolves outside the folder is forbidden; what lies inside but is no regular file is
  // not_found. The length 8 in the last row keeps the NUL and the x behind the 6 bytes of
  // "/a.png"; without it the string would end at the NUL and name a file that is served.
  const std::vector<Case> cases = {
      {o + "/a.png", std::nullopt, o + "/a.png"},
      {o + "/scenarios/s1/clip one.mp4", std::nullopt, o + "/scenarios/s1/clip one.mp4"},
      {o + "/scenarios/../a.png", std::nullopt, o + "/a.png"},
      {o + "/inner-link.png", std::nullopt, o + "/a.png"},  // a link that stays inside
      {o + "/../.qy_master_key", FileRefusal::forbidden, ""},
      {o + "/../quillory.db", FileRefusal::forbidden, ""},
      {d + "/.qy_master_key", FileRefusal::forbidden, ""},
      {o + "/key-link", FileRefusal::forbidden, ""},                // a link that leads out
      {o + "/up-link/.qy_master_key", FileRefusal::forbidden, ""},  // a folder link that leads out
      {d + "/downloads-evil/x.png", FileRefusal::forbidden, ""},    // sibling that shares the prefix
      {o + "-evil/x.png", FileRefusal::forbidden, ""},
      {o, FileRefusal::forbidden, ""},                 // the folder itself
      {o + "/scenarios", FileRefusal::not_found, ""},  // a folder inside
      {o + "/missing.png", FileRefusal::not_found, ""},
      {o + "/dangling", FileRefusal::not_found, ""},
      {"/etc/passwd", FileRefusal::forbidden, ""},
      {"a.png", FileRefusal::forbidden, ""},  // relative
      {"", FileRefusal::forbidden, ""},
      {o + std::string("/a.png\0x", 8), FileRefusal::forbidden, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    auto r = qy::shell::resolve_scoped_file(out_, c.requested);
    // Resolving and opening must agree on each row, in the refusal as well as in the canonical
    // path.
    auto opened = qy::shell::open_scoped_file(out_, c.requested);
    if (c.refusal) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), *c.refusal);
      ASSERT_FALSE(opened.has_value());
      EXPECT_EQ(opened.error(), *c.refusal);
    } else {
      ASSERT_TRUE(r.has_value());
      EXPECT_EQ(r->canonical.string(), c.served);
      ASSERT_TRUE(opened.has_value());
      EXPECT_EQ(opened->second.canonical.string(), c.served);
      // The served rows all end at a.png or the clip, whose texts "png" and "mp4" are 3 bytes
      // each.
      EXPECT_EQ(opened->second.size, 3u);
      // A successful open hands its descriptor to the caller, who has to close it.
      close(opened->first);
    }
  }
}

TEST_F(FileScopeTest, MissingOutputFolderServesNothing) {
  fs::remove_all(out_);
  auto r = qy::shell::resolve_scoped_file(out_, (out_ / "a.png").string());
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), FileRefusal::not_found);
}

TEST_F(FileScopeTest, SizeIsReported) {
  auto r = qy::shell::resolve_scoped_file(out_, (out_ / "a.png").string());
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size, 3u);
}

TEST(FileUrl, PathPartDecodes) {
  struct Case {
    std::string url_path;
    std::optional<std::string> path;
  };
  // The slash that starts the URL path is a separator when an encoded one follows: "/%2Fhome"
  // gives "/home", not "//home". A path with plain slashes keeps its first one. An encoded NUL, an
  // escape cut short and one without hex digits give no path at all.
  const std::vector<Case> cases = {
      {"/%2Fhome%2Fu%2Fa%20b.png", "/home/u/a b.png"},
      {"/home/u/a.png", "/home/u/a.png"},
      {"/%2Fhome%2F%C3%A9.png", "/home/\xC3\xA9.png"},
      {"/%2Fa%00b", std::nullopt},
      {"/%2", std::nullopt},
      {"/%zz", std::nullopt},
      {"", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url_path);
    auto r = qy::shell::file_path_from_url_path(c.url_path);
    ASSERT_EQ(r.has_value(), c.path.has_value());
    if (c.path) {
      EXPECT_EQ(*r, *c.path);
    }
  }
}

TEST(FileUrl, AddressRoundTrips) {
  const std::string path = "/home/u/.local/share/quillory-desktop/downloads/s 1/\xC3\xA9#?%.png";
  const std::string url = qy::shell::file_url_for_path(path);
  EXPECT_EQ(url.rfind("qyfile://localhost/%2Fhome%2Fu%2F.local", 0), 0u) << url;
  // A bare '#' or '?' would end the path part of the address and cut the file name short, so both
  // must be escaped.
  EXPECT_EQ(url.find_first_of(" #?"), std::string::npos);
  // Cutting off scheme and host leaves the form the decoder takes, "/%2Fhome...".
  auto back = qy::shell::file_path_from_url_path(url.substr(std::string("qyfile://localhost").size()));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, path);
}

}  // namespace
