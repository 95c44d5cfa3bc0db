// API-key encryption, the strict Base64 codec and the master key file.
#include <sys/stat.h>

#include <thread>

#include "app/setup.h"
#include "store/base64.h"
#include "store/keys.h"
#include "store_test.h"

namespace qy::test {
namespace {

// Checks API-key encryption in a temporary home, where the master key file in the data folder is
// the state that encryption, decryption and load_or_create_master_key share. The key tests make a
// ciphertext, then change the text, the key file or its folder, and look at the error that comes
// back. The Base64 test pins down the codec under the stored form. The last fixture loads keys
// through provider rows, with the database lock held.
std::string b64(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Members are initialised in declaration order, so home_ has to stay first: dir_ and key_file_ are
// both computed from it.
class KeysTest : public ::testing::Test {
 protected:
  TempHome home_;
  std::string dir_ = home_.data_dir().string();
  fs::path key_file_ = home_.data_dir() / ".qy_master_key";
};

TEST_F(KeysTest, EncryptsToTheStoredFormAndBack) {
  for (std::string key : {std::string(""), std::string("k"), std::string("sk-proj-0123456789abcdef"),
                          std::string("  blanks kept  "), std::string("ключ-🔑"), std::string(200, 'z')}) {
    auto a = encrypt_api_key(key, dir_);
    auto b = encrypt_api_key(key, dir_);
    ASSERT_TRUE(a && b) << key;
    EXPECT_EQ(a->substr(0, 9), "enc:gcm1:");
    // The payload is a 12-byte nonce, the ciphertext and a 16-byte GCM tag, so 28 bytes more than
    // the key, in padded Base64. A 24-byte key gives 52 bytes, 72 characters and 81 with the
    // prefix; the empty key still gives 49.
    EXPECT_EQ(a->size(), 9 + 4 * ((28 + key.size() + 2) / 3)) << key;
    EXPECT_NE(*a, *b) << "a fresh nonce for every encryption";
    auto back = decrypt_api_key(*a, dir_);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, key);
  }
}

TEST_F(KeysTest, DecryptRefusesEveryMalformedText) {
  auto good = encrypt_api_key("sk-good", dir_);
  ASSERT_TRUE(good);
  std::string payload = good->substr(9);
  std::string altered = *good;
  // Index 20 is past the prefix and well before the padding. Swapping one alphabet letter for
  // another keeps the Base64 valid, so the failure has to come from authentication.
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  struct Case {
    std::string stored;
    std::string expected;  // a whole text, or a prefix ending in ": "
  };
  // A payload of 11 bytes cannot hold the nonce and is too short, while 12 and 27 bytes pass the
  // length check although no full tag fits. "sk-good" makes 35 bytes, hence one '=' to strip,
  // which leaves 47 characters and a broken last group.
  for (const Case& c : std::vector<Case>{
           {" " + *good, "unknown API key ciphertext format"},
           {"ENC:gcm1:" + payload, "unknown API key ciphertext format"},
           {"enc:gcm", "unknown API key ciphertext format"},
           {"", "unknown API key ciphertext format"},
           {"enc:gcm1:", "ciphertext too short"},
           {"enc:gcm1:" + b64(std::string(11, 'n')), "ciphertext too short"},
           {"enc:gcm1:" + b64(std::string(12, 'n')), "decrypt: authentication failed"},
           {"enc:gcm1:" + b64(std::string(27, 'n')), "decrypt: authentication failed"},
           {altered, "decrypt: authentication failed"},
           {*good + "=", "base64: "},
           {"enc:gcm1:" + payload.substr(0, 10) + " " + payload.substr(10), "base64: "},
           {"enc:gcm1:" + payload.substr(0, payload.find('=')), "base64: "},
           {"enc:gcm1:Zh==", "base64: "},
       }) {
    auto r = decrypt_api_key(c.stored, dir_);
    ASSERT_FALSE(r) << c.stored;
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(r.error().starts_with(c.expected)) << c.stored << " -> " << r.error();
    } else {
      EXPECT_EQ(r.error(), c.expected) << c.stored;
    }
  }
  // White space after the Base64 part is ignored.
  for (std::string tail : {" ", "\n", "\t \r\n", "\u3000"}) {
    // base64_decode refuses a trailing blank, so decrypt_api_key must strip the tail first, the
    // non-ASCII U+3000 included. A blank in front stays an error.
    auto r = decrypt_api_key(*good + tail, dir_);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, "sk-good");
  }
}

