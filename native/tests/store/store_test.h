// Shared pieces of the data-store tests: a fixture over the real dispatcher in a throwaway data folder,
// raw SQL on the same connection, a fake credential store, and small file helpers.
#pragma once
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "store/credential_store.h"
#include "support/temp_home.h"
#include "util/result.h"

namespace qy::test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& p, std::string_view data) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Runs SQL on a connection; fails the test on an error.
inline void run_sql(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << (err ? err : "?");
    sqlite3_free(err);
  }
}

// The first column of every row, as text ("NULL" for null).
inline std::vector<std::string> query_column(sqlite3* db, const std::string& sql) {
  std::vector<std::string> out;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    return out;
  }
  while (sqlite3_step(st) == SQLITE_ROW) {
    auto* t = sqlite3_column_text(st, 0);
    out.emplace_back(t ? reinterpret_cast<const char*>(t) : "NULL");
  }
  sqlite3_finalize(st);
  return out;
}

// The keys of a JSON object text in their written order.
inline std::vector<std::string> keys_in_order(const std::string& object_text) {
  std::vector<std::string> keys;
  const ojson value = ojson::parse(object_text);
  for (auto it = value.begin(); it != value.end(); ++it) keys.push_back(it.key());
  return keys;
}

// The dispatcher over a real AppState in a fresh data folder.
class StoreTest : public DispatcherTest {
 protected:
  AppState& state() { return *invoker_.state(); }
  fs::path data_dir() const { return home_.data_dir(); }

  // The answer of a call that must succeed, parsed.
  json ok(const std::string& name, const json& args = json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r) << name << " " << args.dump() << ": " << r.error();
    return r ? json::parse(*r) : json();
  }
  // The raw JSON text of a call that must succeed.
  std::string ok_text(const std::string& name, const json& args = json::object()) {
    auto r = call(name, args);
    EXPECT_TRUE(r) << name << " " << args.dump() << ": " << r.error();
    return r ? *r : std::string();
  }
  // The error text of a call that must fail.
  std::string err(const std::string& name, const json& args = json::object()) {
    auto r = call(name, args);
    EXPECT_FALSE(r) << name << " " << args.dump() << " answered " << *r;
    return r ? std::string() : r.error();
  }
  void sql(const std::string& text) {
    auto guard = state().db.lock();
    ASSERT_TRUE(guard) << guard.error();
    run_sql(guard->db(), text);
  }
  std::vector<std::string> column(const std::string& text) {
    auto guard = state().db.lock();
    if (!guard) return {};
    return query_column(guard->db(), text);
  }
  std::string add_provider(const std::string& name, const std::string& kind = "openai") {
    return ok("providers_upsert", {{"input", {{"name", name}, {"providerKind", kind}}}})["id"];
  }
};

// A credential store in memory that records what the migration asked of it.
class FakeCredentialStore : public CredentialStore {
 public:
  std::map<std::string, std::string> secrets;  // user -> secret
  std::vector<std::string> failing_reads;     // users whose read fails
  std::vector<std::string> failing_deletes;   // users whose delete fails
  std::vector<std::string> reads, deletes;

  Result<std::string> read_secret(const std::string& service, const std::string& user) override {
    EXPECT_EQ(service, "quillory-desktop");
    reads.push_back(user);
    if (std::find(failing_reads.begin(), failing_reads.end(), user) != failing_reads.end())
      return fail("store unavailable");
    auto it = secrets.find(user);
    if (it == secrets.end()) return fail("no entry");
    return it->second;
  }
  Result<void> delete_secret(const std::string& service, const std::string& user) override {
    EXPECT_EQ(service, "quillory-desktop");
    deletes.push_back(user);
    if (std::find(failing_deletes.begin(), failing_deletes.end(), user) != failing_deletes.end())
      return fail("store unavailable");
    secrets.erase(user);
    return {};
  }
};

}  // namespace qy::test
