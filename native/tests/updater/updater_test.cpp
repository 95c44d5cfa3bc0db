// The self-updater against a fake release host, with keys and signatures made at test time by the
// minisign command: only a correctly signed newer package replaces the target, and every other case leaves
// it byte for byte as it was (and nothing beside it). minisign -V must agree with our verifier throughout.
#include "updater/updater.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/fake_provider.h"
#include "fakes/fake_release.h"
#include "updater/minisign.h"
#include "updater/transport.h"

// POSIX leaves this declaration to the program; run() passes it on so that the child gets this
// process's environment.
extern char** environ;

namespace qy::updater {
namespace {

namespace fs = std::filesystem;
using test::Delivery;
using test::FakeReleaseHost;

// Runs a program with an argument list (no shell); true when it exits 0.
bool run(const std::vector<std::string>& args) {
  // The pointers refer to the strings in `args`, which outlive the spawn call, and the list must
  // end with a null pointer.
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as standard input, a child that reads from it gets end of file instead of
  // holding up the test.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  // A signal can interrupt the wait before the child has ended; the wait is then repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child killed by a signal counts as a failure, as does a nonzero exit code.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string base64(const std::string& bytes) {
  // The length macro counts the terminating NUL as well: 3 bytes give a length of 5, of which 4
  // characters remain after the resize.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Drops the line ends, and join_lines() puts one after each line, so a text that ends in a newline
// comes back unchanged when no line was edited.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// Rewrites the decoded signature line (algorithm, key id, signature) of a .minisig text.
template <class Edit>
std::string edit_signature_line(const std::string& text, Edit edit) {
  // A .minisig has four lines: untrusted comment, signature, trusted comment, and the signature
  // over the signature and trusted comment. The second decodes to 74 bytes: 2 for the algorithm, 8
  // for the key id and 64 for the signature. The edit must keep to those offsets; the other three
  // lines stay as they were.
  auto lines = split_lines(text);
  auto raw = decode_base64(lines.at(1));
  EXPECT_TRUE(raw);
  edit(*raw);
  lines[1] = base64(*raw);
  return join_lines(lines);
}

// How the package is signed. `other_key` signs correctly but with key b, while the updater is
// always configured with key a.
enum class Sign { prehashed, legacy, other_key };
// What is changed after signing. `package_byte` alters the served package, `missing` leaves the
// signature out of the manifest, and the values between them alter the signature text.
enum class Tamper { none, package_byte, signature_bytes, trusted_comment, algorithm, malformed, missing };
// Which of the two addresses, if either, is plain http to a host that is not loopback.
enum class Where { loopback, manifest_plain_http, package_plain_http };

// The defaults describe a good update from 1.0.6 to 1.0.7, so a row names just what differs from
// it.
struct Case {
  const char* name;
  Sign sign = Sign::prehashed;
  Tamper tamper = Tamper::none;
  const char* version = "1.0.7";
  Delivery delivery = Delivery::whole;
  Where where = Where::loopback;
  // Empty: installs. "-": the check offers nothing. Else the start of the failure's text (the check's or
  // the install's).
  std::string error;
};

class UpdaterTest : public ::testing::Test {
 protected:
  // Static because the key pairs are made once for the whole suite and shared by its tests.
  static inline fs::path keys_;

  static void SetUpTestSuite() {
    // sodium_init returns 0 the first time and 1 when the library is already set up; only a
    // negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    char tmpl[] = "/tmp/qy-updater-keys-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    keys_ = tmpl;
    // Key a is the one the updater is given, key b is the stranger's. -W makes keys without a
    // password, so signing needs no prompt.
    for (const char* k : {"a", "b"})
      ASSERT_TRUE(run({"minisign", "-G", "-W", "-f", "-p", (keys_ / (std::string(k) + ".pub")).string(), "-s",
                       (keys_ / (std::string(k) + ".key")).string()}))
          << "minisign -G failed";
  }
  static void TearDownTestSuite() { fs::remove_all(keys_); }

  void SetUp() override {
    char tmpl[] = "/tmp/qy-updater-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    // The target gets a folder of its own, so that expect_untouched() can count its entries;
    // packages and signature files go into dir_ and do not disturb that count.
    fs::create_directory(dir_ / "app");
    target_ = dir_ / "app" / "quillory-desktop";
    write_file(target_, original_);
    fs::permissions(target_, fs::perms(0755));
    // Builds 70000 bytes that are the same on each run: 7, 138, 18 and so on. The pattern repeats
    // every 251 bytes, so blocks of a power-of-two size that were swapped or doubled would change
    // the content.
    for (int i = 0; i < 70000; ++i) package_ += static_cast<char>((i * 131 + 7) % 251);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Encodes the whole .pub text, comment line included, not just the key line;
  // parse_public_key_base64() undoes this outer layer.
  static std::string key_base64(const char* k) {
    return base64(read_file(keys_ / (std::string(k) + ".pub")));
  }

  // Signs `file` with key `k`; the .minisig text.
  static std::string sign(const fs::path& file, const char* k, bool legacy, const char* comment) {
    // -t sets the trusted comment, which is signed along with the signature, and -l asks for the
    // legacy format that signs the file itself rather than its hash. The command writes its result
    // beside the file, with .minisig added to the name.
    std::vector<std::string> args = {
        "minisign", "-S",          "-s", (keys_ / (std::string(k) + ".key")).string(),
        "-m",       file.string(), "-t", comment};
    if (legacy) args.push_back("-l");
    EXPECT_TRUE(run(args)) << "minisign -S failed";
    return read_file(file.string() + ".minisig");
  }

  // The text under test goes to a separate .check.minisig file, named with -x, so a signature that
  // sign() left beside the file is neither used nor overwritten.
  static bool minisign_verifies(const fs::path& file, const std::string& sig_text, const char* k) {
    const fs::path sig = file.string() + ".check.minisig";
    write_file(sig, sig_text);
    return run({"minisign", "-V", "-q", "-p", (keys_ / (std::string(k) + ".pub")).string(), "-m",
                file.string(), "-x", sig.string()});
  }

  // False covers a refusal at either step, parsing or verifying, which makes the answer comparable
  // with the command's exit code.
  static bool we_verify(const std::string& data, const std::string& sig_text, const char* k) {
    auto key = parse_public_key_base64(key_base64(k));
    auto sig = parse_signature(sig_text);
    if (!key || !sig) return false;
    return verify(*key, *sig, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()))
        .has_value();
  }

  // The running version is 1.0.6 and the key is a in all tests that use this; those that need
  // something else change the returned copy or the manifest.
  UpdaterConfig config(std::string endpoint) const {
    return UpdaterConfig{std::move(endpoint), key_base64("a"), "1.0.6", std::string(platform_key()), target_};
  }

  // Without a signature the field is left out of the entry altogether, which is how the
  // missing-signature case is made.
  std::string manifest(const std::string& version, const std::string& url,
                       const std::optional<std::string>& signature) const {
    json entry = {{"url", url}};
    if (signature) entry["signature"] = *signature;
    return json{{"version", version},
                {"notes", "Better runs"},
                {"pub_date", "2025-06-01T12:00:00Z"},
                {"platforms", {{std::string(platform_key()), entry}}}}
        .dump();
  }

  // The target is as it was, with its mode, and nothing else lies beside it.
  void expect_untouched() const {
    // The entry count of 1 is the target itself, so a staging file left behind after a refused
    // update fails here.
    EXPECT_EQ(read_file(target_), original_);
    EXPECT_EQ(fs::status(target_).permissions(), fs::perms(0755));
    EXPECT_EQ(std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()), 1);
  }

  fs::path dir_, target_;
  const std::string original_ = std::string("the running program\n") + std::string(1000, 'x');
  std::string package_;
  FakeReleaseHost host_;
};

// Each row signs the intact package, applies its change, compares both verifiers, serves the
// result and then runs check and install. A row may end at the check, with an error or with
// nothing on offer, or at the install; in each of these endings the target folder is inspected.
TEST_F(UpdaterTest, OnlyACorrectlySignedNewerPackageIsInstalled) {
  const std::string bad = kBadSignature;
  const Case cases[] = {
      {.name = "pre-hashed", .sign = Sign::prehashed, .error = {}},
      {.name = "legacy", .sign = Sign::legacy, .error = {}},
      {.name = "changed package byte", .tamper = Tamper::package_byte, .error = bad + kBadPackage},
      {.name = "changed package byte, legacy",
       .sign = Sign::legacy,
       .tamper = Tamper::package_byte,
       .error = bad + kBadPackage},
      {.name = "another key", .sign = Sign::other_key, .error = bad + kOtherKey},
      {.name = "altered signature bytes", .tamper = Tamper::signature_bytes, .error = bad + kBadPackage},
      {.name = "edited trusted comment",
       .tamper = Tamper::trusted_comment,
       .error = bad + kBadTrustedComment},
      {.name = "edited trusted comment, legacy",
       .sign = Sign::legacy,
       .tamper = Tamper::trusted_comment,
       .error = bad + kBadTrustedComment},
      {.name = "unknown algorithm", .tamper = Tamper::algorithm, .error = bad + kUnknownAlgorithm},
      {.name = "malformed signature", .tamper = Tamper::malformed, .error = bad + kMalformedSignature},
      {.name = "missing signature",
       .tamper = Tamper::missing,
       .error = std::string(kCheckFailed) + "Invalid release manifest: the " + std::string(platform_key()) +
                " entry's \"signature\" is missing"},
      {.name = "equal version", .version = "1.0.6", .error = "-"},
      {.name = "older version", .version = "1.0.5", .error = "-"},
      {.name = "older major", .version = "0.9.9", .error = "-"},
      {.name = "failed download",
       .delivery = Delivery::fail,
       .error = std::string(kDownloadFailed) + "status 500 Internal Server Error"},
      {.name = "cut download", .delivery = Delivery::cut, .error = kDownloadFailed},
      {.name = "manifest over plain http off loopback",
       .where = Where::manifest_plain_http,
       .error = std::string(kCheckFailed) + "updates are fetched only over https"},
      {.name = "package over plain http off loopback",
       .where = Where::package_plain_http,
       .error = std::string(kDownloadFailed) + "updates are fetched only over https"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An earlier row may have installed its package, so the target and its mode are set back
    // first.
    write_file(target_, original_);
    fs::permissions(target_, fs::perms(0755));
    // The row's index, taken from its address in the array, gives each row its own files and
    // package address. This needs `c` to be a reference, as a copy would not lie in the array.
    const std::string name = std::string("pkg-") + std::to_string(&c - cases);
    const fs::path signed_file = dir_ / name;
    write_file(signed_file, package_);
    std::string sig = sign(signed_file, c.sign == Sign::other_key ? "b" : "a", c.sign == Sign::legacy,
                           "timestamp:1750000000\tfile:quillory-desktop\thashed");
    std::string served = package_;
    switch (c.tamper) {
      case Tamper::package_byte:
        // Flips one bit at index 23333 (70000 / 3) after signing. The size stays the same, so a
        // length check could not notice it.
        served[served.size() / 3] ^= 0x01;
        break;
      case Tamper::signature_bytes:
        // Byte 40 lies within the signature, which takes up bytes 10 to 73. Algorithm and key id
        // stay valid, so the refusal comes from the signature check and not from an earlier one.
        sig = edit_signature_line(sig, [](std::string& raw) { raw[40] ^= 0x20; });
        break;
      case Tamper::trusted_comment: {
        auto lines = split_lines(sig);
        // The package signature still holds here; what no longer matches is the signature in the
        // fourth line, which covers the trusted comment.
        lines[2] = "trusted comment: timestamp:1750000000\tfile:quillory-desktop\thashed\tversion:9.9.9";
        sig = join_lines(lines);
        break;
      }
      case Tamper::algorithm:
        // Changes the second algorithm letter, so the pair is neither Ed (legacy) nor ED
        // (pre-hashed).
        sig = edit_signature_line(sig, [](std::string& raw) { raw[1] = 'x'; });
        break;
      case Tamper::malformed:
        // Has the right number of lines and both comment prefixes, so it is the content of the
        // signature line that is refused.
        sig = "untrusted comment: x\nnot base64 at all\ntrusted comment: y\nAAAA\n";
        break;
      default:
        break;
    }
    if (c.tamper != Tamper::missing) {
      // Our verifier and the minisign command agree on every fixture.
      const fs::path served_file = dir_ / (name + ".served");
      write_file(served_file, served);
      const char* k = "a";
      EXPECT_EQ(we_verify(served, sig, k), minisign_verifies(served_file, sig, k));
      // Agreement alone would also hold if both verifiers were wrong, so the expected answer is
      // pinned too: true just for an unchanged package signed with key a.
      EXPECT_EQ(we_verify(served, sig, k), c.tamper == Tamper::none && c.sign != Sign::other_key);
    }

    host_.set_package(name, served, c.delivery);
    std::string url = host_.package_url(name);
    // Names under .invalid never resolve. The expected text is about https, so the address is
    // refused by rule and not by a failed lookup.
    if (c.where == Where::package_plain_http) url = "http://example.invalid/packages/" + name;
    // The manifest carries the complete .minisig text in base64, so its signature line is encoded
    // twice.
    host_.set_manifest(
        manifest(c.version, url, c.tamper == Tamper::missing ? std::nullopt : std::optional(base64(sig))));
    std::string endpoint = host_.manifest_url();
    if (c.where == Where::manifest_plain_http) endpoint = "http://example.invalid/updater/latest.json";

    // A new Updater for each row, so no offer carries over from the row before.
    Updater updater(config(endpoint));
    auto checked = updater.check();
    if (!checked) {
      // Every string starts with the empty one, so without the first condition a row that should
      // install would pass on a failed check.
      EXPECT_TRUE(!c.error.empty() && checked.error().starts_with(c.error)) << checked.error();
      expect_untouched();
      continue;
    }
    if (c.error == "-") {
      // Nothing newer is a successful answer of JSON null, not an error.
      EXPECT_TRUE(checked->is_null()) << checked->dump();
      expect_untouched();
      continue;
    }
    ASSERT_TRUE(checked->is_object()) << checked->dump();
    auto installed = updater.download_and_install((*checked)["handle"].get<std::int64_t>());
    if (c.error.empty()) {
      EXPECT_TRUE(installed) << installed.error();
      EXPECT_EQ(read_file(target_), package_);
      EXPECT_EQ(fs::status(target_).permissions(), fs::perms(0755));
      // After an install, too, the target stands alone: the staged file must be gone from its
      // folder.
      EXPECT_EQ(std::distance(fs::directory_iterator(target_.parent_path()), fs::directory_iterator()), 1);
    } else {
      ASSERT_FALSE(installed);
      EXPECT_TRUE(installed.error().starts_with(c.error)) << installed.error();
      expect_untouched();
    }
  }
}

// Compares the keys in their written order, so the record has to keep insertion order; sorted keys
// would begin with "body".
TEST_F(UpdaterTest, TheCheckAnswersTheRecordThePageReads) {
  const fs::path file = dir_ / "pkg";
  write_file(file, package_);
  host_.set_package("pkg", package_);
  host_.set_manifest(manifest("1.0.7", host_.package_url("pkg"), base64(sign(file, "a", false, "c"))));
  Updater updater(config(host_.manifest_url()));
  auto r = updater.check();
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> keys;
  for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"handle", "currentVersion", "version", "date", "body", "rawJson"}));
  EXPECT_EQ((*r)["currentVersion"], "1.0.6");
  EXPECT_EQ((*r)["version"], "1.0.7");
  EXPECT_EQ((*r)["date"], "2025-06-01T12:00:00Z");
  EXPECT_EQ((*r)["body"], "Better runs");
  EXPECT_EQ((*r)["rawJson"]["version"], "1.0.7");
  // The check fetches no package; a second check gives a handle of its own.
  EXPECT_EQ(host_.package_requests(), 0u);
  // The release is the same, yet the handle differs: handles count checks, not releases.
  auto again = updater.check();
  ASSERT_TRUE(again);
  EXPECT_NE((*again)["handle"], (*r)["handle"]);
}

