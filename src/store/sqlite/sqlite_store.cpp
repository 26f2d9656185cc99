// The record store over SQLite.
//
// Each record file is a table: `pos` (INTEGER PRIMARY KEY AUTOINCREMENT, the
// absolute position, never handed out twice), `rec` (the whole record) and
// one BLOB column k<n> per key holding the key's comparable bytes. SQLite
// compares BLOBs with memcmp, and every index carries the rowid last, so an
// index on k<n> walks equal keys in insertion order and "next along the key
// path" is the first row with (k<n>, pos) beyond the current pair.
#include "store/sqlite/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/key_encoding.h"

namespace quindora::store {

using host::FileDefinition;

namespace {
// Table that remembers each file's definition, so a changed key definition
// rebuilds the key columns. ':' is outside the characters a file name may
// hold, so it never meets a record file's table.
constexpr const char* kFilesTable = "\"store:files\"";
}  // namespace

// A record file with its statements, prepared at first use and kept.
struct SqliteFile final : RecordFile {
  explicit SqliteFile(const FileDefinition& definition)
      : RecordFile(definition), key_stmts(definition.keys.size() * kKeyQueryCount) {}

  std::vector<Statement> key_stmts;  // keyno * kKeyQueryCount + query
  Statement by_pos;
  Statement insert;
  Statement update;
  Statement remove;

