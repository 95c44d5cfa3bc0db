// open_auth_in_browser with a stand-in xdg-open on PATH that writes down its arguments.
#include <fstream>
#include <sstream>

#include "account/account_env.h"

namespace qy::test {
namespace {

// Puts a recording script named xdg-open in a directory that comes first on PATH, so it is found
// before a real one. The old PATH stays behind it for the tools that scripts call.
class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string before setenv below, which may invalidate the pointer getenv returned.
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The shell's printf repeats its format for each argument, so a start with one address appends
    // "1" and then the address. Appending keeps earlier starts in the log.
    write_opener("printf '%s\\n' \"$#\" \"$@\" >> \"" + log().string() +
                 "\"\nexit ${QY_FAKE_OPENER_EXIT:-0}\n");
    setenv("PATH", (dir_.root().string() + ":" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole test process, so both variables are put back for the
    // next test.
    setenv("PATH", saved_path_.c_str(), 1);
    unsetenv("QY_FAKE_OPENER_EXIT");
  }

  void write_opener(const std::string& script) {
    const auto path = dir_.root() / "xdg-open";
    // The temporary stream closes at the end of this statement, so the script is complete before
    // it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << script;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::filesystem::path log() const { return dir_.root() / "opened.log"; }
  // The argument count and the arguments of each start, one per line.
  std::string opened() const {
    // If the opener never ran there is no log; the read then yields an empty string.
    std::ifstream in(log());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  Result<JsonText> open(const std::string& url) {
    return shared_invoker().call("open_auth_in_browser", {{"url", url}}, std::chrono::seconds(20));
  }

  TempHome dir_;
  std::string saved_path_;
};

TEST_F(BrowserTest, WebAddressesGoToTheOpenerAsOneArgument) {
  // Had a shell expanded this address, "touch pwned" would have left a file in the working
  // directory, which the last check looks for.
  const std::string tricky = "https://app.example/login?next=/a&b=1#x $(touch pwned) `id`;|";
  for (const std::string& url :
       {std::string("https://app.example/login?s=1"), std::string("HTTP://EXAMPLE.TEST"), tricky}) {
    EXPECT_EQ(shown(open(url)), "ok null") << url;
  }
  EXPECT_EQ(opened(), "1\nhttps://app.example/login?s=1\n1\nHTTP://EXAMPLE.TEST\n1\n" + tricky + "\n");
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(BrowserTest, OtherAddressesAreRefusedWithoutStartingAnything) {
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "mailto:a@b.test", " https://x.test",
                          "", "--help", "/usr/bin/xterm", "httpx://x.test"}) {
    EXPECT_EQ(shown(open(url)), "error Failed to open browser: only http and https addresses can be opened")
        << url;
  }
  EXPECT_EQ(opened(), "");
}

TEST_F(BrowserTest, OpenerFailureIsReported) {
  setenv("QY_FAKE_OPENER_EXIT", "4", 1);
  EXPECT_EQ(shown(open("https://x.test")),
            "error Failed to open browser: xdg-open: the action failed (exit status 4)");
  setenv("QY_FAKE_OPENER_EXIT", "3", 1);
  EXPECT_EQ(shown(open("https://x.test")),
            "error Failed to open browser: xdg-open: a required tool could not be found (exit status 3)");
}

TEST_F(BrowserTest, MissingOpenerIsReported) {
  // Replaces PATH entirely, so an xdg-open installed on the machine cannot be found either.
  setenv("PATH", (dir_.root() / "empty").c_str(), 1);
  expect_answer("error Failed to open browser: *", open("https://x.test"), "no xdg-open");
}

TEST_F(BrowserTest, OpenerThatKeepsRunningCountsAsTaken) {
  // Without a desktop environment xdg-open may run the browser in the foreground.
  write_opener("sleep 5\n");
  EXPECT_EQ(shown(open("https://x.test")), "ok null");
}

}  // namespace
}  // namespace qy::test
