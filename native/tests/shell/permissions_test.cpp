/*
 * Pins which shell commands a page may call and which addresses the opener may open. A command
 * name has the form plugin:group|command. It is allowed only if the list holds exactly that name
 * and the call comes from local content in the window main; each condition is tested alone as
 * well. Changing the list of commands means changing the counts here too.
 */
#include "shell/core/permissions.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace qy::shell;

TEST(Permissions, ListHas108NamesInTheirGroups) {
  auto names = permitted_shell_commands();
  EXPECT_EQ(names.size(), 108u);
  std::map<std::string, int> groups;
  // The set drops duplicates, so equal sizes prove that no name is listed twice; the count of 108
  // alone would not show it.
  std::set<std::string_view> unique(names.begin(), names.end());
  EXPECT_EQ(unique.size(), names.size());
  for (auto n : names) {
    ASSERT_TRUE(n.starts_with("plugin:")) << n;
    auto bar = n.find('|');
    ASSERT_NE(bar, std::string_view::npos) << n;
    // 7 is the length of "plugin:". In "plugin:app|version" the bar is at 10, so the 3 characters
    // from 7 on give "app".
    groups[std::string(n.substr(7, bar - 7))]++;
  }
  const std::map<std::string, int> expected = {
      {"app", 7},    {"event", 4},   {"window", 30}, {"webview", 4},     {"menu", 22},
      {"tray", 11},  {"image", 5},   {"path", 8},    {"resources", 1},   {"dialog", 5},
      {"opener", 2}, {"process", 2}, {"updater", 4}, {"window-state", 3}};
  // Comparing whole maps also catches a group that is missing or new, even when the total is still
  // 108.
  EXPECT_EQ(groups, expected);
}

TEST(Permissions, Table) {
  struct Case {
    const char* name;
    bool allowed;
  };
  const Case cases[] = {
      {"plugin:app|version", true},
      {"plugin:window|minimize", true},
      {"plugin:window|toggle_maximize", true},
      {"plugin:window|start_dragging", true},
      {"plugin:window|close", true},
      {"plugin:dialog|open", true},
      {"plugin:opener|open_url", true},
      {"plugin:process|restart", true},
      {"plugin:updater|download_and_install", true},
      {"plugin:window-state|filename", true},
      // what changes size, position, visibility or decorations, or makes and destroys windows
      {"plugin:window|hide", false},
      {"plugin:window|show", false},
      {"plugin:window|destroy", false},
      {"plugin:window|set_size", false},
      {"plugin:window|set_position", false},
      {"plugin:window|set_title", false},
      {"plugin:window|set_decorations", false},
      {"plugin:webview|create_webview_window", false},
      {"plugin:fs|read_file", false},
      {"plugin:shell|execute", false},
      {"plugin:window|Minimize", false},
      {"plugin:window|minimize ", false},
      {"plugin:window|", false},
      {"plugin:", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_permitted_shell_command(c.name), c.allowed);
    // With the window and the content both right, the name alone decides, so the two functions
    // must agree.
    EXPECT_EQ(shell_command_allowed(c.name, {"main", true}), c.allowed);
  }
}

TEST(Permissions, OnlyWindowMainAndLocalContent) {
  EXPECT_TRUE(shell_command_allowed("plugin:window|minimize", {"main", true}));
  EXPECT_FALSE(shell_command_allowed("plugin:window|minimize", {"other", true}));
  EXPECT_FALSE(shell_command_allowed("plugin:window|minimize", {"main", false}));
}

TEST(Permissions, ShellNamespace) {
  // The namespace is wider than the permission: hide belongs to the shell and is still refused,
  // with the text checked below.
  EXPECT_TRUE(is_shell_command_name("plugin:window|hide"));
  EXPECT_FALSE(is_shell_command_name("providers_list"));
  EXPECT_FALSE(is_shell_command_name(" plugin:window|hide"));
  EXPECT_EQ(shell_command_refused_text("plugin:window|hide"), "Command plugin:window|hide not allowed");
}

TEST(Permissions, OpenerScope) {
  struct Case {
    const char* url;
    bool in_scope;
  };
  // The scheme is compared as written, from the first character: upper case, a leading blank or a
  // longer scheme such as httpsx puts an address out of scope.
  const Case cases[] = {
      {"https://example.com/a?b", true},
      {"http://127.0.0.1:8080/", true},
      {"mailto:a@b.c", true},
      {"tel:+123", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"qyfile://localhost/x", false},
      {"ftp://x", false},
      {"HTTPS://x", false},
      {" https://x", false},
      {"", false},
      {"httpsx://x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(opener_url_in_scope(c.url), c.in_scope);
  }
}