  // Within a transaction the statement that read the current record stays
  // on it, so that a step along the same path goes on without seeking
  // again. `live_to_end` says it walks to the end of the key; otherwise it
  // holds only the equal keys and the greater ones follow by a seek.
  Statement* live = nullptr;
  bool live_to_end = false;
  int64_t live_pos = -1;
  int live_keyno = -1;
};

SqliteStore::SqliteStore(std::unique_ptr<Connection> db)
    : db_(std::move(db)), accounts_(*db_), mail_(*db_), presence_(*db_), text_(*db_) {}

SqliteStore::~SqliteStore() {
  {
    std::lock_guard<std::mutex> lock(checkpoint_mutex_);
    checkpoint_stop_ = true;
  }
  checkpoint_wake_.notify_one();
  if (checkpoint_thread_.joinable()) checkpoint_thread_.join();
  // The files' statements go before the connection closes.
  close_all_files();
  if (batch_ && db_->in_transaction()) (void)exec("COMMIT");
  if (log_fd_ >= 0) ::close(log_fd_);
  if (checkpointer_ != nullptr) sqlite3_close_v2(checkpointer_);
}

bool SqliteStore::init(std::string* error) {
  // Wait for another process's lock before anything else: switching to WAL
  // needs one, and two commands opening a new database at once collide.
  if (!exec("PRAGMA busy_timeout=5000")) return fail(error, db_->error());
  // 8 KB pages hold three item records (2018 bytes plus their key columns)
  // where 4 KB pages hold one. Only a new database takes it.
  if (!exec("PRAGMA page_size=8192")) return fail(error, db_->error());
  // journal_mode answers with the mode in force; anything but wal means
  // the database could not switch: another process opening the same new
  // database holds the lock (the busy timeout does not cover this pragma,
  // so wait here), or the folder is read-only.
  bool wal = false;
  for (int attempt = 0; attempt < 100 && !wal; ++attempt) {
    if (attempt > 0) sqlite3_sleep(50);
    Statement st = db_->prepare("PRAGMA journal_mode=WAL");
    wal = st.step() == Step::kRow && st.column_text(0) == "wal";
  }
  if (!wal) return fail(error, "cannot switch the database to WAL mode");
  // 64 MB of page cache: the item file alone outgrows the 2 MB default
  // quickly, and random lookups then hit the disk. Each call's savepoint
  // keeps its undo pages in memory: in a temporary file they cost two
  // writes a page and a file made and removed for every batch.
  if (!exec("PRAGMA synchronous=FULL") || !exec("PRAGMA cache_size=-65536") ||
      !exec("PRAGMA temp_store=MEMORY") || !exec(kLogSizeLimit) ||
      !exec(std::string("CREATE TABLE IF NOT EXISTS ") + kFilesTable +
            " (name TEXT PRIMARY KEY, record_length INTEGER NOT NULL, keys TEXT NOT NULL)")) {
    return fail(error, db_->error());
  }
  return accounts_.create(error) && mail_.create(error) && presence_.create(error) &&
         text_.create(error);
}

bool SqliteStore::init_reader(std::string* error) {
  // The log is the server's: a reader only reads beside it, and a database
  // in any other mode would have it wait for the writer.
  Statement st = db_->prepare("PRAGMA journal_mode");
  if (st.step() != Step::kRow || st.column_text(0) != "wal") {
    return fail(error, "the database is not in WAL mode");
  }
  if (!exec("PRAGMA busy_timeout=5000") || !exec("PRAGMA cache_size=-65536") ||
      !exec("PRAGMA temp_store=MEMORY") || !exec("PRAGMA query_only=1")) {
    return fail(error, db_->error());
  }
  return true;
}

// --- transactions -----------------------------------------------------------

bool SqliteStore::begin() {
  if (in_call_ || own_) return true;
  close_batch();
  drop_walks();
  own_ = exec("BEGIN IMMEDIATE");
  return own_;
}

bool SqliteStore::commit() {
  if (!own_) return true;
  own_ = false;
  drop_walks();
  if (!exec("COMMIT")) {
    rollback_all();
    return false;
  }
  // Whoever commits outside a call says so at once: it must be on disk.
  return sync_log();
}

void SqliteStore::rollback() {
  drop_walks();
  if (in_call_) {
    (void)exec("ROLLBACK TO call");
    forget_all();
  } else if (own_) {
    own_ = false;
    rollback_all();
  }
}

// --- batches of calls -------------------------------------------------------

bool SqliteStore::begin_call() {
  if (in_call_ || own_) return false;
  drop_walks();
  if (batch_ && !db_->in_transaction()) lost_ = true;  // SQLite gave up the batch itself
  if (!batch_ || !db_->in_transaction()) {
    batch_ = run_kept(begin_stmt_, "BEGIN IMMEDIATE");
    if (!batch_) return false;
  }
  in_call_ = run_kept(savepoint_stmt_, "SAVEPOINT call");
  return in_call_;
}

bool SqliteStore::end_call(bool keep) {
  if (!in_call_) return false;
  in_call_ = false;
  drop_walks();
  if (!db_->in_transaction()) {
    lost_ = true;
    forget_all();
    return false;
  }
  // A deferred constraint is only checked at the outer commit, which
  // would take the whole batch down with this call.
  int broken = 0, high = 0;
  sqlite3_db_status(db_->handle(), SQLITE_DBSTATUS_DEFERRED_FKS, &broken, &high, 0);
  if (keep && broken == 0 && run_kept(release_stmt_, "RELEASE call")) return true;
  if (db_->in_transaction()) (void)exec("ROLLBACK TO call; RELEASE call");
  forget_all();
  return false;
}

bool SqliteStore::commit_batch() {
  bool ok = close_batch() && !lost_;
  lost_ = false;
  return ok;
}

int64_t SqliteStore::change_count() const {
  return sqlite3_total_changes64(db_->handle());
}

bool SqliteStore::defer_sync() {
  if (log_fd_ >= 0) return true;
  const char* name = sqlite3_db_filename(db_->handle(), "main");
  if (name == nullptr || *name == '\0') return false;
  // The log exists from the first read on; the descriptor stays valid
  // because nothing removes it while this connection is open (a restart
  // may truncate it, which keeps the file).
  int fd = ::open((std::string(name) + "-wal").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  if (!exec("PRAGMA synchronous=NORMAL")) {
    ::close(fd);
    return false;
  }
  log_fd_ = fd;
  path_ = name;
  // The log's length after each commit, for the checkpoints sync_log()
  // runs; the hook also ends the checkpoints SQLite would run inside a
  // commit, which sync the disk twice on the owner's thread.
  sqlite3_wal_hook(
      db_->handle(),
      [](void* self, sqlite3*, const char*, int pages) {
        static_cast<SqliteStore*>(self)->log_pages_.store(pages, std::memory_order_relaxed);
        return SQLITE_OK;
      },
      this);
  return true;
}

// Every frame of a commit is written to the log before the commit
// returns, so a sync started after it covers it. A checkpoint (it runs
// inside a commit, on the owner's thread) syncs the log before copying
// and the database after, so frames a log restart overwrites are already
// on disk in the database.
bool SqliteStore::sync_log() {
  if (log_fd_ < 0) return true;
  if (::fdatasync(log_fd_) != 0) return false;
  // Grown long enough, the log is copied into the database on a thread
  // and a connection of its own: a sync, and the output waiting for it,
  // never waits for the copy and its own syncs. PASSIVE never waits for
  // the owner, and what it cannot copy now waits for the next request.
  int pages = log_pages_.load(std::memory_order_relaxed);
  int quiet_from = quiet_from_.load(std::memory_order_relaxed);
  // Past the length that asks for a quiet turn, the turn's copy does the
  // work: a copy under way when it comes only makes it wait for two. An
  // owner that takes no such turn has copies again further on.
  bool quiet_ahead = pages >= quiet_from && pages - quiet_from < kRestartPages;
  if (pages < kCheckpointPages || quiet_ahead) return true;
  {
    std::lock_guard<std::mutex> lock(checkpoint_mutex_);
    if (checkpoint_stop_) return true;
    checkpoint_wanted_ = true;
    if (!checkpoint_thread_.joinable()) checkpoint_thread_ = std::thread([this] { checkpoints(); });
  }
  checkpoint_wake_.notify_one();
  return true;
}

bool SqliteStore::long_log() const {
  // Not while a copy is under way: the turn would wait for it first.
  return log_fd_ >= 0 &&
         log_pages_.load(std::memory_order_relaxed) >=
             quiet_from_.load(std::memory_order_relaxed) &&
         !copying_.load(std::memory_order_relaxed);
}

bool SqliteStore::quiet_log(std::function<void()> copied) {
  std::lock_guard<std::mutex> lock(checkpoint_mutex_);
  if (!copied) {
    quiet_done_ = nullptr;
    return false;
  }
  // A transaction open now would keep its snapshot, and the log, past
  // the copy.
  if (log_fd_ < 0 || checkpoint_stop_ || quiet_ || batch_ || own_ || in_call_ ||
      db_->in_transaction()) {
    return false;
  }
  quiet_ = true;
  quiet_done_ = std::move(copied);
  if (!checkpoint_thread_.joinable()) checkpoint_thread_ = std::thread([this] { checkpoints(); });
  checkpoint_wake_.notify_one();
  return true;
}

void SqliteStore::checkpoints() {
  std::unique_lock<std::mutex> lock(checkpoint_mutex_);
  for (;;) {
    checkpoint_wake_.wait(lock,
                          [this] { return checkpoint_stop_ || checkpoint_wanted_ || quiet_; });
    if (checkpoint_stop_) return;
    // A copy already under way when the owner went quiet may have begun
    // before its last commit: only one begun after it can catch up.
    bool closing = quiet_;
    checkpoint_wanted_ = false;
    lock.unlock();
    int log = -1, copied = -1;
    copying_.store(true, std::memory_order_relaxed);
    bool ok = checkpoint(&log, &copied);
    copying_.store(false, std::memory_order_relaxed);
    lock.lock();
    if (!closing) continue;
    quiet_ = false;
    if (ok && log == copied) {
      // All copied: the owner's next write starts the log over, and its
      // length is told again after that commit.
      log_pages_.store(0, std::memory_order_relaxed);
      quiet_from_.store(kRestartPages, std::memory_order_relaxed);
    } else {
      // Something held the copy back (a reader elsewhere, or no
      // connection): the owner goes quiet again only after as much more.
      int from = std::max(log, log_pages_.load(std::memory_order_relaxed));
      quiet_from_.store(from > kMaxLogPages - kRestartPages ? kMaxLogPages : from + kRestartPages,
                        std::memory_order_relaxed);
    }
    if (quiet_done_) {
      std::function<void()> done = std::move(quiet_done_);
      quiet_done_ = nullptr;
      done();
    }
  }
}

bool SqliteStore::checkpoint(int* log, int* copied) {
  // A connection that has read nothing has not opened the log, and its
  // checkpoint would copy nothing: it reads the schema once first.
  if (checkpointer_ == nullptr &&
      (sqlite3_open_v2(path_.c_str(), &checkpointer_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                       nullptr) != SQLITE_OK ||
       sqlite3_exec(checkpointer_, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr,
                    nullptr) != SQLITE_OK)) {
    // The owner's commits stay whole; the log only grows.
    sqlite3_close_v2(checkpointer_);
    checkpointer_ = nullptr;
    return false;
  }
  // PASSIVE never takes the write lock, so the owner never waits on it.
  return sqlite3_wal_checkpoint_v2(checkpointer_, "main", SQLITE_CHECKPOINT_PASSIVE, log, copied) ==
         SQLITE_OK;
}

// --- the core's statements ---------------------------------------------------

std::unique_ptr<RecordFile> SqliteStore::open_table(const FileDefinition& def) {
  auto f = std::make_unique<SqliteFile>(def);
  if (!create_table(*f)) return nullptr;
  return f;
}

Found SqliteStore::seek(RecordFile& rf, KeyQuery q, int keyno, std::span<const uint8_t> key,
                        int64_t after, uint8_t* out, int64_t* pos) {
  auto& f = static_cast<SqliteFile&>(rf);
  drop_walk(f);
  Statement& st = key_stmt(f, keyno, q);
  if (q != kQFirst) st.bind_blob(1, key);
  if (q == kQNext) st.bind_int(2, after);
  // Only the equal keys' walk stops short of the key's end.
  return read_row(f, st, keyno, q != kQEqual && q != kQNext, out, pos);
}

Walk SqliteStore::step_walk(RecordFile& rf, uint8_t* out, int64_t* pos) {
  auto& f = static_cast<SqliteFile&>(rf);
  if (!f.live || !f.has_current || f.live_pos != f.pos || f.live_keyno != f.keyno) {
    return Walk::kNone;
  }
  // The statement still stands on the current record: its next row is
  // the next along the path.
  Statement& st = *f.live;
  bool to_end = f.live_to_end;
  f.live = nullptr;
  switch (read_row(f, st, f.keyno, to_end, out, pos)) {
    case Found::kRow:
      return Walk::kRow;
    case Found::kNone:
      return to_end ? Walk::kEnd : Walk::kEqualsEnd;
    case Found::kFailed:
      break;
  }
  return Walk::kFailed;
}

Found SqliteStore::read_at(RecordFile& rf, int64_t pos, uint8_t* out) {
  auto& f = static_cast<SqliteFile&>(rf);
  drop_walk(f);
  StatementUse st(by_pos_stmt(f));
  st->bind_int(1, pos);
  Step step = st->step();
  if (step == Step::kDone) return Found::kNone;
  if (step != Step::kRow) return Found::kFailed;
  copy_record(out, f.def.record_length, st->column_blob(0));
  return Found::kRow;
}

Written SqliteStore::insert_row(RecordFile& rf, const uint8_t* rec, int64_t* pos) {
  auto& f = static_cast<SqliteFile&>(rf);
  drop_walk(f);
  StatementUse st(insert_stmt(f));
  bind_record(f, *st, rec);
  Step step = st->step();
  if (step == Step::kConstraint) return Written::kDuplicate;
  if (step != Step::kDone) return Written::kFailed;
  *pos = db_->last_insert_rowid();
  return Written::kOk;
}

Written SqliteStore::update_row(RecordFile& rf, const uint8_t* rec) {
  auto& f = static_cast<SqliteFile&>(rf);
  drop_walk(f);
  StatementUse st(update_stmt(f));
  int last = bind_record(f, *st, rec);
  st->bind_int(last + 1, f.pos);
  Step step = st->step();
  if (step == Step::kConstraint) return Written::kDuplicate;
  if (step != Step::kDone) return Written::kFailed;
  return db_->changes() == 0 ? Written::kGone : Written::kOk;
}

Written SqliteStore::delete_row(RecordFile& rf) {
  auto& f = static_cast<SqliteFile&>(rf);
  drop_walk(f);
  StatementUse st(remove_stmt(f));
  st->bind_int(1, f.pos);
  if (!st->run()) return Written::kFailed;
  return db_->changes() == 0 ? Written::kGone : Written::kOk;
}

int SqliteStore::delete_where(RecordFile& f, int keyno, size_t at,
                              std::span<const uint8_t> wanted) {
  drop_walks();
  Statement st = db_->prepare(
      "DELETE FROM " + f.table + " WHERE substr(" + key_column(static_cast<size_t>(keyno)) + ", " +
      std::to_string(at + 1) + ", " + std::to_string(wanted.size()) + ") = ?1");
  if (!st.bind_blob(1, wanted).run()) return -1;
  return static_cast<int>(std::min<int64_t>(db_->changes(), INT32_MAX));
}

bool SqliteStore::fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

bool SqliteStore::run_kept(Statement& st, const char* sql) {
  if (!st) st = db_->prepare(sql);
  StatementUse use(st);
  return use->run();
}

std::string SqliteStore::index_name(const SqliteFile& f, size_t keyno) const {
  return quote_name(f.def.name + "#k" + std::to_string(keyno));
}

bool SqliteStore::create_table(SqliteFile& f) {
  if (!exec("SAVEPOINT open_file")) return false;
  if (build_table(f)) return exec("RELEASE open_file");
  // Undoing a savepoint of our own fails only with the connection gone.
  (void)exec("ROLLBACK TO open_file");
  (void)exec("RELEASE open_file");
  return false;
}

bool SqliteStore::build_table(SqliteFile& f) {
  const FileDefinition& def = f.def;
  std::string keys = describe_keys(def);
  bool known = false;
  bool same = false;
  bool length_ok = true;
  {
    Statement st = db_->prepare(std::string("SELECT record_length, keys FROM ") + kFilesTable +
                                " WHERE name=?1");
    if (!st) return false;
    st.bind_text(1, def.name);
    Step step = st.step();
    if (step == Step::kRow) {
      known = true;
      length_ok = st.column_int(0) == def.record_length;
      same = keys == st.column_text(1);
    } else if (step != Step::kDone) {
      return false;
    }
  }
  // Records of another length would be misread; leave them untouched.
  if (!length_ok) return false;
  if (known && same) return true;

  if (!known) {
    std::string create = "CREATE TABLE IF NOT EXISTS " + f.table +
                         " (pos INTEGER PRIMARY KEY AUTOINCREMENT, rec BLOB NOT NULL";
    for (size_t k = 0; k < def.keys.size(); ++k) create += ", " + key_column(k) + " BLOB";
    create += ")";
    if (!exec(create)) return false;
  } else if (!rekey(f)) {
    return false;
  }
  for (size_t k = 0; k < def.keys.size(); ++k) {
    std::string index = std::string("CREATE ") + (def.keys[k].unique ? "UNIQUE " : "") +
                        "INDEX IF NOT EXISTS " + index_name(f, k) + " ON " + f.table + " (" +
                        key_column(k) + ")";
    if (!exec(index)) return false;
  }
  Statement st = db_->prepare(std::string("INSERT OR REPLACE INTO ") + kFilesTable +
                              " (name, record_length, keys) VALUES (?1, ?2, ?3)");
  return st.bind_text(1, def.name).bind_int(2, def.record_length).bind_text(3, keys).run();
}

bool SqliteStore::rekey(SqliteFile& f) {
  const FileDefinition& def = f.def;
  std::vector<std::string> columns = names_of("SELECT name FROM pragma_table_info(?1)", def.name);
  std::vector<std::string> indexes = names_of(
      "SELECT name FROM sqlite_schema WHERE type='index' AND tbl_name=?1 AND sql IS NOT NULL",
      def.name);
  for (const auto& index : indexes) {
    // Index names are ours: the file name, '#', the key column.
    if (!valid_file_name(index.substr(0, index.find('#'))) ||
        !exec("DROP INDEX IF EXISTS \"" + index + "\"")) {
      return false;
    }
  }
  for (size_t k = 0; k < def.keys.size(); ++k) {
    if (std::find(columns.begin(), columns.end(), key_column(k)) == columns.end() &&
        !exec("ALTER TABLE " + f.table + " ADD COLUMN " + key_column(k) + " BLOB")) {
      return false;
    }
  }
  for (const auto& c : columns) {
    bool stale =
        c.size() > 1 && c[0] == 'k' &&
        std::all_of(c.begin() + 1, c.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
        std::stoul(c.substr(1)) >= def.keys.size();
    if (stale && !exec("UPDATE " + f.table + " SET " + c + " = NULL")) return false;
  }
  if (def.keys.empty()) return true;

  std::string sql = "UPDATE " + f.table + " SET ";
  for (size_t k = 0; k < def.keys.size(); ++k) {
    sql += (k ? ", " : "") + key_column(k) + " = ?" + std::to_string(k + 1);
  }
  sql += " WHERE pos = ?" + std::to_string(def.keys.size() + 1);
  Statement write = db_->prepare(sql);
  Statement read = db_->prepare("SELECT pos, rec FROM " + f.table);
  if (!write || !read) return false;
  std::vector<uint8_t> rec(def.record_length);
  Step step;
  while ((step = read.step()) == Step::kRow) {
    copy_record(rec.data(), def.record_length, read.column_blob(1));
    for (size_t k = 0; k < def.keys.size(); ++k) {
      write.bind_blob(static_cast<int>(k + 1), key_of_record(rec.data(), def.keys[k]));
    }
    write.bind_int(static_cast<int>(def.keys.size() + 1), read.column_int(0));
    bool written = write.run();
    write.reset();
    if (!written) return false;
  }
  return step == Step::kDone;
}

std::vector<std::string> SqliteStore::names_of(const char* sql, const std::string& name) {
  std::vector<std::string> out;
  Statement st = db_->prepare(sql);
  st.bind_text(1, name);
  while (st.step() == Step::kRow) out.push_back(st.column_text(0));
  return out;
}

Statement& SqliteStore::prepare(Statement& slot, const std::string& sql) {
  if (!slot) slot = db_->prepare(sql);
  return slot;
}

Statement& SqliteStore::key_stmt(SqliteFile& f, int keyno, KeyQuery q) {
  Statement& slot =
      f.key_stmts[static_cast<size_t>(keyno) * kKeyQueryCount + static_cast<size_t>(q)];
  if (slot) return slot;
  std::string k = key_column(static_cast<size_t>(keyno));
  std::string where;
  switch (q) {
    case kQEqual:
      where = " WHERE " + k + " = ?1";
      break;
    case kQGreater:
      where = " WHERE " + k + " > ?1";
      break;
    case kQGreaterEq:
      where = " WHERE " + k + " >= ?1";
      break;
    case kQFirst:
      break;
    // Equal keys further on; the caller then tries the greater keys. Two
    // index seeks: a row-value comparison would scan the equal keys.
    case kQNext:
      where = " WHERE " + k + " = ?1 AND pos > ?2";
      break;
    case kKeyQueryCount:
      return slot;
  }
  // No LIMIT: a walk goes on stepping the same statement.
  return prepare(slot, "SELECT pos, rec FROM " + f.table + where + " ORDER BY " + k + ", pos");
}

// Each statement's SQL is made only while it is not yet prepared: making
// it cost a writing call as much as several of its key encodings.
Statement& SqliteStore::by_pos_stmt(SqliteFile& f) {
  if (f.by_pos) return f.by_pos;
  return prepare(f.by_pos, "SELECT rec FROM " + f.table + " WHERE pos = ?1");
}

Statement& SqliteStore::insert_stmt(SqliteFile& f) {
  if (f.insert) return f.insert;
  std::string cols = "rec";
  std::string vals = "?1";
  for (size_t k = 0; k < f.def.keys.size(); ++k) {
    cols += ", " + key_column(k);
    vals += ", ?" + std::to_string(k + 2);
  }
  return prepare(f.insert, "INSERT INTO " + f.table + " (" + cols + ") VALUES (" + vals + ")");
}

Statement& SqliteStore::update_stmt(SqliteFile& f) {
  if (f.update) return f.update;
  std::string sets = "rec = ?1";
  for (size_t k = 0; k < f.def.keys.size(); ++k) {
    sets += ", " + key_column(k) + " = ?" + std::to_string(k + 2);
  }
  return prepare(f.update, "UPDATE " + f.table + " SET " + sets + " WHERE pos = ?" +
                               std::to_string(f.def.keys.size() + 2));
}

Statement& SqliteStore::remove_stmt(SqliteFile& f) {
  if (f.remove) return f.remove;
  return prepare(f.remove, "DELETE FROM " + f.table + " WHERE pos = ?1");
}

int SqliteStore::bind_record(const SqliteFile& f, Statement& st, const uint8_t* rec) {
  st.bind_blob(1, {rec, f.def.record_length});
  int i = 1;
  for (const auto& key : f.def.keys) st.bind_blob(++i, key_of_record(rec, key));
  return i;
}

Found SqliteStore::read_row(SqliteFile& f, Statement& st, int keyno, bool to_end, uint8_t* out,
                            int64_t* pos) {
  Step step = st.step();
  if (step != Step::kRow) {
    st.reset();
    return step == Step::kDone ? Found::kNone : Found::kFailed;
  }
  *pos = st.column_int(0);
  copy_record(out, f.def.record_length, st.column_blob(1));
  if (in_transaction()) {
    f.live = &st;
    f.live_to_end = to_end;
    f.live_pos = *pos;
    f.live_keyno = keyno;
  } else {
    st.reset();
  }
  return Found::kRow;
}

void SqliteStore::drop_walk(SqliteFile& f) {
  if (f.live != nullptr) f.live->reset();
  f.live = nullptr;
}

void SqliteStore::drop_walks() {
  for (const auto& f : files()) {
    if (f) drop_walk(static_cast<SqliteFile&>(*f));
  }
}

bool SqliteStore::close_batch() {
  if (!batch_) return true;
  batch_ = false;
  drop_walks();
  if (!db_->in_transaction()) return false;
  if (exec("COMMIT")) return true;
  lost_ = true;
  rollback_all();
  return false;
}

void SqliteStore::rollback_all() {
  drop_walks();
  // A failed ROLLBACK leaves nothing more to try; SQLite has then undone
  // the transaction itself.
  if (db_->in_transaction()) (void)exec("ROLLBACK");
  forget_all();
}

void SqliteStore::forget_all() {
  drop_walks();
  forget_positions();
}

std::unique_ptr<Store> open_sqlite_store(const std::filesystem::path& path, std::string* error) {
  std::unique_ptr<Connection> db = Connection::open(path, error);
  if (!db) return nullptr;
  auto store = std::make_unique<SqliteStore>(std::move(db));
  if (!store->init(error)) return nullptr;
  return store;
}

std::unique_ptr<Store> open_sqlite_reader(const std::filesystem::path& path, std::string* error) {
  std::unique_ptr<Connection> db = Connection::open(path, error, true);
  if (!db) return nullptr;
  auto store = std::make_unique<SqliteStore>(std::move(db));
  if (!store->init_reader(error)) return nullptr;
  return store;
}

sqlite3* native_handle(Store& store) {
  auto* sqlite = dynamic_cast<SqliteStore*>(&store);
  return sqlite != nullptr ? sqlite->handle() : nullptr;
}

bool SqliteStore::last_failure_disk_full() const {
  sqlite3* db = db_->handle();
  return sqlite3_extended_errcode(db) == SQLITE_FULL || sqlite3_system_errno(db) == ENOSPC;
}

}  // namespace quindora::store