// Walks one offer through its states: unknown, offered, downloaded, installed. A step taken out of
// turn gives its own error and does not spoil the offer, as the same handle still works
// afterwards.
TEST_F(UpdaterTest, InstallTakesOnlyAHandleOfItsOwnCheck) {
  const fs::path file = dir_ / "pkg";
  write_file(file, package_);
  host_.set_package("pkg", package_);
  host_.set_manifest(manifest("1.0.7", host_.package_url("pkg"), base64(sign(file, "a", false, "c"))));
  Updater updater(config(host_.manifest_url()));
  // No check yet: nothing is on offer.
  EXPECT_EQ(updater.download_and_install(1).error(), kUnknownHandle);
  auto r = updater.check();
  ASSERT_TRUE(r) << r.error();
  const auto handle = (*r)["handle"].get<std::int64_t>();
  EXPECT_EQ(updater.download_and_install(handle + 1).error(), kUnknownHandle);
  // Install before download refuses; download alone stages beside the target without touching it.
  EXPECT_EQ(updater.install(handle).error(), kNotDownloaded);
  ASSERT_TRUE(updater.download(handle));
  EXPECT_EQ(read_file(target_), original_);
  ASSERT_TRUE(updater.install(handle));
  EXPECT_EQ(read_file(target_), package_);
  // An installed offer is used up.
  EXPECT_EQ(updater.install(handle).error(), kUnknownHandle);
  // The page may pass the check's record itself; only its handle is read.
  EXPECT_EQ(Updater::handle_of(json{{"handle", 5}, {"url", "https://elsewhere"}}).value(), 5);
  // A string that holds a number is not converted; it is refused just as null is.
  EXPECT_EQ(Updater::handle_of(json("5")).error(), kUnknownHandle);
  EXPECT_EQ(Updater::handle_of(json(nullptr)).error(), kUnknownHandle);
}

