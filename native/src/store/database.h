// The one SQLite connection and the lock it lives behind.
// Threads: the lock may be taken from the main thread or any runtime task; never held across a network wait.
#pragma once
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include <sqlite3.h>

#include "store/sqlite.h"
#include "util/result.h"

namespace qy {

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// Owns one sqlite3 connection.
class Connection {
 public:
  Connection() = default;
  explicit Connection(sqlite3* db) : db_(db) {}
  Connection(Connection&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  Connection& operator=(Connection&& o) noexcept {
    if (this != &o) {
      reset();
      db_ = std::exchange(o.db_, nullptr);
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { reset(); }

  sqlite3* get() const { return db_; }
  explicit operator bool() const { return db_ != nullptr; }

 private:
  void reset() {
    if (db_) {
      drop_prepared_statements(db_);
      sqlite3_close_v2(db_);
    }
    db_ = nullptr;
  }
  sqlite3* db_ = nullptr;
};

// The connection behind one mutual-exclusion lock with a poisoned flag: a command that ends with an
// exception while holding the lock poisons it for the rest of the process.
class LockedDb {
 public:
  explicit LockedDb(Connection conn) : conn_(std::move(conn)) {}

  class Guard {
   public:
    Guard(Guard&& o) noexcept
        : owner_(std::exchange(o.owner_, nullptr)), exceptions_(o.exceptions_) {}
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (!owner_) return;
      if (std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
      owner_->mutex_.unlock();
    }
    sqlite3* db() const { return owner_->conn_.get(); }

   private:
    friend class LockedDb;
    explicit Guard(LockedDb* owner) : owner_(owner), exceptions_(std::uncaught_exceptions()) {}
    LockedDb* owner_;
    int exceptions_;
  };

  // Takes the lock; fails with the poisoned-lock text once a holder has failed abnormally.
  Result<Guard> lock() {
    mutex_.lock();
    if (poisoned_) {
      mutex_.unlock();
      return fail(kPoisonedLockText);
    }
    return Guard(this);
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  Connection conn_;
};

// Opens (creating if missing) and migrates the database file; fails with the database error text.
Result<Connection> open_database(const std::string& path);

// After a failed open: what about the database file's place a user can mend ("the data folder /d is not
// writable", "the data folder /d cannot be created: /x is not a folder", "the database file /d/f is a
// folder", ...), or empty when nothing is seen. Creates nothing.
std::string database_place_problem(const std::string& path);

}  // namespace qy