TEST_F(KeysTest, PlaintextThatIsNotUtf8IsRefused) {
  // Encryption takes the bytes as they are; the UTF-8 check comes on the way back. The literal is
  // split because "\xffb" would be read as one hex escape.
  auto stored = encrypt_api_key(std::string("a\xff" "b"), dir_);
  ASSERT_TRUE(stored);
  auto r = decrypt_api_key(*stored, dir_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "utf8: invalid utf-8 sequence of 1 bytes from index 1");
}

TEST_F(KeysTest, MasterKeyIsCreatedOnceOwnerOnlyAndNeverReplaced) {
  auto first = load_or_create_master_key(dir_);
  ASSERT_TRUE(first) << first.error();
  struct stat st;
  ASSERT_EQ(::stat(key_file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
  ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto again = load_or_create_master_key(dir_);
  ASSERT_TRUE(again);
  EXPECT_EQ(*first, *again);
  // Only the key file: no temporary file is left beside it.
  std::vector<std::string> names;
  for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{".qy_master_key"});
}

TEST_F(KeysTest, RacingCreatorsAllEndUpWithTheOneKey) {
  for (int round = 0; round < 20; ++round) {
    // Without the folder, the threads race to create it as well as the file. A thread writes to
    // its own slot of keys or errors, so the vectors need no lock; they are read after the joins.
    fs::remove_all(dir_);
    std::vector<std::array<uint8_t, 32>> keys(8);
    std::vector<std::string> errors(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < keys.size(); ++i) {
      threads.emplace_back([&, i] {
        auto k = load_or_create_master_key(dir_);
        if (k) keys[i] = *k;
        else errors[i] = k.error();
      });
    }
    for (auto& t : threads) t.join();
    auto on_disk = read_file(key_file_);
    ASSERT_EQ(on_disk.size(), 32u);
    for (size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(errors[i], "") << "round " << round;
      EXPECT_EQ(std::string(keys[i].begin(), keys[i].end()), on_disk) << "round " << round << " thread " << i;
    }
  }
}

TEST_F(KeysTest, KeyFileOfTheWrongLengthFailsEverythingAndStays) {
  // An empty file counts as a wrong length, not as a missing key. The round starts by encrypting
  // under a good key, so the bad file is removed at the end to let the next round create one.
  for (size_t size : {0u, 31u, 33u}) {
    auto stored = encrypt_api_key("sk-x", dir_);
    ASSERT_TRUE(stored);
    std::string bad(size, '\x01');
    write_file(key_file_, bad);
    auto enc = encrypt_api_key("sk-x", dir_);
    ASSERT_FALSE(enc);
    EXPECT_EQ(enc.error(), "invalid master key file length");
    auto dec = decrypt_api_key(*stored, dir_);
    ASSERT_FALSE(dec);
    EXPECT_EQ(dec.error(), "invalid master key file length");
    EXPECT_EQ(read_file(key_file_), bad);
    fs::remove(key_file_);
  }
}

TEST_F(KeysTest, LostKeyFileIsRecreatedAndOldTextsNoLongerDecrypt) {
  auto stored = encrypt_api_key("sk-old", dir_);
  ASSERT_TRUE(stored);
  auto old_key = read_file(key_file_);
  fs::remove(key_file_);
  // Decryption creates a missing key file too, so this call fails on authentication rather than on
  // the file, and the new key is already on disk for the read below.
  auto r = decrypt_api_key(*stored, dir_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "decrypt: authentication failed");
  auto new_key = read_file(key_file_);
  EXPECT_EQ(new_key.size(), 32u);
  EXPECT_NE(new_key, old_key);
  auto fresh = encrypt_api_key("sk-new", dir_);
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*decrypt_api_key(*fresh, dir_), "sk-new");
}

