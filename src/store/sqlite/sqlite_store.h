// The record store over SQLite, for one host: its database file in the
// data folder, every record file a table (see store_core.h), with the
// host's own tables beside them.
//
// Host calls come in batches that share one transaction, each call in a
// savepoint of its own; once syncs are deferred, the write-ahead log is
// synced by sync_log() (the group commit) and copied into the database on
// a thread and a connection of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "store/sqlite/connection.h"
#include "store/sqlite/sqlite_tables.h"
#include "store/sqlite/statement.h"
#include "store/store_core.h"

struct sqlite3;

namespace quindora::store {

// Opens the database at `path`, creating it and the host's tables when
// missing, in WAL mode with synchronous FULL and a page cache sized for
// large files. Null (and *error set) when it cannot.
[[nodiscard]] std::unique_ptr<Store> open_sqlite_store(const std::filesystem::path& path,
                                                       std::string* error);
// Opens an existing database, in WAL mode already, to read only: it never
// writes or takes the write lock, so that a command reads beside a server
// writing without ever holding it up. Its writes fail.
[[nodiscard]] std::unique_ptr<Store> open_sqlite_reader(const std::filesystem::path& path,
                                                        std::string* error);

// The SQLite connection under a store, for tests that arm a failure SQLite
// alone can cause and for benchmarks that measure SQLite itself. The host
// uses the store's operations only. Null for a store that is not SQLite's.
sqlite3* native_handle(Store& store);

struct SqliteFile;

class SqliteStore final : public StoreCore {
 public:
  // Over an open connection; open_sqlite_store() makes the tables.
  explicit SqliteStore(std::unique_ptr<Connection> db);
  // Commits a batch left open, after the checkpoint thread has stopped.
  ~SqliteStore() override;

  // Store's promises (store.h).
  bool begin() override;
  bool commit() override;
  void rollback() override;
  bool in_transaction() const override { return in_call_ || own_; }
  bool begin_call() override;
  bool end_call(bool keep) override;
  bool commit_batch() override;
  int64_t change_count() const override;
  bool defer_sync() override;
  bool sync_log() override;
  bool long_log() const override;
  bool quiet_log(std::function<void()> copied) override;
  AccountTable& account_table() override { return accounts_; }
  MailTable& mail_table() override { return mail_; }
  PresenceTable& presence_table() override { return presence_; }
  TextTable& text_table() override { return text_; }

  sqlite3* handle() { return db_->handle(); }

 protected:
  bool in_call_now() const override { return in_call_; }
  std::string last_failure() const override { return db_->error(); }
  bool last_failure_disk_full() const override;
  // The core's statements (store_core.h).
  std::unique_ptr<RecordFile> open_table(const host::FileDefinition& def) override;
  Found seek(RecordFile& rf, KeyQuery q, int keyno, std::span<const uint8_t> key, int64_t after,
             uint8_t* out, int64_t* pos) override;
  // Goes on with the statement that read the current record, while it
  // still stands on it.
  Walk step_walk(RecordFile& rf, uint8_t* out, int64_t* pos) override;
  Found read_at(RecordFile& rf, int64_t pos, uint8_t* out) override;
  Written insert_row(RecordFile& rf, const uint8_t* rec, int64_t* pos) override;
  Written update_row(RecordFile& rf, const uint8_t* rec) override;
  Written delete_row(RecordFile& rf) override;
  int delete_where(RecordFile& f, int keyno, size_t at, std::span<const uint8_t> wanted) override;

 private:
  friend std::unique_ptr<Store> open_sqlite_store(const std::filesystem::path& path,
                                                  std::string* error);
  friend std::unique_ptr<Store> open_sqlite_reader(const std::filesystem::path& path,
                                                   std::string* error);

  // The pragmas and the host's tables. False (and *error) when they
  // cannot be set or made.
  bool init(std::string* error);
  bool init_reader(std::string* error);
  bool fail(std::string* error, const std::string& what);
  bool exec(const std::string& sql) { return db_->exec(sql); }
  // The statements every call runs are parsed once: parsing them anew cost
  // more than running them.
  bool run_kept(Statement& st, const char* sql);