// The page checks at start, daily and at every focus, and may still hold the record of an early check
// (an open dialog, the Settings box): a handle stays good while its release is among the last ones
// offered, whichever check of that release gave it.
TEST_F(UpdaterTest, AHandleLastsWhileItsReleaseIsStillOffered) {
  const fs::path file = dir_ / "pkg";
  write_file(file, package_);
  host_.set_package("pkg", package_);
  // Built and signed once, so each check of this release sees exactly the same manifest text.
  const std::string release = manifest("1.0.7", host_.package_url("pkg"), base64(sign(file, "a", false, "c")));
  host_.set_manifest(release);
  Updater updater(config(host_.manifest_url()));
  // Runs one check and returns its handle, or -1 after a recorded failure when the check offered
  // nothing.
  auto handle = [&] {
    auto r = updater.check();
    EXPECT_TRUE(r && r->is_object()) << (r ? r->dump() : r.error());
    return r && r->is_object() ? (*r)["handle"].get<std::int64_t>() : -1;
  };
  struct Row {
    const char* name;
    int same_checks;     // checks of the same release after the first
    int other_releases;  // then checks that each find another release
    bool usable;
  };
  // The limit is 16 releases: the first one with 15 others still fits, while a sixteenth other
  // pushes it out. Checks are not what is counted, since 20 more of the same release take no
  // further room.
  const Row rows[] = {
      {"20 more checks of the same release", 20, 0, true},
      {"another release offered in between", 3, 1, true},
      {"15 other releases offered since", 0, 15, true},
      {"16 other releases offered since", 0, 16, false},
  };
  // The rows share one Updater. The last row offers 1.0.8 to 1.0.23, of which the row before
  // already offered all but the last; the first release is pushed out just the same, so a release
  // that is offered again must move up as the most recent.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    host_.set_manifest(release);
    const auto first = handle();
    std::int64_t last = first;
    for (int i = 0; i < row.same_checks; ++i) last = handle();
    for (int i = 0; i < row.other_releases; ++i) {
      // Versions run from 1.0.8 upwards, all newer than 1.0.6, so each is offered. They are
      // checked but never downloaded, which is why no package is registered for them.
      host_.set_manifest(manifest("1.0." + std::to_string(8 + i), host_.package_url("other"), "c2ln"));
      handle();
    }
    auto downloaded = updater.download(first);
    if (!row.usable) {
      EXPECT_EQ(downloaded.error(), kUnknownHandle);
      continue;
    }
    ASSERT_TRUE(downloaded) << downloaded.error();
    // What one handle downloaded, a later handle of the same release installs.
    EXPECT_EQ(read_file(target_), original_);
    // Downloads with the first handle and installs with the latest, so the staged package must
    // belong to the release and not to one handle.
    ASSERT_TRUE(updater.install(last)) << "install with the latest handle";
    EXPECT_EQ(read_file(target_), package_);
    // Installed: every handle of that release is used up.
    EXPECT_EQ(updater.install(first).error(), kUnknownHandle);
    EXPECT_EQ(updater.download(last).error(), kUnknownHandle);
    // The next row again expects the original program before its install.
    write_file(target_, original_);
    fs::permissions(target_, fs::perms(0755));
  }
}

