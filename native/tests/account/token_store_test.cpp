// The account-token commands against the real Secret Service (gnome-keyring under the test environment's
// private bus), and in a child process without any session bus.
#include "account/token_store.h"

#include <glib.h>
#include <libsecret/secret.h>

#include <fstream>
#include <future>
#include <sstream>

#include "account/account_env.h"

// POSIX leaves the declaration of this variable to the program; the last test copies the
// environment from it to build the one of its child process.
extern char** environ;

namespace qy::test {
namespace {

Result<JsonText> tokens(const std::string& command, const json& args = json::object()) {
  return shared_invoker().call(command, args, std::chrono::seconds(30));
}

json save_args(const std::string& access, const std::string& refresh) {
  return {{"accessToken", access}, {"refreshToken", refresh}};
}

// Items found by these attributes (no schema name is matched).
size_t items_with(std::initializer_list<std::pair<const char*, const char*>> attributes) {
  // The table is created without free functions, so it only borrows the strings; they have to live
  // until the table is released after the search.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  for (const auto& [k, v] : attributes)
    g_hash_table_insert(attrs, const_cast<char*>(k), const_cast<char*>(v));
  GError* error = nullptr;
  // With a null schema the attributes alone decide, so a caller that wants one schema passes it as
  // `xdg:schema`. SECRET_SEARCH_ALL returns every match instead of the first.
  GList* found = secret_password_searchv_sync(nullptr, attrs, SECRET_SEARCH_ALL, nullptr, &error);
  g_hash_table_unref(attrs);
  // A failed search yields a null list, which counts as 0. Without this check, a test that expects
  // no items would pass on an error.
  EXPECT_EQ(error, nullptr) << (error ? error->message : "");
  g_clear_error(&error);
  const size_t n = g_list_length(found);
  g_list_free_full(found, g_object_unref);
  return n;
}

class TokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
      GTEST_SKIP() << "needs a session bus with a Secret Service: run under scripts/with-test-env.sh";
    // Starts from an empty store, so tokens left by an earlier run cannot change the first load.
    ASSERT_EQ(shown(tokens("account_tokens_clear")), "ok null");
  }
  void TearDown() override {
    // googletest calls TearDown even after a skip in SetUp, so the bus has to be checked again
    // here.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) tokens("account_tokens_clear");
  }
};

TEST_F(TokenStoreTest, SaveLoadAndClear) {
  // The order matters, as each load shows what the steps before it left. Saving `acc-2` with an
  // empty refresh token drops `ref-1`, and " \t" counts as blank too, yet " acc 4 " keeps its
  // blanks. The explicit length 8 carries the embedded NUL: four single bytes, two for ü, the NUL
  // and z. With both tokens gone, load answers null, not an object of two nulls.
  struct Step {
    const char* command;
    json args;
    const char* answer;
  } steps[] = {
      {"account_tokens_load", json::object(), "ok null"},
      {"account_tokens_save", save_args("acc-1", "ref-1"), "ok null"},
      {"account_tokens_load", json::object(), R"(ok {"accessToken":"acc-1","refreshToken":"ref-1"})"},
      {"account_tokens_save", save_args("acc-2", ""), "ok null"},  // a blank token removes its item
      {"account_tokens_load", json::object(), R"(ok {"accessToken":"acc-2","refreshToken":null})"},
      {"account_tokens_save", save_args(" \t", "ref-3"), "ok null"},
      {"account_tokens_load", json::object(), R"(ok {"accessToken":null,"refreshToken":"ref-3"})"},
      {"account_tokens_save", save_args(" acc 4 ", std::string("r\"\\\n\u00fc\0z", 8)), "ok null"},
      {"account_tokens_load", json::object(),
       R"(ok {"accessToken":" acc 4 ","refreshToken":"r\"\\\nü\u0000z"})"},
      {"account_tokens_clear", json::object(), "ok null"},
      {"account_tokens_load", json::object(), "ok null"},
      {"account_tokens_clear", json::object(), "ok null"},
  };
  for (const auto& s : steps)
    EXPECT_EQ(shown(tokens(s.command, s.args)), s.answer) << s.command << " " << s.args.dump();
}

