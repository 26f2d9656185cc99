// The record store: every record file of the host in one database (SQLite
// in the data folder, or PostgreSQL for several hosts), one table per
// file, so that one host call can change several files in one transaction.
// The host's own tables (accounts, mail) live beside them and share that
// transaction.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/record_files.h"
#include "store/account_table.h"
#include "store/mail_table.h"
#include "store/presence_table.h"
#include "store/text_table.h"

namespace quindora::store {

class Store : public host::RecordFiles {
 public:
  ~Store() override;

  // Work outside a host call (start-up, accounts) runs between begin() and
  // commit(). begin() returns false when no transaction could be started
  // (the database stayed locked); commit() returns false when the database
  // refused it, and the changes are then rolled back; what it commits is on
  // disk when it returns. Inside a call, begin() and commit() do nothing and
  // the work is the call's. A batch left open is committed first.
  [[nodiscard]] virtual bool begin() = 0;
  [[nodiscard]] virtual bool commit() = 0;
  virtual void rollback() = 0;
  // Inside a call or a begin().
  [[nodiscard]] virtual bool in_transaction() const = 0;
  // The file select_file() made current (kNoFile before any), so that host
  // work inside a module's call can put the module's selection back.
  [[nodiscard]] virtual host::FileHandle selected_file() const = 0;

  // Host calls come in batches: the calls between two commit_batch() share
  // one transaction, each call inside its own savepoint. On SQLite the
  // batch takes the write lock as it begins (waiting for a sysop's command
  // that holds it), so that no write in the middle of a call can meet a
  // lock and fail it half done. begin_call() is false when no
  // transaction could be started. end_call(keep) keeps the call's changes
  // in the batch, or undoes them alone when keep is false or the call left
  // a deferred constraint broken (then false). commit_batch() is false when
  // the batch's changes were all rolled back.
  [[nodiscard]] virtual bool begin_call() = 0;
  [[nodiscard]] virtual bool end_call(bool keep) = 0;
  [[nodiscard]] virtual bool commit_batch() = 0;
  // Whether the work that end_call(), commit() or rollback() just undid
  // (or that begin_call() could not start) met another host's transaction
  // and only that: run again from its start it may well succeed. Never
  // for a single host.
  [[nodiscard]] virtual bool retryable() const { return false; }
  // Whether a statement waits on the network (a database server), so that
  // its owner had better run it where the wait can be handed off (IoWait).
  [[nodiscard]] virtual bool waits_on_network() const { return false; }
  // Rows changed since the store opened: equal before and after a batch
  // when the batch wrote nothing.
  [[nodiscard]] virtual int64_t change_count() const = 0;
  // From now on a commit_batch() is on disk only after the next sync_log()
  // that starts after it (the log is not synced at each commit). False when
  // the log cannot be opened for syncing; commits then stay synced.
  [[nodiscard]] virtual bool defer_sync() = 0;
  // Puts everything committed so far on disk. Safe from another thread
  // while the store's owner goes on using it. True when nothing is deferred.
  [[nodiscard]] virtual bool sync_log() = 0;
  // Under steady writes the log is never wholly copied into the database
  // at a moment a transaction begins, so it never starts over from its
  // beginning and only grows. long_log() says it has grown long; its
  // owner then, with no transaction open, calls quiet_log(copied) and
  // begins none until copied() runs (on another thread) once the copy has
  // caught up or could not: its next write starts the log over. False
  // (and copied is never run) when there is nothing to wait for. An empty
  // `copied` takes back the one asked for: it does not run after that.
  [[nodiscard]] virtual bool long_log() const { return false; }
  [[nodiscard]] virtual bool quiet_log(std::function<void()> copied) {
    (void)copied;
    return false;
  }

  // A write of the running host call failed underneath (a record, a text
  // file, a mail: the disk, the database): the call cannot be kept,
  // whatever else it did, and its owner undoes it whole. `what` names what
  // failed, for the log. Outside a call nothing is marked.
  void fail_call(std::string_view what, bool disk_full = false) {
    if (!in_call_now()) return;
    if (call_failure_.empty()) call_failure_ = std::string(what);
    call_disk_full_ = call_disk_full_ || disk_full;
  }
  // What failed in the running call; empty while nothing did.
  const std::string& call_failure() const { return call_failure_; }
  // Whether what failed was the disk being full.
  bool call_disk_full() const { return call_disk_full_; }
  // The database's own word on its last failure, and whether that was the
  // disk being full (a batch that did not commit, say).
  std::string failure_text() const { return last_failure(); }
  bool failed_for_disk_full() const { return last_failure_disk_full(); }
  // Forgets the failure, as a call begins.
  void clear_call_failure() {
    call_failure_.clear();
    call_disk_full_ = false;
  }

  // The host's account and mail tables.
  virtual AccountTable& account_table() = 0;
  virtual MailTable& mail_table() = 0;
  // Who is on line, last log-ons and the sysop's broadcasts.
  virtual PresenceTable& presence_table() = 0;
  // The text files the mall writes.
  virtual TextTable& text_table() = 0;

 protected:
  Store() = default;
  // Whether a host call's savepoint is open.
  [[nodiscard]] virtual bool in_call_now() const { return in_transaction(); }
  // The dialect's own word on its last failure, and whether it was the disk
  // being full.
  [[nodiscard]] virtual std::string last_failure() const { return {}; }
  [[nodiscard]] virtual bool last_failure_disk_full() const { return false; }

 private:
  std::string call_failure_;
  bool call_disk_full_ = false;
};

// Round trips to a database server that the stores' calls made in this
// process so far: each time a call's work waited for the server's answer
// (0 on SQLite). The sync connection's are not counted.
[[nodiscard]] uint64_t store_round_trips();

// Which database a store keeps its tables in.
enum class Dialect { kSqlite, kPostgres };

// Opens the store of `dialect` in `where`: for SQLite the database file's
// path (see sqlite/sqlite_store.h), for PostgreSQL a libpq connection
// string (see pg/pg_store.h). Null (and *error set) when it cannot be
// opened.
[[nodiscard]] std::unique_ptr<Store> open_store_of(Dialect dialect, const std::string& where,
                                                   std::string* error);

// The store the settings choose: the PostgreSQL database that
// `postgresql` names (a libpq connection string) when it is not empty,
// else the SQLite database at `path`. Null (and *error set) when it cannot
// be opened.
[[nodiscard]] std::unique_ptr<Store> open_store(const std::filesystem::path& path,
                                                const std::string& postgresql, std::string* error);

// The SQLite database at `path`, which must exist, to read only: it never
// writes or takes the write lock (see sqlite/sqlite_store.h).
[[nodiscard]] std::unique_ptr<Store> open_store_reader(const std::filesystem::path& path,
                                                       std::string* error);

}  // namespace quindora::store