// The manifest offers a newer version, yet the check itself fails for want of a key, before there
// is a handle to download with.
TEST_F(UpdaterTest, ABuildWithoutAKeyOffersNothing) {
  host_.set_manifest(manifest("1.0.7", host_.package_url("pkg"), "c2ln"));
  UpdaterConfig cfg = config(host_.manifest_url());
  cfg.public_key_base64.clear();
  Updater updater(cfg);
  EXPECT_EQ(updater.check().error(), kNoPublicKey);
}

// Before a manifest is set the fake host answers 404, and the error names both the status and the
// address. A reply with status 200 but broken JSON is also a check failure, with the manifest
// reader's text after the prefix.
TEST_F(UpdaterTest, AManifestTheHostRefusesIsACheckFailure) {
  Updater updater(config(host_.manifest_url()));
  EXPECT_EQ(updater.check().error(),
            std::string(kCheckFailed) + "status 404 Not Found (" + host_.manifest_url() + ")");
  host_.set_manifest("{", 200);
  EXPECT_TRUE(updater.check().error().starts_with(std::string(kCheckFailed) + "Invalid release manifest: "));
}

TEST(UpdaterTransport, PlainHttpOnlyOnLoopback) {
  struct Row {
    const char* url;
    bool allowed;
  };
  // Loopback means the whole 127.x.x.x range, localhost and ::1, with or without a port. The host
  // has to be compared as a whole: 127.0.0.1.example.com merely starts like a loopback address.
  // Schemes other than http and https are refused even on loopback.
  const Row rows[] = {
      {"https://releases.example.com/updater/latest.json", true},
      {"http://127.0.0.1:8080/updater/latest.json", true},
      {"http://127.1.2.3/x", true},
      {"http://localhost:9/x", true},
      {"http://[::1]:9/x", true},
      {"http://example.com/updater/latest.json", false},
      {"http://127.0.0.1.example.com/x", false},
      {"http://128.0.0.1/x", false},
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const auto& r : rows) EXPECT_EQ(allowed_url(r.url), r.allowed) << r.url;
}

