// The record store: every record file of the host in one SQLite database,
// one table per file, so that one host call can change several files in
// one transaction.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/record_files.h"

struct sqlite3;

namespace quindora::store {

class Store : public host::RecordFiles {
 public:
  // Opens the database at `path`, creating it when missing, in WAL mode with
  // synchronous FULL and a page cache sized for large files. Null (and
  // *error set) when it cannot.
  static std::unique_ptr<Store> open(const std::filesystem::path& path, std::string* error);

  ~Store() override;

  // One host call runs between begin() and commit(). commit() returns false
  // when the database refused it; the call's changes are then rolled back.
  // Calls outside a transaction commit on their own.
  virtual void begin() = 0;
  virtual bool commit() = 0;
  virtual void rollback() = 0;
  virtual bool in_transaction() const = 0;

  // The connection, for the host's own tables (accounts, mail). They share
  // the call's transaction.
  virtual sqlite3* db() = 0;

 protected:
  Store() = default;
};

}  // namespace quindora::store
