#include "store/keys.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/crypto.h>

#include "store/data_dir.h"
#include "store/base64.h"
#include "store/fs_util.h"
#include "store/sqlite.h"
#include "util/text.h"

namespace qy {

namespace {

constexpr std::string_view kPrefix = "enc:gcm1:";
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// The cipher reports a failed authentication with no detail of its own.
constexpr const char* kAuthFailedText = "authentication failed";

using MasterKey = std::array<uint8_t, 32>;

bool fill_random(uint8_t* out, size_t size) {
  while (size > 0) {
    ssize_t n = ::getrandom(out, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

Result<void> write_all(int fd, const uint8_t* p, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Reads the key from an open file (closing it): it must hold exactly 32 bytes.
Result<MasterKey> read_master_key_from(int fd) {
  FdCloser closer{fd};
  uint8_t buf[33];
  size_t got = 0;
  while (got < sizeof buf) {
    ssize_t n = ::read(fd, buf + got, sizeof buf - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      OPENSSL_cleanse(buf, sizeof buf);
      return fail("read master key: " + os_error_text(err));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got != 32) {
    OPENSSL_cleanse(buf, sizeof buf);
    return fail("invalid master key file length");
  }
  MasterKey key;
  std::memcpy(key.data(), buf, 32);
  OPENSSL_cleanse(buf, sizeof buf);
  return key;
}

Result<MasterKey> read_master_key(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("read master key: " + os_error_text(errno));
  return read_master_key_from(fd);
}

// Writes a new key to an owner-only temporary file and publishes it under `path` without ever replacing
// an existing file: when another process published first, its key is the one to use.
Result<MasterKey> create_master_key(const std::string& dir, const std::string& path) {
  MasterKey key;
  if (!fill_random(key.data(), key.size())) return fail("create master key: " + os_error_text(errno));
  (void)create_data_dir(dir);
  ::chmod(dir.c_str(), 0700);

  std::string tmp = dir + "/.qy_master_key.tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return fail("create master key: " + os_error_text(errno));
  {
    FdCloser closer{fd};
    auto wrote = write_all(fd, key.data(), key.size());
    if (wrote && ::fsync(fd) != 0) wrote = fail(os_error_text(errno));
    if (!wrote) {
      ::unlink(tmp.c_str());
      return fail("write master key: " + wrote.error());
    }
  }

  int rc = ::link(tmp.c_str(), path.c_str());
  int link_err = errno;
  ::unlink(tmp.c_str());
  if (rc != 0 && link_err == EEXIST) return read_master_key(path);
  if (rc != 0 && (link_err == EPERM || link_err == EOPNOTSUPP || link_err == ENOSYS)) {
    // No hard links on this file system: create exclusively in place instead.
    int direct = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (direct < 0) {
      if (errno == EEXIST) return read_master_key(path);
      return fail("create master key: " + os_error_text(errno));
    }
    FdCloser closer{direct};
    auto wrote = write_all(direct, key.data(), key.size());
    if (wrote && ::fsync(direct) != 0) wrote = fail(os_error_text(errno));
    if (!wrote) return fail("write master key: " + wrote.error());
  } else if (rc != 0) {
    return fail("create master key: " + os_error_text(link_err));
  }
  // The new name must survive a crash before any key is encrypted under it.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return key;
}

// AES-256-GCM, fetched once: passing EVP_aes_256_gcm() makes every call look the cipher up again under
// the library's global lock, which the calls of a prompt run then queue on.
const EVP_CIPHER* aes_256_gcm() {
  static EVP_CIPHER* fetched = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
  return fetched ? fetched : EVP_aes_256_gcm();
}

struct CipherCtx {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

std::string openssl_error_text() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "cipher failure";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

}  // namespace

Result<MasterKey> load_or_create_master_key(const std::string& data_dir) {
  std::string path = data_dir + "/.qy_master_key";
  // Read on every use (never kept in memory); the open is the one look at the file when it is there.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) return read_master_key_from(fd);
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return create_master_key(data_dir, path);
  // Another creator published it between the open and the look: read that one.
  return read_master_key(path);
}

Result<std::string> encrypt_api_key(const std::string& key_text, const std::string& data_dir) {
  auto key = load_or_create_master_key(data_dir);
  if (!key) return fail(key.error());
  std::vector<uint8_t> out(kNonceSize + key_text.size() + kTagSize);
  if (!fill_random(out.data(), kNonceSize)) return fail("encrypt: " + os_error_text(errno));

  CipherCtx c;
  int len = 0;
  bool ok = c.ctx && EVP_EncryptInit_ex(c.ctx, aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
            EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key->data(), out.data()) == 1;
  uint8_t* ct = out.data() + kNonceSize;
  int total = 0;
  if (ok && !key_text.empty()) {
    ok = EVP_EncryptUpdate(c.ctx, ct, &len, reinterpret_cast<const uint8_t*>(key_text.data()),
                           static_cast<int>(key_text.size())) == 1;
    total = len;
  }
  ok = ok && EVP_EncryptFinal_ex(c.ctx, ct + total, &len) == 1;
  ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, ct + key_text.size()) == 1;
  OPENSSL_cleanse(key->data(), key->size());
  if (!ok) return fail("encrypt: " + openssl_error_text());
  return std::string(kPrefix) + base64_encode(out.data(), out.size());
}

Result<std::string> decrypt_api_key(const std::string& stored, const std::string& data_dir) {
  if (stored.size() < kPrefix.size() || std::string_view(stored).substr(0, kPrefix.size()) != kPrefix)
    return fail("unknown API key ciphertext format");
  std::string_view b64 = trim_ws_end(std::string_view(stored)).substr(kPrefix.size());
  auto bytes = base64_decode(b64);
  if (!bytes) return fail("base64: " + bytes.error());
  if (bytes->size() < kNonceSize) return fail("ciphertext too short");
  auto key = load_or_create_master_key(data_dir);
  if (!key) return fail(key.error());

  const size_t body = bytes->size() - kNonceSize;
  bool ok = body >= kTagSize;
  std::string plain;
  if (ok) {
    const size_t ct_size = body - kTagSize;
    const uint8_t* ct = bytes->data() + kNonceSize;
    uint8_t tag[kTagSize];
    std::memcpy(tag, ct + ct_size, kTagSize);
    plain.resize(ct_size);
    CipherCtx c;
    int len = 0;
    ok = c.ctx && EVP_DecryptInit_ex(c.ctx, aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
         EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
         EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key->data(), bytes->data()) == 1;
    int total = 0;
    if (ok && ct_size > 0) {
      ok = EVP_DecryptUpdate(c.ctx, reinterpret_cast<uint8_t*>(plain.data()), &len, ct,
                             static_cast<int>(ct_size)) == 1;
      total = len;
    }
    ok = ok && EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1;
    ok = ok && EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<uint8_t*>(plain.data()) + total, &len) == 1;
  }
  OPENSSL_cleanse(key->data(), key->size());
  ERR_clear_error();
  if (!ok) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail(std::string("decrypt: ") + kAuthFailedText);
  }
  if (auto bad = utf8_error(plain)) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return fail("utf8: " + *bad);
  }
  return plain;
}

Result<StoredApiKey> load_stored_api_key(sqlite3* db, const std::string& provider_id) {
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  auto st = Statement::bound(db, "SELECT api_key_encrypted FROM providers WHERE id = ?1", provider_id);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  StoredApiKey out{std::move(*dir), std::nullopt};
  if (!*row) return out;
  auto stored = st->optional_text(0);
  if (!stored) return fail(stored.error());
  if (*stored && !is_blank(**stored)) out.stored = std::string(**stored);
  return out;
}

Result<ProviderForCall> load_provider_for_call(sqlite3* db, const std::string& provider_id) {
  auto st =
      Statement::bound(db, "SELECT provider_kind, api_key_encrypted FROM providers WHERE id = ?1", provider_id);
  if (!st) return fail(st.error());
  auto row = st->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("Provider not found");
  auto kind = st->text(0);
  if (!kind) return fail(kind.error());
  auto dir = app_data_dir();
  if (!dir) return fail(dir.error());
  ProviderForCall out{std::string(*kind), StoredApiKey{std::move(*dir), std::nullopt}};
  auto stored = st->optional_text(1);
  if (!stored) return fail(stored.error());
  if (*stored && !is_blank(**stored)) out.key.stored = std::string(**stored);
  return out;
}

Result<std::optional<std::string>> decrypt_stored_api_key(const StoredApiKey& key) {
  if (!key.stored) return std::optional<std::string>();
  auto plain = decrypt_api_key(*key.stored, key.data_dir);
  if (!plain) return fail(plain.error());
  return std::optional<std::string>(std::move(*plain));
}

Result<std::optional<std::string>> load_provider_api_key(sqlite3* db, const std::string& provider_id) {
  auto stored = load_stored_api_key(db, provider_id);
  if (!stored) return fail(stored.error());
  return decrypt_stored_api_key(*stored);
}

}  // namespace qy
