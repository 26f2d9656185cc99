// The record store: every record file of the host in one SQLite database,
// one table per file, so that one host call can change several files in
// one transaction. The host's own tables (accounts, mail) live beside them
// and share that transaction.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "host/record_files.h"
#include "store/account_table.h"
#include "store/mail_table.h"
#include "store/presence_table.h"

namespace quindora::store {

class Store : public host::RecordFiles {
 public:
  // Opens the database at `path`, creating it and the host's tables when
  // missing, in WAL mode with synchronous FULL and a page cache sized for
  // large files. Null (and *error set) when it cannot.
  [[nodiscard]] static std::unique_ptr<Store> open(const std::filesystem::path& path,
                                                   std::string* error);

  ~Store() override;

  // One host call runs between begin() and commit(). begin() returns false
  // when no transaction could be started (the database stayed locked);
  // commit() returns false when the database refused it, and the call's
  // changes are then rolled back. Calls outside a transaction commit on
  // their own.
  [[nodiscard]] virtual bool begin() = 0;
  [[nodiscard]] virtual bool commit() = 0;
  virtual void rollback() = 0;
  [[nodiscard]] virtual bool in_transaction() const = 0;

  // The host's account and mail tables.
  virtual AccountTable& account_table() = 0;
  virtual MailTable& mail_table() = 0;
  // Who is on line, last log-ons and the sysop's broadcasts.
  virtual PresenceTable& presence_table() = 0;

  // Deletes every record of the open file named `file` whose key `keyno`
  // holds `value` in its segment `segment`, compared as the key compares (a
  // text segment cut at its field's length and without regard to case).
  // The number deleted; -1 when no such file is open, the key or segment
  // does not exist, or the database refused.
  virtual int delete_by_key_segment(std::string_view file, int keyno, int segment,
                                    std::string_view value) = 0;

 protected:
  Store() = default;
};

}  // namespace quindora::store
