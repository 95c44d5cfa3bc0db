// The file commands: path refusals with links and sibling-prefix traps, writing, resolving and reading
// files, the install id, showing the data folder and downloading into the output folder.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <stdio.h>
#include <thread>

#include "fakes/fake_provider.h"
#include "store/fs_util.h"
#include "store_test.h"

namespace qy::test {
namespace {

// Shared helpers for the tests of the file commands, which work in the downloads folder below the
// fixture's data folder.
class FilesTest : public StoreTest {
 protected:
  fs::path downloads() const { return data_dir() / "downloads"; }
  json write_args(const std::string& rel, std::vector<int> bytes = {1, 2, 3}) {
    return {{"relativePath", rel}, {"bytes", bytes}};
  }
  // Lists leftovers of unfinished writes. A missing output folder counts as having none, because
  // the iterator would throw on it. Links to folders are not entered, so a link such as "up" in
  // TraversalTest cannot send the walk round in a circle.
  std::vector<std::string> temp_files() {
    std::vector<std::string> out;
    if (!fs::exists(downloads())) return out;
    for (auto& e : fs::recursive_directory_iterator(downloads()))
      if (e.path().filename().string().starts_with(".qy-tmp-")) out.push_back(e.path());
    return out;
  }
};

TEST_F(FilesTest, RefusedTextsNeverTouchTheOutputFolder) {
  // Two dots in a row are refused even inside a name, as "name..png" and "...." show, not only as
  // a segment of their own.
  for (const char* rel : {"", "/etc/passwd", "/", "a/../b", "..", "../downloads2/x", "name..png", "a/..", "...."}) {
    EXPECT_EQ(err("write_bytes_to_downloads", write_args(rel)), "Invalid relative path") << rel;
    EXPECT_EQ(err("resolve_downloads_path", {{"relativePath", rel}}), "Invalid relative path") << rel;
    // Nothing has to listen at this address: the path's error is expected, so the path must be
    // judged before the connection is tried.
    EXPECT_EQ(err("download_url_to_downloads", {{"url", "http://127.0.0.1:9/x"}, {"relativePath", rel}}),
              "Invalid relative path") << rel;
  }
  // A refused path must not even create the output folder, which shows that the text is checked
  // before any folder is made.
  EXPECT_FALSE(fs::exists(downloads()));
}

// The output folder, with links of every kind around it: "out" leads to the sibling folder
// "downloads2" (whose name begins with "downloads"), "in" to a folder inside, "file-out" to a file
// outside, "dangling" to nothing.
class TraversalTest : public FilesTest {
 protected:
  void SetUp() override {
    fs::create_directories(downloads() / "real");
    fs::create_directories(data_dir() / "downloads2");
    write_file(data_dir() / "downloads2/secret.txt", "outside");
    write_file(downloads() / "real/inside.txt", "inside");
    write_file(downloads() / "plain", "a file");
    fs::create_directories(downloads() / "folder");
    fs::create_directory_symlink(data_dir() / "downloads2", downloads() / "out");
    // The target is relative, so it is looked up from the folder that holds the link and leads to
    // downloads/real.
    fs::create_directory_symlink("real", downloads() / "in");
    fs::create_symlink(data_dir() / "downloads2/secret.txt", downloads() / "file-out");
    fs::create_symlink(data_dir() / "nowhere", downloads() / "dangling");
    // Leads to the parent of the output folder. A path such as up/downloads/x.bin would end inside
    // again, but it passes through the outside and is refused.
    fs::create_directory_symlink(data_dir(), downloads() / "up");
  }
};

TEST_F(TraversalTest, WritesStayInsideAndNeverFollowTheFinalLink) {
  struct Case {
    const char* rel;
    const char* error;  // nullptr: success
    const char* lands;  // the file that must hold the bytes afterwards
  };
  // A link in the middle of a path is followed only if it leads to a place inside, as "in" does. A
  // link in the last place is replaced by the new file, wherever it led. "dangling" and "plain"
  // give "File exists" because their names are taken by something that cannot serve as a folder,
  // while making "sub" below a plain file gives "Not a directory".
  for (const Case& c : std::vector<Case>{
           {"out/x.bin", "Invalid destination", nullptr},
           {"out/new/deeper/x.bin", "Invalid destination", nullptr},
           {"up/quillory.db", "Invalid destination", nullptr},
           {"up/downloads/x.bin", "Invalid destination", nullptr},
           {"dangling/x.bin", "File exists (os error 17)", nullptr},
           {"plain/x.bin", "File exists (os error 17)", nullptr},
           {"plain/sub/x.bin", "Not a directory (os error 20)", nullptr},
           {"folder", "Is a directory (os error 21)", nullptr},
           {"folder/", "Is a directory (os error 21)", nullptr},
           {".", "Is a directory (os error 21)", nullptr},
           {"in/x.bin", nullptr, "real/x.bin"},
           {"in/new/x.bin", nullptr, "real/new/x.bin"},
           {"./a//b/./c.bin", nullptr, "a/b/c.bin"},
           {"file-out", nullptr, "file-out"},
           {"out", nullptr, "out"},
           {"back\\slash.bin", nullptr, "back\\slash.bin"},
       }) {
    auto r = call("write_bytes_to_downloads", write_args(c.rel, {7, 8, 9}));
    if (c.error) {
      ASSERT_FALSE(r) << c.rel << " answered " << *r;
      EXPECT_EQ(r.error(), c.error) << c.rel;
    } else {
      ASSERT_TRUE(r) << c.rel << ": " << r.error();
      // The answer is the path as it was sent, not tidied: "./a//b/./c.bin" comes back unchanged
      // although the file lands at a/b/c.bin.
      EXPECT_EQ(*r, json(c.rel).dump());
      // Checked before the content, because reading through a link that was still there would show
      // the right bytes in the wrong file.
      EXPECT_FALSE(fs::is_symlink(downloads() / c.lands)) << "the final link is replaced, not followed: " << c.rel;
      EXPECT_EQ(read_file(downloads() / c.lands), "\x07\x08\x09") << c.rel;
    }
  }
  // Nothing outside changed, and nothing was created through a link that leads out.
  EXPECT_EQ(read_file(data_dir() / "downloads2/secret.txt"), "outside");
  EXPECT_FALSE(fs::exists(data_dir() / "downloads2/new"));
  EXPECT_FALSE(fs::exists(data_dir() / "downloads2/x.bin"));
  EXPECT_FALSE(fs::exists(data_dir() / "nowhere"));
  // The database is the target of the "up/quillory.db" case. Its opening text shows that the three
  // bytes of that write did not replace it.
  EXPECT_EQ(read_file(data_dir() / "quillory.db").substr(0, 15), "SQLite format 3");
  EXPECT_TRUE(temp_files().empty());
}

// "box" is a folder of the output folder and ".swap" a link out of it; the two change places atomically,
// over and over, while writes run. Every write lands inside or is refused; none lands outside.
class SwapTest : public FilesTest {
 protected:
  fs::path outside() const { return data_dir() / "outside"; }
  void SetUp() override {
    // Both names must exist before the first swap, because an exchange fails if either is missing.
    fs::create_directories(downloads() / "box");
    fs::create_directories(outside());
    fs::create_directory_symlink(outside(), downloads() / ".swap");
  }
  // Exchanges the two names in one step, so there is no moment at which "box" is missing: a write
  // finds either the folder or the link. A second call puts them back.
  void swap() {
    ASSERT_EQ(::renameat2(AT_FDCWD, (downloads() / "box").c_str(), AT_FDCWD, (downloads() / ".swap").c_str(),
                          RENAME_EXCHANGE), 0);
  }
  // Counts files at any depth below the link's target. The target itself does not move in a swap,
  // only the link to it does, so this path stays valid.
  size_t files_outside() const {
    size_t n = 0;
    for (auto& e : fs::recursive_directory_iterator(outside())) n += e.is_regular_file();
    return n;
  }
};

TEST_F(SwapTest, WritesNeverLandOutsideWhileAFolderIsSwappedForALink) {
  // Tells the swapping thread to stop once the writes are through; the count of a million bounds
  // its loop as well.
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (int i = 0; i < 1'000'000 && !done; ++i) swap();
  });
  size_t written = 0;
  for (int i = 0; i < 400; ++i) {
    // Every second write goes one folder deeper, as in box/deeper/1.bin, so that making a folder
    // below the swapped name is put to the test too.
    const std::string rel = "box/" + std::string(i % 2 ? "deeper/" : "") + std::to_string(i) + ".bin";
    auto r = call("write_bytes_to_downloads", write_args(rel));
    // Timing decides which writes succeed, so neither outcome is demanded. What is fixed is that a
    // refused write gives this one error.
    if (r) {
      ++written;
    } else {
      EXPECT_EQ(r.error(), "Invalid destination") << rel;
    }
  }
  done = true;
  // The thread has to end before the folders are walked, or the names would still change places
  // during the count.
  swapper.join();
  EXPECT_EQ(files_outside(), 0u) << written << " of 400 writes succeeded";
  EXPECT_TRUE(temp_files().empty());
}