  // The checkpoint thread's loop: a copy whenever a sync or a quiet turn
  // asks for one, until the store closes.
  void checkpoints();
  // One copy of the log into the database on the checkpoint thread's own
  // connection: the log's length and how much of it is copied, in pages.
  bool checkpoint(int* log, int* copied);

  std::string index_name(const SqliteFile& f, size_t keyno) const;
  // Creates the table and its indexes, or, when the stored key definition
  // differs, recomputes every key column and rebuilds the indexes. Runs in a
  // savepoint so that it nests inside a call's transaction.
  bool create_table(SqliteFile& f);
  bool build_table(SqliteFile& f);
  // The keys changed: drop the old indexes, add missing key columns and
  // recompute every key from the records. Old extra columns are cleared.
  bool rekey(SqliteFile& f);
  // The first column of every row of `sql` run with `name` as ?1.
  std::vector<std::string> names_of(const char* sql, const std::string& name);

  // The kept statement in `slot`, prepared when it is not yet (or did not
  // prepare last time). An empty one fails its step as an I/O error.
  Statement& prepare(Statement& slot, const std::string& sql);
  Statement& key_stmt(SqliteFile& f, int keyno, KeyQuery q);
  Statement& by_pos_stmt(SqliteFile& f);
  Statement& insert_stmt(SqliteFile& f);
  Statement& update_stmt(SqliteFile& f);
  Statement& remove_stmt(SqliteFile& f);
  // Binds the record and its keys as ?1, ?2...; returns the last index used.
  int bind_record(const SqliteFile& f, Statement& st, const uint8_t* rec);
  // Steps `st` to its next row, copied into `out`. Inside a transaction
  // the statement stays on that row for the next step; outside one it is
  // reset, so that no read stays open between transactions.
  Found read_row(SqliteFile& f, Statement& st, int keyno, bool to_end, uint8_t* out, int64_t* pos);
  // The file's walk ends: its statement lets go of the row it stood on.
  static void drop_walk(SqliteFile& f);
  // Every walk ends, before the transaction or the tables change under it.
  void drop_walks();

  // Commits the open batch, if any; false when it had to be rolled back.
  bool close_batch();
  void rollback_all();
  // Positions handed out inside rolled-back work may be handed out again,
  // so no handle may keep pointing at one.
  void forget_all();

  std::unique_ptr<Connection> db_;
  Statement begin_stmt_;
  Statement savepoint_stmt_;
  Statement release_stmt_;
  bool batch_ = false;    // a batch's transaction is open
  bool in_call_ = false;  // inside its savepoint "call"
  bool own_ = false;      // inside begin()
  bool lost_ = false;     // the open batch was rolled back under its calls
  int log_fd_ = -1;       // the write-ahead log, once syncs are deferred
  // Checkpoints once syncs are deferred: the log's length in pages after
  // the last commit (SQLite's default length), and the thread and
  // connection that copy it, which a sync asks for and never waits for.
  static constexpr int kCheckpointPages = 1000;
  std::atomic<int> log_pages_{0};
  // Past this length the owner is asked for a quiet turn, in which the log
  // is copied whole so that it starts over (32 MB at 8 KB pages). A log
  // that grew far longer (one large transaction) is cut back to 64 MB when
  // it starts over.
  static constexpr int kRestartPages = 4 * kCheckpointPages;
  static constexpr int kMaxLogPages = std::numeric_limits<int>::max();
  static constexpr const char* kLogSizeLimit = "PRAGMA journal_size_limit=67108864";
  std::atomic<int> quiet_from_{kRestartPages};
  std::atomic<bool> copying_{false};  // the checkpoint thread is copying
  std::string path_;
  std::mutex checkpoint_mutex_;
  std::condition_variable checkpoint_wake_;
  bool checkpoint_wanted_ = false;
  bool checkpoint_stop_ = false;
  bool quiet_ = false;                // a quiet turn's copy is asked for
  std::function<void()> quiet_done_;  // run when it is over
  std::thread checkpoint_thread_;
  sqlite3* checkpointer_ = nullptr;  // the checkpoint thread's alone
  SqliteAccountTable accounts_;
  SqliteMailTable mail_;
  SqlitePresenceTable presence_;
  SqliteTextTable text_;
};

}  // namespace quindora::store
