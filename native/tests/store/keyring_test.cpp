// The one-time move of API keys from the credential store into the database: its failure paths with a
// fake store, and the real Secret Service (gnome-keyring under the test D-Bus session).
#include <cstdlib>

#include <libsecret/secret.h>

#include "app/setup.h"
#include "store/keys.h"
#include "store/schema.h"
#include "store_test.h"
#include "util/text.h"

namespace qy::test {
namespace {

// Runs the key migration against a SQLite file in a temporary home, first with a fake credential
// store that can refuse chosen reads and deletes, then through open_database with the real Secret
// Service. The fixture tests set up the providers table, call migrate_keyring_api_keys, and
// compare the rows, the fake's record of reads and deletes, and the marker file. The marker
// carries state between calls: once it exists, a later call does not read the store.
class KeyringMigration : public ::testing::Test {
 protected:
  // Declaration order matters: dir_ and marker_ are built from home_, and conn_ is destroyed
  // before the home that holds its database file.
  TempHome home_;
  std::string dir_ = home_.data_dir().string();
  fs::path marker_ = home_.data_dir() / ".keyring_migrated";
  Connection conn_;

  void SetUp() override {
    fs::create_directories(dir_);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((home_.data_dir() / "quillory.db").c_str(), &db), SQLITE_OK);
    conn_ = Connection(db);
    run_sql(db,
            "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, provider_kind TEXT NOT NULL, "
            "created_at TEXT NOT NULL, updated_at TEXT NOT NULL, api_key_encrypted TEXT)");
  }
  // stored_key_sql is pasted in as SQL, not bound, so text needs its own quotes: "'  '" stores two
  // blanks, while the default stores a real NULL.
  void provider(const std::string& id, const std::string& stored_key_sql = "NULL") {
    run_sql(conn_.get(), "INSERT INTO providers VALUES ('" + id + "', 'n', 'openai', 'c', 'u', " + stored_key_sql + ")");
  }
  // A NULL column comes back as the text NULL and a missing row as an empty string, so a test can
  // tell the two apart.
  std::string stored(const std::string& id) {
    auto v = query_column(conn_.get(), "SELECT IFNULL(api_key_encrypted, 'NULL') FROM providers WHERE id = '" + id + "'");
    return v.empty() ? "" : v[0];
  }
  std::string decrypted(const std::string& id) {
    auto k = decrypt_api_key(stored(id), dir_);
    return k ? *k : "error: " + k.error();
  }
};

TEST_F(KeyringMigration, MovesEachUsableSecretAndSkipsTheRest) {
  provider("has-key", "'enc:gcm1:already'");
  provider("gets-key");
  provider("blank-entry");
  provider("no-entry");
  provider("read-fails");
  provider("delete-fails");
  // A stored value of only blanks counts as no key, so this row is filled from the store, unlike
  // has-key.
  provider("empty-stored", "'  '");
  FakeCredentialStore store;
  store.secrets = {{"has-key", "sk-old"},
                   {"gets-key", "  sk-new  "},
                   {"blank-entry", " \t "},
                   {"delete-fails", "sk-d"},
                   {"empty-stored", "sk-e"}};
  store.failing_reads = {"read-fails"};
  store.failing_deletes = {"delete-fails"};

  migrate_keyring_api_keys(conn_.get(), dir_, store);

  // One read for each of the seven rows, including has-key, whose column is already filled, and
  // read-fails.
  EXPECT_EQ(store.reads.size(), 7u);
  EXPECT_EQ(stored("has-key"), "enc:gcm1:already");
  EXPECT_EQ(decrypted("gets-key"), "  sk-new  ") << "the secret is stored as read, blanks kept";
  EXPECT_EQ(stored("blank-entry"), "NULL");
  EXPECT_EQ(stored("no-entry"), "NULL");
  EXPECT_EQ(stored("read-fails"), "NULL");
  // The row is updated before the delete is tried, so a failed delete does not lose the key.
  EXPECT_EQ(decrypted("delete-fails"), "sk-d");
  EXPECT_EQ(decrypted("empty-stored"), "sk-e");
  // Entries are deleted once their update ran, whether or not it changed the row; a blank one stays.
  std::sort(store.deletes.begin(), store.deletes.end());
  // The fake records the attempt for delete-fails too. Blank-entry, no-entry and read-fails are
  // absent because they had no usable secret to move.
  EXPECT_EQ(store.deletes, (std::vector<std::string>{"delete-fails", "empty-stored", "gets-key", "has-key"}));
  EXPECT_EQ(store.secrets.count("blank-entry"), 1u);
  EXPECT_EQ(read_file(marker_), "1");

  // Once the marker exists nothing is read again.
  FakeCredentialStore later;
  // The no-entry row is still NULL and would take this secret, so only the marker can keep it out.
  later.secrets = {{"no-entry", "sk-late"}};
  migrate_keyring_api_keys(conn_.get(), dir_, later);
  EXPECT_TRUE(later.reads.empty());
  EXPECT_EQ(stored("no-entry"), "NULL");
}

TEST_F(KeyringMigration, EmptyTableReadsNothingAndWritesTheMarker) {
  FakeCredentialStore store;
  migrate_keyring_api_keys(conn_.get(), dir_, store);
  EXPECT_TRUE(store.reads.empty());
  EXPECT_EQ(read_file(marker_), "1");
  // With nothing to encrypt, no master key file is created.
  EXPECT_FALSE(fs::exists(home_.data_dir() / ".qy_master_key"));
}

TEST_F(KeyringMigration, FailedUpdateOrEncryptionKeepsTheEntry) {
  provider("refused");
  provider("fine");
  // The trigger aborts the update for one row only, which shows that the pass goes on to the other
  // provider after a failure.
  run_sql(conn_.get(),
          "CREATE TRIGGER refuse BEFORE UPDATE ON providers WHEN NEW.id = 'refused' BEGIN SELECT RAISE(ABORT, 'no'); END");
  FakeCredentialStore store;
  store.secrets = {{"refused", "sk-r"}, {"fine", "sk-f"}};
  migrate_keyring_api_keys(conn_.get(), dir_, store);
  EXPECT_EQ(store.deletes, std::vector<std::string>{"fine"});
  EXPECT_EQ(stored("refused"), "NULL");
  // A refused row does not hold back the marker, so its entry stays in the store and later calls
  // do not retry it.
  EXPECT_EQ(read_file(marker_), "1");

  // A master key file that cannot be used: nothing is encrypted, nothing deleted, the marker is written.
  fs::remove(marker_);
  write_file(home_.data_dir() / ".qy_master_key", std::string(31, 'k'));
  provider("no-master");
  FakeCredentialStore second;
  second.secrets = {{"no-master", "sk-m"}};
  migrate_keyring_api_keys(conn_.get(), dir_, second);
  EXPECT_TRUE(second.deletes.empty());
  EXPECT_EQ(stored("no-master"), "NULL");
  EXPECT_EQ(read_file(marker_), "1");
}

TEST_F(KeyringMigration, UnreadableTableLeavesNoMarkerSoTheNextStartTriesAgain) {
  // A missing table makes the provider query fail, which is treated differently from an empty
  // table, where the marker is written.
  run_sql(conn_.get(), "DROP TABLE providers");
  FakeCredentialStore store;
  migrate_keyring_api_keys(conn_.get(), dir_, store);
  EXPECT_FALSE(fs::exists(marker_));
}

// The real Secret Service. CI runs every test inside scripts/with-test-env.sh, which starts it.
const SecretSchema* test_schema() {
  // Static because the function returns its address. DONT_MATCH_NAME makes lookups go by the
  // service and username attributes alone, whatever schema name an entry was saved under.
  static const SecretSchema schema = {
      "org.freedesktop.Secret.Generic",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

bool store_entry(const std::string& user, const std::string& secret) {
  GError* error = nullptr;
  bool ok = secret_password_store_sync(test_schema(), SECRET_COLLECTION_DEFAULT, "quillory test", secret.c_str(),
                                       nullptr, &error, "service", "quillory-desktop", "username", user.c_str(),
                                       nullptr);
  if (error) {
    ADD_FAILURE() << "Secret Service: " << error->message;
    g_error_free(error);
  }
  return ok;
}

// No error pointer is passed, so a failed lookup gives nullopt just like a missing entry.
std::optional<std::string> lookup_entry(const std::string& user) {
  gchar* s = secret_password_lookup_sync(test_schema(), nullptr, nullptr, "service", "quillory-desktop", "username",
                                         user.c_str(), nullptr);
  if (!s) return std::nullopt;
  std::string out(s);
  secret_password_free(s);
  return out;
}

TEST(SecretServiceMigration, OpenMovesKeysOutOfGnomeKeyring) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the D-Bus session of scripts/with-test-env.sh";
  TempHome home;
  // Ids of this run only, so parallel runs sharing the keyring never meet.
  const std::string run = new_uuid_v4();
  const std::string moved = "moved-" + run, blank = "blank-" + run, kept = "kept-" + run;
  ASSERT_TRUE(store_entry(moved, "sk-from-keyring"));
  ASSERT_TRUE(store_entry(blank, "   "));
  // This id gets no row in providers, so the migration has no reason to look it up.
  ASSERT_TRUE(store_entry(kept, "sk-ignored"));

  const fs::path file = home.data_dir() / "quillory.db";
  fs::create_directories(home.data_dir());
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  // Unlike the fixture's table, this one has no api_key_encrypted column, so the test also covers
  // opening a database that has no place for a key yet.
  run_sql(raw,
          "CREATE TABLE providers (id TEXT PRIMARY KEY, name TEXT NOT NULL, created_at TEXT NOT NULL, "
          "updated_at TEXT NOT NULL);"
          "INSERT INTO providers VALUES ('" + moved + "', 'a', 'c', 'u');"
          "INSERT INTO providers VALUES ('" + blank + "', 'b', 'c', 'u');");
  // Closed first so that open_database works on the file without a second connection beside it.
  sqlite3_close(raw);

  auto conn = open_database(file.string());
  ASSERT_TRUE(conn) << conn.error();
  auto key = load_provider_api_key(conn->get(), moved);
  // The outer layer holds a load error and the inner one is empty when there is no key, hence the
  // two checks here and the double dereference below.
  ASSERT_TRUE(key && key->has_value()) << (key ? "no key" : key.error());
  EXPECT_EQ(**key, "sk-from-keyring");
  EXPECT_FALSE(lookup_entry(moved)) << "the migrated entry is deleted";
  EXPECT_EQ(lookup_entry(blank), "   ") << "a blank entry stays";
  EXPECT_EQ(lookup_entry(kept), "sk-ignored") << "entries of unknown providers are not touched";
  EXPECT_EQ(read_file(home.data_dir() / ".keyring_migrated"), "1");
  // The key is not in the clear anywhere in the data folder.
  for (auto& e : fs::recursive_directory_iterator(home.data_dir())) {
    // The connection is still open, so journal or WAL files present beside the database are
    // searched as well.
    if (e.is_regular_file()) {
      EXPECT_EQ(read_file(e.path()).find("sk-from-keyring"), std::string::npos) << e.path();
    }
  }

  // The moved id is left out because the migration already deleted its entry.
  for (const auto& user : {blank, kept}) {
    secret_password_clear_sync(test_schema(), nullptr, nullptr, "service", "quillory-desktop", "username",
                               user.c_str(), nullptr);
  }
}

}  // namespace
}  // namespace qy::test
