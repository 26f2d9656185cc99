// The record store over PostgreSQL, for several hosts on one database:
// every record file a table (see store_core.h) with bytea key columns,
// the host's own tables beside them.
//
// Every host call is a transaction of its own at SERIALIZABLE, committed at
// the call's end without waiting for the server's log flush; sync_log(), on
// the group-commit thread and a connection of its own, waits for that flush.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "store/pg/pg_connection.h"
#include "store/pg/pg_tables.h"
#include "store/store_core.h"

namespace quindora::store {

// Opens the store in the database `conninfo` names (a libpq connection
// string), creating the host's tables when missing. Each host call runs in
// a transaction of its own at SERIALIZABLE; a call that conflicted with
// another host's is rolled back and says retryable(). Null (and *error
// set) when the database cannot be reached or the tables made.
std::unique_ptr<Store> open_pg_store(const std::string& conninfo, std::string* error);

struct PgFile;

class PgStore final : public StoreCore {
 public:
  // Over an open connection to the database `conninfo` names (the sync
  // connection opens another); open_pg_store() makes the tables.
  PgStore(std::unique_ptr<PgConnection> db, std::string conninfo);
  // Rolls back a transaction left open.
  ~PgStore() override;

  // Store's promises (store.h).
  bool begin() override;
  bool commit() override;
  void rollback() override;
  bool in_transaction() const override { return in_call_ || own_; }
  bool begin_call() override;
  bool end_call(bool keep) override;
  // Each call committed at its own end.
  bool commit_batch() override { return true; }
  bool retryable() const override { return retryable_; }
  bool waits_on_network() const override { return true; }
  int64_t change_count() const override { return changes_; }
  bool defer_sync() override;
  // A commit that waits for the log flush covers every commit before it:
  // a transactional log message gives the sync connection's transaction a
  // commit record of its own to wait for.
  bool sync_log() override;
  AccountTable& account_table() override { return accounts_; }
  MailTable& mail_table() override { return mail_; }
  PresenceTable& presence_table() override { return presence_; }
  TextTable& text_table() override { return text_; }

 protected:
  bool in_call_now() const override { return in_call_; }
  std::string last_failure() const override;
  // The core's statements (store_core.h).
  std::unique_ptr<RecordFile> open_table(const host::FileDefinition& def) override;
  Found seek(RecordFile& rf, KeyQuery q, int keyno, std::span<const uint8_t> key, int64_t after,
             uint8_t* out, int64_t* pos) override;
  Found read_at(RecordFile& rf, int64_t pos, uint8_t* out) override;
  Written insert_row(RecordFile& rf, const uint8_t* rec, int64_t* pos) override;
  Written update_row(RecordFile& rf, const uint8_t* rec) override;
  Written delete_row(RecordFile& rf) override;
  int delete_where(RecordFile& f, int keyno, size_t at, std::span<const uint8_t> wanted) override;

 private:
  friend std::unique_ptr<Store> open_pg_store(const std::string& conninfo, std::string* error);

  // Makes the host's tables, each step committed on its own. False (and
  // *error) when they cannot be made.
  bool init(std::string* error);
  bool lock_schema();
  // The SQL of every statement of the file, made once at open.
  void make_sql(PgFile& f);
  // Creates the table and its indexes, or rebuilds the key columns when the
  // stored definition differs. Inside a transaction it runs in a savepoint;
  // outside one, in a transaction of its own.
  bool create_table(PgFile& f);
  bool build_table(PgFile& f);
  // The keys changed: drop the old indexes, add missing key columns, clear
  // stale ones and recompute every key from the records.
  bool rekey(PgFile& f);
  // Runs `sql`, a read of at most one row of `f` (pos and rec, or rec
  // alone when `pos` is null), into `out` and *pos; inside a call, a read
  // the call made before answers from memory.
  Found read_row(PgFile& f, const std::string& sql, const PgArgs& args, uint8_t* out, int64_t* pos);
  // The record and its comparable keys, as $1, $2...
  PgArgs record_args(const PgFile& f, const uint8_t* rec);
  const std::string& key_sql(const PgFile& f, int keyno, KeyQuery q) const;

  // Takes the transaction lock (alone after a run that met another host)
  // and opens a transaction, `then` following in the same round trip.
  bool start(const char* then, bool deferred = false);
  // Commits and lets the lock go, writing the commit's number with it when
  // the transaction wrote. When the answer is lost, reconnects and looks
  // whether that number was filed: the commit happened or it did not, and
  // a commit that did not is worth running again (lost_commit_).
  bool finish();
  void rollback_all();
  // Whether the work just undone may succeed when run again: it met
  // another transaction, or its session was lost before it committed.
  bool worth_rerun() const { return db_->conflict() || db_->lost() || lost_commit_; }

  std::unique_ptr<PgConnection> db_;
  std::string conninfo_;
  bool in_call_ = false;
  bool own_ = false;
  bool retryable_ = false;
  bool locked_ = false;      // the transaction lock may be held
  bool alone_next_ = false;  // the next transaction takes it alone
  bool deferred_ = false;
  int64_t changes_ = 0;
  // Counts the transactions begun (and undone in part): a file's kept
  // answers belong to one.
  uint64_t transaction_no_ = 1;
  uint64_t call_no_ = 0;  // transaction_no_ while a call runs, else 0
  // This store's name in the commits table, and its last commit's number.
  int64_t token_;
  int64_t commit_no_ = 0;
  int64_t changes_at_start_ = 0;
  bool lost_commit_ = false;
  // The last commit that changed records: the sync covers it.
  std::atomic<int64_t> last_written_{0};
  // The numbers of the commits that changed records since the last sync,
  // in order: after a fail-over a later commit on the new server says
  // nothing of earlier ones on the lost one, so each is looked for.
  std::mutex marks_mutex_;
  std::vector<int64_t> unsynced_marks_;
  void note_written(int64_t n);
  std::mutex sync_mutex_;
  std::unique_ptr<PgConnection> sync_;  // the sync thread's, once deferred
  PgAccountTable accounts_;
  PgMailTable mail_;
  PgPresenceTable presence_;
  PgTextTable text_;
};

}  // namespace quindora::store