// The folder, moved within the output folder, no longer is where its path leads: the file does not
// follow it there.
TEST_F(SwapTest, ADownloadWhoseFolderIsSwappedMidwayIsRefused) {
  FakeProvider server;
  std::atomic<bool> swapped{false};
  // The handler and the swapping thread take turns: the swap waits for the request to arrive, and
  // the reply waits for the swap. Each wait gives up after 1000 steps of 10 ms, about 10 seconds,
  // so neither lasts for ever.
  server.set_handler([&](const RecordedRequest&) {
    // The body is sent only after the folder has become a link.
    for (int i = 0; i < 1000 && !swapped; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FakeReply r;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    r.body = "payload";
    return r;
  });
  std::thread swapper([&] {
    for (int i = 0; i < 1000 && server.request_count() == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    swap();
    swapped = true;
  });
  auto r = call("download_url_to_downloads", {{"url", server.origin() + "/x"}, {"relativePath", "box/x.bin"}});
  swapper.join();
  ASSERT_FALSE(r) << "answered " << *r;
  EXPECT_EQ(r.error(), "Invalid destination");
  EXPECT_EQ(files_outside(), 0u);
  // After the swap the real folder goes by the name ".swap", so this is where the file would be if
  // it had followed the folder it was started in.
  EXPECT_FALSE(fs::exists(downloads() / ".swap/x.bin"));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(TraversalTest, ResolveGivesCanonicalPathsInsideOnly) {
  // The expected paths start from the canonical root because the commands answer with links
  // resolved, and the temporary home may itself lie behind a link.
  const std::string root = fs::canonical(downloads()).string();
  struct Case {
    const char* rel;
    std::string expected;  // the path, or the error text
    bool ok;
  };
  // Unlike a write, resolving follows a link in the last place too, so "out" and "file-out" are
  // invalid here. A path that leads to nothing, including a dangling link, is reported as missing,
  // with the path as it was sent.
  for (const Case& c : std::vector<Case>{
           {"real/inside.txt", root + "/real/inside.txt", true},
           {"in/inside.txt", root + "/real/inside.txt", true},
           {"./in//inside.txt", root + "/real/inside.txt", true},
           {"folder", root + "/folder", true},
           {"out/secret.txt", "Invalid path", false},
           {"out", "Invalid path", false},
           {"file-out", "Invalid path", false},
           {"up/quillory.db", "Invalid path", false},
           {"dangling", "Missing file: dangling", false},
           {"real/missing.png", "Missing file: real/missing.png", false},
           {"plain/x", "Missing file: plain/x", false},
       }) {
    auto r = call("resolve_downloads_path", {{"relativePath", c.rel}});
    if (c.ok) {
      ASSERT_TRUE(r) << c.rel << ": " << r.error();
      EXPECT_EQ(json::parse(*r), c.expected) << c.rel;
    } else {
      ASSERT_FALSE(r) << c.rel << " answered " << *r;
      EXPECT_EQ(r.error(), c.expected) << c.rel;
    }
  }
}

TEST_F(FilesTest, WritingCreatesFoldersReplacesFilesAndReadsBack) {
  // Every byte value from 0 to 255 is written once, so a value changed on its way through the JSON
  // array would show.
  std::vector<int> all;
  for (int i = 0; i < 256; ++i) all.push_back(i);
  EXPECT_EQ(ok_text("write_bytes_to_downloads", write_args("s1/model a/0.bin", all)), "\"s1/model a/0.bin\"");
  const std::string path = (downloads() / "s1/model a/0.bin").string();
  EXPECT_EQ(ok("read_file_bytes", {{"path", path}}), json(all));
  // Four bytes replace 256. Reading back exactly four shows that the old file is replaced as a
  // whole, with no tail of the longer content left.
  EXPECT_EQ(ok_text("write_bytes_to_downloads", write_args("s1/model a/0.bin", {137, 80, 78, 71})), "\"s1/model a/0.bin\"");
  EXPECT_EQ(ok_text("read_file_bytes", {{"path", path}}), "[137,80,78,71]");
  EXPECT_EQ(ok_text("write_bytes_to_downloads", write_args("empty.bin", {})), "\"empty.bin\"");
  EXPECT_EQ(ok_text("read_file_bytes", {{"path", (downloads() / "empty.bin").string()}}), "[]");
  EXPECT_EQ(json::parse(ok_text("resolve_downloads_path", {{"relativePath", "s1/model a/0.bin"}})),
            fs::canonical(path).string());
  EXPECT_TRUE(temp_files().empty());
}

// What a killed write left behind goes; live writes, other files and anything behind a link stay.
TEST_F(FilesTest, StaleTemporaryFilesOfKilledWritesAreSwept) {
  // Not the output folder itself: the start-up sweep of the fixture's setup runs there in the background.
  const fs::path root = data_dir() / "sweep-root";
  const fs::path outside = data_dir() / "outside";
  fs::create_directories(outside);
  fs::create_directories(root / "scenarios/s1/m");
  // Old files are dated two hours back, well past the 15 minutes given to the sweep; the others
  // keep the present time.
  auto file = [](const fs::path& p, bool old) {
    std::ofstream(p) << "x";
    if (old) fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
  };
  struct Case {
    fs::path path;
    bool old;
    bool removed;
  };
  // A file goes only if it has the prefix and is old enough. "live" fails on age, "0.png" on its
  // name, "qy-tmp-not-ours" lacks the leading dot, and the last one can be reached only through a
  // link.
  const std::vector<Case> cases = {
      {root / ".qy-tmp-AbC123", true, true},
      {root / "scenarios/s1/m/.qy-tmp-x1y2z3", true, true},
      {root / "scenarios/s1/m/.qy-tmp-live", false, false},
      {root / "scenarios/s1/m/0.png", true, false},
      {root / "scenarios/s1/qy-tmp-not-ours", true, false},
      {outside / ".qy-tmp-behind-link", true, false},
  };
  for (const auto& c : cases) file(c.path, c.old);
  fs::create_directory_symlink(outside, root / "scenarios/link-out");
  fs::create_symlink(outside / ".qy-tmp-behind-link", root / ".qy-tmp-a-link");

  // The count returned must match the two cases marked as removed.
  EXPECT_EQ(remove_stale_temp_files(root, kPendingWritePrefix, std::chrono::minutes(15)), 2u);
  for (const auto& c : cases) EXPECT_EQ(fs::exists(c.path), !c.removed) << c.path;
  // A link with a temporary file's name stays, even though the file it points to is old.
  EXPECT_TRUE(fs::is_symlink(root / ".qy-tmp-a-link"));
  // A root that does not exist gives a count of 0 and no error, so the sweep can run before the
  // folder has been made.
  EXPECT_EQ(remove_stale_temp_files((data_dir() / "missing").string(), kPendingWritePrefix, std::chrono::minutes(15)), 0u);
}

TEST_F(FilesTest, ReadFileBytesTakesAnyPathAndPassesSystemErrorsOn) {
  // This file lies in the home folder, above the data folder. The read command, unlike the write
  // command, is not confined to the output folder.
  write_file(home_.root() / "outside.bin", "\x01\xff");
  EXPECT_EQ(ok_text("read_file_bytes", {{"path", (home_.root() / "outside.bin").string()}}), "[1,255]");
  // The last path is built with its length, 12: four characters, a NUL and seven more. The
  // system's calls stop at a NUL and would see only /etc, so such a path must be refused rather
  // than passed on.
  for (auto [path, expected] : std::vector<std::pair<std::string, std::string>>{
           {(home_.root() / "missing").string(), "No such file or directory (os error 2)"},
           {home_.root().string(), "Is a directory (os error 21)"},
           {"", "No such file or directory (os error 2)"},
           {(home_.root() / "outside.bin").string() + "/x", "Not a directory (os error 20)"},
           {std::string("/etc\0/passwd", 12), "file name contained an unexpected NUL byte"},
       }) {
    EXPECT_EQ(err("read_file_bytes", {{"path", path}}), expected) << path;
  }
}

TEST_F(FilesTest, InstallIdIsKeptWhileItLooksRightAndReplacedOtherwise) {
  const fs::path file = data_dir() / "install-id";
  auto made = ok("telemetry_install_id").get<std::string>();
  // A UUID written as text has 36 characters: 32 hex digits and 4 hyphens.
  EXPECT_EQ(made.size(), 36u);
  EXPECT_EQ(read_file(file), made);
  // The second call must return the id stored by the first and not make another.
  EXPECT_EQ(ok("telemetry_install_id"), made);

  struct Case {
    std::string content;
    std::optional<std::string> kept;  // the id returned, the file unchanged; none: replaced by a new UUID
  };
  // The length counts after white space is trimmed, a no-break space included, and must be from 8
  // to 128. The cases sit on both sides of each limit: 7 and 8, 128 and 129. Content that is not
  // valid UTF-8 is replaced as well.
  for (const Case& c : std::vector<Case>{
           {"my-install-id\n", "my-install-id"},
           {" \t12345678\u00a0", "12345678"},
           {std::string(128, 'a'), std::string(128, 'a')},
           {"1234567", std::nullopt},
           {std::string(129, 'a'), std::nullopt},
           {"\n\n", std::nullopt},
           {"abcdefgh\xff", std::nullopt},
       }) {
    write_file(file, c.content);
    auto id = ok("telemetry_install_id").get<std::string>();
    if (c.kept) {
      EXPECT_EQ(id, *c.kept);
      // The file keeps its surrounding white space: trimming affects the answer, not what is
      // stored.
      EXPECT_EQ(read_file(file), c.content);
    } else {
      EXPECT_EQ(id.size(), 36u) << c.content;
      EXPECT_EQ(read_file(file), id) << c.content;
    }
  }
  fs::remove(file);
  // A folder under the file's name can be neither read as an id nor replaced by one, so the
  // command has to report the failure instead of returning an id that was not kept.
  fs::create_directories(file);
  EXPECT_EQ(err("telemetry_install_id"), "Failed to persist install-id: Is a directory (os error 21)");
}

// A stand-in for xdg-open on PATH that records its arguments, one per line.
class OpenFolderTest : public StoreTest {
 protected:
  fs::path bin_ = home_.root() / "bin";
  fs::path record_ = home_.root() / "xdg-open.args";
  // Taken when the fixture is built, before SetUp changes PATH, so that TearDown can restore it.
  // The check is needed because building a string from a null pointer is undefined.
  std::string saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
  void SetUp() override {
    fs::create_directories(bin_);
    // The script writes to a second name and then renames it, so the waiting test sees either no
    // record or a complete one. With one line per argument, a path split at its spaces would show
    // as several lines.
    write_file(bin_ / "xdg-open", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$QY_RECORD.tmp\"\n"
                                  "mv \"$QY_RECORD.tmp\" \"$QY_RECORD\"\n");
    fs::permissions(bin_ / "xdg-open", fs::perms::owner_all);
    setenv("QY_RECORD", record_.c_str(), 1);
    setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("QY_RECORD");
  }
  // The command may answer before the started program has run, so this polls for the record, for
  // about 5 seconds at most.
  std::string wait_for_record() {
    for (int i = 0; i < 500 && !fs::exists(record_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return read_file(record_);
  }
};

TEST_F(OpenFolderTest, StartsTheFileManagerWithThePathAsOneArgument) {
  // A data folder whose path would do harm if a shell ever saw it.
  const fs::path odd = home_.root() / "data $(touch pwned); 'x'";
  setenv("XDG_DATA_HOME", odd.c_str(), 1);
  EXPECT_EQ(ok_text("open_data_folder"), "null");
  EXPECT_EQ(wait_for_record(), (odd / "quillory-desktop").string() + "\n");
  // The test does not make this folder itself, so the command has to create it before opening it.
  EXPECT_TRUE(fs::is_directory(odd / "quillory-desktop"));
  // If a shell had expanded the path, the touch in it would have left this file in the working
  // directory or, as checked next, in the home folder.
  EXPECT_FALSE(fs::exists("pwned"));
  EXPECT_FALSE(fs::exists(home_.root() / "pwned"));

  // With no xdg-open to be found, the command must fail with an error that names the program, not
  // answer as if the folder had opened.
  setenv("PATH", "/nonexistent", 1);
  auto failure = err("open_data_folder");
  EXPECT_NE(failure.find("xdg-open"), std::string::npos) << failure;
}

class DownloadTest : public FilesTest {
 protected:
  FakeProvider server_;
};

TEST_F(DownloadTest, SuccessWritesTheBodyAndRefusalsLeaveNoFile) {
  auto reply = [](int status, std::string body) {
    FakeReply r;
    r.status = status;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    r.body = std::move(body);
    return r;
  };
  // The body holds a NUL, so its length is given: 1 + 3 + 1 + 4 = 9 bytes. A body handled as a C
  // string would be cut after the fourth.
  server_.on("GET", "/ok.png", reply(200, std::string("\x89PNG\0data", 9)));
  // 299 and 300 mark the edge of success: the first is stored like any other file, the second is
  // reported as an error.
  server_.on("GET", "/edge", reply(299, "edge"));
  server_.on("GET", "/moved", reply(300, "nope"));
  const std::string base = server_.origin();
  EXPECT_EQ(ok_text("download_url_to_downloads", {{"url", base + "/ok.png?sig=secret"}, {"relativePath", "s/m/0.png"}}),
            "\"s/m/0.png\"");
  EXPECT_EQ(read_file(downloads() / "s/m/0.png"), std::string("\x89PNG\0data", 9));
  EXPECT_EQ(ok_text("download_url_to_downloads", {{"url", base + "/edge"}, {"relativePath", "edge.bin"}}),
            "\"edge.bin\"");

  struct Case {
    std::string url;
    std::string rel;
    std::string expected;
  };
  // The error gives the address without its query and fragment, so the token in the first case
  // does not reach the message. The last three are refused for their scheme, or for having none.
  for (const Case& c : std::vector<Case>{
           {base + "/missing?token=abc#frag", "s/x/404.png", "HTTP 404 Not Found from " + base + "/missing"},
           {base + "/moved", "s/x/300.png", "HTTP 300 Multiple Choices from " + base + "/moved"},
           {"file:///etc/passwd", "s/x/file.png", "Only http and https addresses can be downloaded"},
           {"ftp://127.0.0.1/x", "s/x/ftp.png", "Only http and https addresses can be downloaded"},
           {"127.0.0.1/x", "s/x/bare.png", "Only http and https addresses can be downloaded"},
       }) {
    EXPECT_EQ(err("download_url_to_downloads", {{"url", c.url}, {"relativePath", c.rel}}), c.expected) << c.url;
    EXPECT_FALSE(fs::exists(downloads() / c.rel)) << c.rel;
    // The first case makes s/x, and the later ones find it there. A failed download removes its
    // file but leaves the folders.
    EXPECT_TRUE(fs::is_directory(downloads() / "s/x")) << "the parent folders were made before the request";
  }
  // A whole body that has nowhere to go: the folder stays a folder.
  EXPECT_EQ(err("download_url_to_downloads", {{"url", base + "/ok.png"}, {"relativePath", "s/x/"}}),
            "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(downloads() / "s/x"));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(DownloadTest, PathRefusalsComeBeforeAnyRequest) {
  fs::create_directories(data_dir() / "downloads2");
  fs::create_directories(downloads());
  fs::create_directory_symlink(data_dir() / "downloads2", downloads() / "out");
  for (auto [rel, expected] : std::vector<std::pair<std::string, std::string>>{
           {"../x", "Invalid relative path"}, {"/abs", "Invalid relative path"}, {"out/x", "Invalid destination"}}) {
    EXPECT_EQ(err("download_url_to_downloads", {{"url", server_.origin() + "/x"}, {"relativePath", rel}}), expected);
  }
  // "out/x" can be refused only by looking at the folders on disk, and even that must happen
  // before the server is contacted.
  EXPECT_EQ(server_.request_count(), 0u);
}

// Regular files below `root` (itself followed when it is a link, nothing below it), relative to it.
std::set<std::string> regular_files(const fs::path& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  // Links below the root are neither entered nor counted, so a file that can be reached both
  // through a link and directly is counted once.
  for (auto& e : fs::recursive_directory_iterator(root))
    if (fs::is_regular_file(e.symlink_status())) out.insert(fs::relative(e.path(), root).string());
  return out;
}

// The body is held half-way while a folder of the destination moves out of the data folder (the output
// folder itself, one level up, too) and a link to it or a new folder of the same name takes its place:
// the finished file does not follow the moved folder, and no temporary file stays in either place. A
// move after which the path still leads to the same folder, and a plain nested path, succeed, and
// success means the file is where its path leads.
TEST_F(DownloadTest, ADestinationMovedAwayMidTransferIsRefused) {
  const fs::path away = home_.root() / "away";
  const fs::path out = downloads();
  std::string body;
  // Each chunk is 8 bytes long, so the body has 1600 bytes and the transfer is held at 800.
  for (int i = 0; i < 200; ++i) body += "chunk " + std::to_string(i % 10) + "\n";
  enum class Left { nothing, link, folder };
  struct Case {
    std::string rel;
    std::string moved;  // below the data folder; empty: nothing moves
    fs::path to;
    Left left;
    const char* error;  // nullptr: success
  };
  // What matters is where the path leads afterwards, not whether the folder moved. With "box"
  // moved to "kept" and a link left behind, the path still reaches the same folder and the
  // download succeeds; with a new folder left in its place, the same move is refused.
  for (const Case& c : std::vector<Case>{
           {"box/x.bin", "downloads/box", away / "box", Left::link, "Invalid destination"},
           {"box/x.bin", "downloads/box", away / "box", Left::folder, "Invalid destination"},
           {"box/deep/x.bin", "downloads/box", away / "box", Left::link, "Invalid destination"},
           {"box/x.bin", "downloads/box", out / "kept", Left::folder, "Invalid destination"},
           {"box/x.bin", "downloads", away / "downloads", Left::link, "Invalid destination"},
           {"box/x.bin", "downloads", away / "downloads", Left::folder, "Invalid destination"},
           {"x.bin", "downloads", away / "downloads", Left::link, "Invalid destination"},
           {"box/x.bin", "downloads/box", out / "kept", Left::link, nullptr},
           {"new/deeper/x.bin", "", {}, Left::nothing, nullptr},
       }) {
    SCOPED_TRACE(c.rel + ", " + (c.moved.empty() ? "nothing" : c.moved) + " moved to " + c.to.string() +
                 (c.left == Left::link ? ", a link left" : c.left == Left::folder ? ", a folder left" : ""));
    // After a case that left a link here, this removes only the link. The moved folder behind it
    // goes with the next line, so both are needed for a clean start.
    fs::remove_all(out);
    fs::remove_all(away);
    fs::create_directories(out / "box/deep");
    fs::create_directories(away);
    // Each case gets its own flag, shared with the reply, so one that an earlier case has set
    // cannot release this transfer.
    auto release = std::make_shared<std::atomic<bool>>(false);
    FakeReply held;
    held.headers = {{"Content-Type", "application/octet-stream"}};
    held.body = body;
    held.stall_after = body.size() / 2;
    held.resume_when = release;
    server_.on("GET", "/held", held);

    std::atomic<bool> half_way{false};
    // Waits until a temporary file holds exactly half the body, which shows that the transfer has
    // begun in the old place, and only then moves the folder. The wait ends after 2000 steps of 5
    // ms, about 10 seconds.
    std::thread mover([&] {
      for (int i = 0; i < 2000 && !half_way; ++i) {
        for (const auto& f : temp_files()) {
          // A file may vanish between being listed and being measured. With the error code the
          // call does not throw, and the size it then returns does not equal half the body.
          std::error_code ec;
          if (fs::file_size(f, ec) == body.size() / 2) half_way = true;
        }
        if (!half_way) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      if (!c.moved.empty()) {
        const fs::path from = data_dir() / c.moved;
        fs::rename(from, c.to);
        if (c.left == Left::link) {
          fs::create_directory_symlink(c.to, from);
        } else {
          fs::create_directory(from);
        }
      }
      *release = true;
    });
    auto r =
        call("download_url_to_downloads", {{"url", server_.origin() + "/held"}, {"relativePath", c.rel}});
    // The thread uses variables of this round by reference, so it must end before they are checked
    // and go out of scope.
    mover.join();
    EXPECT_TRUE(half_way) << "the temporary file never held half the body";
    // The answer, or the error text.
    const std::string answer = r ? *r : r.error();
    if (c.error) {
      EXPECT_EQ(answer, c.error);
      // If the output folder is now a link, the walk starts at its target, so this also looks into
      // the place the folder was moved to.
      EXPECT_EQ(regular_files(out), std::set<std::string>{});
    } else {
      EXPECT_EQ(answer, json(c.rel).dump());
      EXPECT_EQ(read_file(out / c.rel), body);
      // Exactly one file means that no temporary file is left beside it. When "box" is a link to
      // "kept", the file is counted only under "kept".
      EXPECT_EQ(regular_files(out).size(), 1u);
    }
    EXPECT_EQ(regular_files(away), std::set<std::string>{})
        << "nothing lands outside, no temporary file stays";
  }
}

// An error status is answered as soon as its head is in: the body, which may trickle or never end, is not
// waited for, and nothing is left in the output folder.
TEST_F(DownloadTest, ErrorStatusAnswersAtItsHeadWithoutWaitingForTheBody) {
  auto gate = std::make_shared<std::atomic<bool>>(false);
  // Sends 100 of the 5000 body bytes and then stops. The rest follows after the given number of
  // milliseconds or, where that is -1, not before the gate opens.
  auto error_reply = [](int status, int resume_after_ms, std::shared_ptr<std::atomic<bool>> when) {
    FakeReply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/html"}};
    r.body = std::string(5000, 'e');
    r.stall_after = 100;
    r.resume_after_ms = resume_after_ms;
    r.resume_when = std::move(when);
    return r;
  };
  server_.on("GET", "/slow-404", error_reply(404, 4000, nullptr));
  server_.on("GET", "/endless-500", error_reply(500, -1, gate));
  // The error for this case names /moved, the address asked for, although the 404 comes from the
  // address it redirects to.
  server_.on("GET", "/moved", FakeReply::redirect(302, "/slow-404"));
  // 599 has no standard reason phrase, so the message must carry a placeholder in its place.
  server_.on("GET", "/odd", error_reply(599, -1, gate));
  const std::string base = server_.origin();
  const struct {
    const char* path;
    const char* rel;
    std::string expected;
  } cases[] = {
      {"/slow-404", "a/slow.bin", "HTTP 404 Not Found from " + base + "/slow-404"},
      {"/endless-500", "a/endless.bin", "HTTP 500 Internal Server Error from " + base + "/endless-500"},
      {"/moved", "a/moved.bin", "HTTP 404 Not Found from " + base + "/moved"},
      {"/odd", "odd.bin", "HTTP 599 <unknown status code> from " + base + "/odd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto start = std::chrono::steady_clock::now();
    // The 8 seconds allowed are more than the 4 the slow body takes, so a call that waited for
    // that body could still answer and would be caught by the two-second limit below.
    auto r = invoker_.call("download_url_to_downloads", {{"url", base + c.path}, {"relativePath", c.rel}},
                           std::chrono::seconds(8));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << "answered " << *r;
    EXPECT_EQ(r.error(), c.expected);
    EXPECT_LT(took, std::chrono::seconds(2)) << "the body takes 4 s or never ends";
    EXPECT_FALSE(fs::exists(downloads() / c.rel));
    EXPECT_TRUE(temp_files().empty());
  }
  // The gate is opened only after every case has been answered, so the replies still held can run
  // to their end.
  gate->store(true);
}

// A redirect's body is never read: one that trickles or never ends does not hold the download, which
// lands whole; a redirect without a Location answers "HTTP 302 Found" at its head.
TEST_F(DownloadTest, ARedirectsBodyNeverHoldsTheDownload) {
  const GateOpenAtEnd held;
  // Turns a redirect into one whose body stops after 100 of 5000 bytes. The test does not open the
  // gate between the cases, so the body stays unfinished through all of them.
  auto endless = [&](FakeReply r) {
    r.headers.emplace_back("Content-Type", "text/html");
    r.body = std::string(5000, 'r');
    r.stall_after = 100;
    r.resume_when = held.gate;
    return r;
  };
  FakeReply file;
  file.headers = {{"Content-Type", "application/octet-stream"}};
  file.body = "the file";
  server_.on("GET", "/moved", endless(FakeReply::redirect(302, "/file")));
  // Two held redirects in a row, 307 and then 302, so the first body left unread must not block
  // the second request either.
  server_.on("GET", "/moved-twice", endless(FakeReply::redirect(307, "/moved")));
  server_.on("GET", "/nowhere", endless(FakeReply::json("", 302)));
  server_.on("GET", "/file", file);
  const std::string base = server_.origin();
  const struct {
    const char* path;
    const char* rel;
    const char* error;  // nullptr: the file lands
  } cases[] = {
      {"/moved", "r/moved.bin", nullptr},
      {"/moved-twice", "r/twice.bin", nullptr},
      {"/nowhere", "r/nowhere.bin", "HTTP 302 Found from "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Generous: a redirect body that were read would hold the call until the client's own limit.
    auto r = invoker_.call("download_url_to_downloads", {{"url", base + c.path}, {"relativePath", c.rel}},
                           std::chrono::seconds(60));
    if (c.error) {
      ASSERT_FALSE(r) << "answered " << *r;
      // Without a Location there is nowhere to go on to, so the 302 itself becomes the error,
      // again with the address that was asked for.
      EXPECT_EQ(r.error(), c.error + base + c.path);
      EXPECT_FALSE(fs::exists(downloads() / c.rel));
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_EQ(*r, json(c.rel).dump());
      EXPECT_EQ(read_file(downloads() / c.rel), "the file");
    }
    EXPECT_TRUE(temp_files().empty());
  }
}

// The wording comes from the HTTP client, so the test asks only that there is an error text and
// that no file is left under the requested name.
TEST_F(DownloadTest, UnreachableServerGivesTheClientsErrorText) {
  auto e = err("download_url_to_downloads", {{"url", "http://127.0.0.1:1/gone"}, {"relativePath", "dead.bin"}});
  EXPECT_FALSE(e.empty());
  EXPECT_FALSE(fs::exists(downloads() / "dead.bin"));
}

}  // namespace
}  // namespace qy::test
