/*
 * Binds, steps and reads a prepared statement that someone else owns. Binds chain in placeholder
 * order, `row` or `run` then steps, and the column readers apply to the row just reached. Errors
 * are held back until `status`, so a loop over `row` must ask for it afterwards to tell the end of
 * the rows from a failure. A null statement is accepted: binding does nothing and the first step
 * records the error.
 */
#pragma once

// The SQLite handles as RAII types, and one use of a prepared statement.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "lib/base/c_ptr.hpp"
#include "lib/base/result.hpp"

namespace tolva::cp::sqlite {

using Db = CPtr<sqlite3, sqlite3_close_v2>;
using Stmt = CPtr<sqlite3_stmt, sqlite3_finalize>;

// One use of a prepared statement: binds by position, steps, resets when it goes.
class Use {
 public:
  Use(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  // SQLite refuses new bindings on a statement that is still mid-run, so the reset readies it for
  // its next use. A reset keeps the bound values, hence the separate clearing.
  ~Use() {
    if (!stmt_) return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  // A copy's destructor would reset the statement under the object still reading it. Returning a
  // fresh one by value needs no copy.
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;

  Use& text(const std::string& v) {
    // Placeholders count from 1, so the position is raised before binding. SQLITE_TRANSIENT makes
    // SQLite copy the bytes, which lets callers bind temporaries.
    if (stmt_)
      sqlite3_bind_text(stmt_, ++at_, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Use& opt_text(const std::optional<std::string>& v) {
    if (v) return text(*v);
    if (stmt_) sqlite3_bind_null(stmt_, at_ + 1);
    ++at_;
    return *this;
  }
  Use& u64(std::uint64_t v) {
    ++at_;
    if (stmt_) sqlite3_bind_int64(stmt_, at_, static_cast<sqlite3_int64>(v));
    return *this;
  }
  Use& flag(bool v) { return u64(v ? 1 : 0); }
  Use& real(double v) {
    ++at_;
    if (stmt_) sqlite3_bind_double(stmt_, at_, v);
    return *this;
  }

  // True while there is a row; an error ends the rows and is kept for `status`.
  bool row() {
    if (!stmt_) {
      error_ = std::string("statement did not prepare: ") + sqlite3_errmsg(db_);
      return false;
    }
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) error_ = sqlite3_errmsg(db_);
    return false;
  }
  Status run() {
    row();
    return status();
  }
  Status status() const {
    if (error_.empty()) return {};
    return fail("database: " + error_);
  }
  std::string col_text(int i) const {
    auto p = sqlite3_column_text(stmt_, i);
    // The byte count keeps texts with embedded zero bytes whole. NULL becomes an empty string;
    // `col_opt_text` keeps the two apart.
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i)))
             : std::string();
  }
  std::optional<std::string> col_opt_text(int i) const {
    if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
    return col_text(i);
  }
  std::uint64_t col_u64(int i) const {
    auto v = sqlite3_column_int64(stmt_, i);
    // A plain cast would turn -1 into 18446744073709551615, so negative values read as 0.
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
  }
  std::optional<std::uint64_t> col_opt_u64(int i) const {
    if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
    return col_u64(i);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  int at_ = 0;
  std::string error_;
};

}  // namespace tolva::cp::sqlite