// A body that is not the package, an error page's or a redirect's, is never read: one that trickles or
// never ends does not hold the fetch, which follows the redirect or answers the status at its head.
TEST(UpdaterTransport, AnErrorOrRedirectBodyIsNeverRead) {
  const test::GateOpenAtEnd held;
  auto endless = [&](test::FakeReply r) {
    r.body = std::string(5000, 'r');
    // The reply stops after 100 of its 5000 bytes and waits for the gate, so a client that wanted
    // the whole body would be stuck.
    r.stall_after = 100;
    r.resume_when = held.gate;
    return r;
  };
  test::FakeProvider fake;
  fake.on("GET", "/moved", endless(test::FakeReply::redirect(302, "/file")));
  // Takes two hops, to /moved with a query and from there to /file, so following must go on past
  // the first redirect.
  fake.on("GET", "/moved-twice", endless(test::FakeReply::redirect(307, "/moved?again=1")));
  // A 302 without a Location header has nowhere to go and must come back as an error.
  fake.on("GET", "/nowhere", endless(test::FakeReply::json("", 302)));
  fake.on("GET", "/missing", endless(test::FakeReply::json("", 404)));
  fake.on("GET", "/file", test::FakeReply::json("the package"));
  const std::string base = fake.origin();
  const struct {
    const char* path;
    std::string answer;  // the body, or the error
  } cases[] = {
      {"/moved", "the package"},
      {"/moved-twice", "the package"},
      {"/nowhere", "status 302 Found without a location (" + base + "/nowhere)"},
      {"/missing", "status 404 Not Found (" + base + "/missing)"},
  };
  // A body that were read would hold the fetch to this limit, and fail it.
  const FetchLimits limits{std::size_t{1} << 20, std::chrono::seconds(20)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto text = fetch_text(base + c.path, limits);
    // Body and error share one column of the table, so the result is reduced to whichever of the
    // two it holds.
    EXPECT_EQ(text ? *text : text.error(), c.answer);
  }
}