TEST_F(TokenStoreTest, ItemsLiveUnderTheirOwnSchemaOnly) {
  ASSERT_EQ(shown(tokens("account_tokens_save", save_args("acc-1", "ref-1"))), "ok null");
  // If a save added items instead of replacing them, this second one would bring the total to 4.
  ASSERT_EQ(shown(tokens("account_tokens_save", save_args("acc-2", "ref-2"))), "ok null");
  // One item per kind, replaced in place.
  EXPECT_EQ(items_with({{"xdg:schema", account::kTokenSchemaName}}), 2u);
  EXPECT_EQ(items_with({{"xdg:schema", account::kTokenSchemaName}, {"kind", "access"}}), 1u);
  EXPECT_EQ(items_with({{"xdg:schema", account::kTokenSchemaName}, {"kind", "refresh"}}), 1u);
  // The API-key migration of the data store searches by service and clears what it finds.
  EXPECT_EQ(items_with({{"service", "quillory-desktop"}}), 0u);
}

// Runs in the child process started below; disabled so that it never runs on its own.
TEST(TokenStoreChild, DISABLED_WithoutSessionBus) {
  const char* out = std::getenv("QY_TOKEN_CHILD_OUT");
  ASSERT_NE(out, nullptr);
  // Turns a callback command into a blocking one. The callback refers to the local promise, which
  // stays alive because `get` waits for the answer.
  auto run = [](auto body) {
    std::promise<Result<JsonText>> answer;
    body([&](Result<JsonText> r) { answer.set_value(std::move(r)); });
    return shown(answer.get_future().get());
  };
  // One answer per line, in the order load, save, clear; the parent reads them back in the same
  // order.
  std::ofstream file(out);
  file << run([](Reply r) { account_tokens_load(std::move(r)); }) << "\n";
  file << run([](Reply r) { account_tokens_save("SECRET-ACCESS", "SECRET-REFRESH", std::move(r)); }) << "\n";
  file << run([](Reply r) { account_tokens_clear(std::move(r)); }) << "\n";
}

TEST(TokenStore, WithoutSessionBusLoadsNothingAndSaveFailsPlainly) {
  TempHome home;
  const auto runtime_dir = home.root() / "run";
  std::filesystem::create_directories(runtime_dir);
  const auto out = home.root() / "answers.txt";

  std::vector<std::string> env;
  // Copies the environment without the variables that lead to a session bus: its address, the
  // displays, and the runtime directory, where a socket named `bus` is the usual fallback. The new
  // runtime directory is empty.
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    if (name == "DBUS_SESSION_BUS_ADDRESS" || name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
        name == "XDG_RUNTIME_DIR")
      continue;
    env.push_back(var);
  }
  env.push_back("XDG_RUNTIME_DIR=" + runtime_dir.string());
  env.push_back("QY_TOKEN_CHILD_OUT=" + out.string());
  std::vector<char*> envp;
  // These pointers lead into the strings of `env`, which must not change from here until the child
  // has ended.
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);

  std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=TokenStoreChild.DISABLED_WithoutSessionBus";
  // A filter that names a disabled test does not run it; this flag is needed as well.
  std::string disabled = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe.data(), filter.data(), disabled.data(), nullptr};
  gchar* child_out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, envp.data(), G_SPAWN_DEFAULT, nullptr, nullptr, &child_out, nullptr,
                           &status, &error))
      << (error ? error->message : "");
  // Fails on a nonzero exit code or a signal, so a failed assertion in the child also fails this
  // test.
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << child_out;
  g_free(child_out);

  std::ifstream in(out);
  std::string load, save, clear;
  std::getline(in, load);
  std::getline(in, save);
  std::getline(in, clear);
  EXPECT_EQ(load, "ok null");
  const std::string save_prefix = "error Could not save the account tokens in the Secret Service: ";
  // Only the fixed beginning is compared, because the reason after it comes from the system; the
  // size check below makes sure that there is one.
  EXPECT_EQ(save.substr(0, save_prefix.size()), save_prefix) << save;
  EXPECT_GT(save.size(), save_prefix.size()) << "the reason is missing";
  const std::string clear_prefix = "error Could not clear the account tokens from the Secret Service: ";
  EXPECT_EQ(clear.substr(0, clear_prefix.size()), clear_prefix) << clear;
  EXPECT_EQ(save.find("SECRET"), std::string::npos) << save;
}

}  // namespace
}  // namespace qy::test