TEST_F(KeysTest, KeyFileErrorsCarryTheSystemText) {
  // A folder in the key file's place breaks the read; further down, a plain file in the data
  // folder's place breaks the creation. The prefix names the step that failed.
  fs::create_directories(key_file_);
  auto r = encrypt_api_key("sk", dir_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "read master key: Is a directory (os error 21)");
  fs::remove_all(home_.data_dir());

  write_file(home_.data_dir(), "a file where the folder should be");
  r = encrypt_api_key("sk", dir_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "create master key: Not a directory (os error 20)");
}

TEST(Base64, EncodesAndDecodesStrictly) {
  for (auto [plain, text] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xff\xfe", "//4="}}) {
    EXPECT_EQ(b64(plain), text);
    auto back = base64_decode(text);
    ASSERT_TRUE(back) << text << ": " << back.error();
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
  // Refused are missing or misplaced padding, blanks, the URL-safe '-' and '_', and unused bits
  // that are not zero: 'g' is 32, binary 100000, so "Zg==" is the one form of "f", while 'h' is 33
  // and leaves a stray 1.
  for (std::string bad : {"Zg", "Zg=", "Zh==", "Zm9=", "Zg==Zg==", "====", "Z===", "Zg== ", " Zg==", "Z g=",
                          "Zg\n==", "Zm-v", "Zm_v"}) {
    auto r = base64_decode(bad);
    EXPECT_FALSE(r) << "'" << bad << "' decoded";
  }
  EXPECT_EQ(base64_decode("Zg").error(), "invalid length 2, not a multiple of 4");
  EXPECT_EQ(base64_decode("Zm v").error(), "invalid byte 32 at offset 2");
  EXPECT_EQ(base64_decode("Zh==").error(), "invalid last symbol 104 at offset 1");
  EXPECT_EQ(base64_decode("Zg==Zg==").error(), "invalid padding at offset 2");
}

class ProviderKeyTest : public StoreTest {};

TEST_F(ProviderKeyTest, LoadGivesTheKeyOrNothing) {
  sql("INSERT INTO providers VALUES ('none', 'n', 'openai', 'c', 'u', NULL)");
  sql("INSERT INTO providers VALUES ('empty', 'n', 'openai', 'c', 'u', '')");
  sql("INSERT INTO providers VALUES ('blank', 'n', 'openai', 'c', 'u', ' \t\n')");
  auto guard = state().db.lock();
  ASSERT_TRUE(guard);
  // NULL, an empty text, a blank text and an unknown id all give a success without a value, so a
  // caller has to test both the result and the optional inside it.
  for (const char* id : {"none", "empty", "blank", "unknown"}) {
    auto k = load_provider_api_key(guard->db(), id);
    ASSERT_TRUE(k) << id << ": " << k.error();
    EXPECT_FALSE(k->has_value()) << id;
  }
  // None of these needed the master key.
  EXPECT_FALSE(fs::exists(data_dir() / ".qy_master_key"));

  auto stored = encrypt_api_key(" sk-spaced ", data_dir().string());
  ASSERT_TRUE(stored);
  run_sql(guard->db(), "INSERT INTO providers VALUES ('set', 'n', 'openai', 'c', 'u', '" + *stored + "')");
  auto k = load_provider_api_key(guard->db(), "set");
  ASSERT_TRUE(k && k->has_value());
  EXPECT_EQ(**k, " sk-spaced ");

  run_sql(guard->db(), "INSERT INTO providers VALUES ('junk', 'n', 'openai', 'c', 'u', 'plain-key')");
  EXPECT_EQ(load_provider_api_key(guard->db(), "junk").error(), "unknown API key ciphertext format");
  run_sql(guard->db(), "INSERT INTO providers VALUES ('blob', 'n', 'openai', 'c', 'u', X'6b6579')");
  EXPECT_EQ(load_provider_api_key(guard->db(), "blob").error(),
            "Invalid column type Blob at index: 0, name: api_key_encrypted");

  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  // The row has no key, yet the call fails: the data folder is resolved before the empty column
  // can end the load.
  EXPECT_EQ(load_provider_api_key(guard->db(), "none").error(), "Could not resolve local data directory");
}

}  // namespace
}  // namespace qy::test