TEST(Minisign, ParsesOnlyWellFormedKeys) {
  struct Row {
    const char* text;
    bool ok;
  };
  // A key file is a comment line and a key line of 56 base64 characters, which hold 42 bytes: 2
  // for the algorithm, 8 for the key id and 32 for the key. Windows line ends are accepted. A
  // missing comment, a cut key, an extra line, and padding where 56 characters need none are all
  // refused, and so is ED, which marks pre-hashed signatures and not keys.
  const Row rows[] = {
      {"untrusted comment: minisign public key "
       "788C910EDAF63A64\nRWRkOvbaDpGMeKGlRLIN0xdp43fzh9ZqBT8x29SVbuBdLlkpHm317i4V\n",
       true},
      {"untrusted comment: k\r\nRWRkOvbaDpGMeKGlRLIN0xdp43fzh9ZqBT8x29SVbuBdLlkpHm317i4V\r\n", true},
      {"RWRkOvbaDpGMeKGlRLIN0xdp43fzh9ZqBT8x29SVbuBdLlkpHm317i4V\n", false},  // no comment
      {"untrusted comment: k\nRWRkOvbaDpGMeKGlRLIN0xdp43fzh9ZqBT8x29SVbuBdLlkpHm317i4\n", false},  // cut
      {"untrusted comment: k\nRWRkOvbaDpGMeKGlRLIN0xdp43fzh9ZqBT8x29SVbuBdLlkpHm317i4V\nextra\n", false},
      {"untrusted comment: k\nRURkOvbaDpGMeKGlRLIN0xdp43fzh9ZqBT8x29SVbuBdLlkpHm317i4V\n",
       false},  // "ED" key
      {"untrusted comment: k\nRWRkOvbaDpGMeKGlRLIN0xdp43fzh9ZqBT8x29SVbuBdLlkpHm317i4V=\n", false},
  };
  for (const auto& r : rows) EXPECT_EQ(parse_public_key(r.text).has_value(), r.ok) << r.text;
}

}  // namespace
}  // namespace qy::updater
