// The record store over PostgreSQL.
//
// Each record file is a table: `pos` (a bigint identity, the absolute
// position, never handed out twice), `rec` (the whole record) and one bytea
// column k<n> per key holding the key's comparable bytes. bytea compares
// as memcmp, and an index on (k<n>, pos) walks equal keys in insertion
// order, so "next along the key path" is the first row beyond the current
// (k<n>, pos) pair, as in the SQLite store.
#include "store/pg/pg_store.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/key_encoding.h"
#include "store/pg/pg_schema.h"

namespace quindora::store {

namespace {

using host::FileDefinition;

constexpr const char* kFilesTable = "\"store:files\"";
// Each store's last commit that wrote, by the store's random token: after a
// lost answer to COMMIT it says whether the commit happened.
constexpr const char* kCommitsTable = "\"store:commits\"";
// Held while the host's tables or a record file's table are made, so that
// two hosts starting at once do not both create them.
constexpr int64_t kSchemaLock = 0x71756e64;
// Every transaction of a call or of begin() holds this lock, shared, from
// before its snapshot to its end; the run after one that met another
// host's transaction holds it alone. So that run waits for the others
// instead of meeting them again, and sees what they committed.
constexpr const char* kTakeShared =
    "SELECT pg_advisory_lock_shared(1903520612); COMMIT; BEGIN ISOLATION LEVEL SERIALIZABLE";
constexpr const char* kTakeAlone =
    "SELECT pg_advisory_lock(1903520612); COMMIT; BEGIN ISOLATION LEVEL SERIALIZABLE";

// PostgreSQL cuts identifiers at 63 bytes; an index name adds "#k" and
// the key number, so file names stay below that.
constexpr size_t kMaxTableName = 56;

// A record file's indexes and its row in the files table, which says what
// its key columns hold.
bool index_and_define(PgConnection& db, const FileDefinition& def) {
  std::string table = quote_name(def.name);
  for (size_t k = 0; k < def.keys.size(); ++k) {
    std::string c = key_column(k);
    std::string index = std::string("CREATE ") + (def.keys[k].unique ? "UNIQUE " : "") +
                        "INDEX IF NOT EXISTS " + quote_name(def.name + "#" + c) + " ON " + table +
                        " (" + c + (def.keys[k].unique ? "" : ", pos") + ")";
    if (!db.exec(index)) return false;
  }
  return db
      .run(std::string("INSERT INTO ") + kFilesTable +
               " (name, record_length, keys) VALUES ($1, $2, $3)"
               " ON CONFLICT (name) DO UPDATE SET record_length = excluded.record_length,"
               " keys = excluded.keys",
           PgArgs().ascii(def.name).integer(def.record_length).ascii(describe_keys(def)))
      .ok();
}

// Unique among the stores that ever shared a database, in practice.
int64_t random_token() {
  std::random_device device;
  uint64_t t = (uint64_t{device()} << 32) ^ device();
  return static_cast<int64_t>(t >> 1);
}

}  // namespace

// A record file with the SQL of every statement, made once at open.
struct PgFile final : RecordFile {
  explicit PgFile(const FileDefinition& definition) : RecordFile(definition) {}

  std::vector<std::string> key_sql;  // keyno * kKeyQueryCount + query
  std::string by_pos, exists, insert, update, remove;

  // The answers of reads the running call made since it last wrote the
  // file, by statement and parameters (see PgStore::read_row); they belong
  // to the store's transaction numbered `answers_of`.
  struct Answer {
    Found found;
    int64_t pos;
    std::vector<uint8_t> rec;
  };
  std::unordered_map<std::string, Answer> answers;
  uint64_t answers_of = 0;
};

namespace {

// Enough for the records a call reads again, not for a long walk's.
constexpr size_t kMaxAnswers = 256;

// The statement (by its text's address, fixed while the file is open) and
// its parameters, each after its length.
std::string answer_key(const std::string& sql, const PgArgs& args) {
  std::string key = std::to_string(reinterpret_cast<uintptr_t>(&sql));
  for (size_t i = 0; i < args.size(); ++i) {
    key += ':' + std::to_string(args.value(i).size()) + ':';
    key += args.value(i);
  }
  return key;
}

}  // namespace

PgStore::PgStore(std::unique_ptr<PgConnection> db, std::string conninfo)
    : db_(std::move(db)),
      conninfo_(std::move(conninfo)),
      token_(random_token()),
      accounts_(*db_),
      mail_(*db_),
      presence_(*db_),
      text_(*db_, changes_, &call_no_) {}

PgStore::~PgStore() {
  if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
}

bool PgStore::init(std::string* error) {
  // Each step commits on its own, so that one host's start-up never holds
  // the schema lock through another's.
  if (!db_->exec("BEGIN")) {
    if (error) *error = db_->error();
    return false;
  }
  if (!create_pg_host_tables(*db_, error)) {
    (void)db_->exec("ROLLBACK");
    return false;
  }
  if (!db_->exec("COMMIT")) {
    if (error) *error = db_->error();
    return false;
  }
  return true;
}

// --- transactions -----------------------------------------------------------

bool PgStore::begin() {
  if (in_call_ || own_) return true;
  own_ = start("");
  return own_;
}

bool PgStore::commit() {
  if (!own_) return true;
  own_ = false;
  // Work outside a call is on disk when commit returns.
  // COMMIT of a transaction a failed statement spoiled answers as a
  // success (it rolls back): such a transaction is never committed.
  if (db_->transaction_failed() ||
      (deferred_ && !db_->exec("SET LOCAL synchronous_commit TO on")) || !finish()) {
    retryable_ = worth_rerun();
    rollback_all();
    return false;
  }
  return true;
}

void PgStore::rollback() {
  if (in_call_) {
    call_no_ = ++transaction_no_;  // the answers may be of writes undone
    if (!db_->has_deferred()) (void)db_->exec("ROLLBACK TO SAVEPOINT call");
    forget_positions();
  } else if (own_) {
    own_ = false;
    retryable_ = worth_rerun();
    rollback_all();
  }
}

bool PgStore::begin_call() {
  if (in_call_ || own_) return false;
  // Many calls read and write nothing: their transaction is opened with
  // their first statement, and never when there is none.
  in_call_ = start("; SAVEPOINT call", true);
  call_no_ = in_call_ ? transaction_no_ : 0;
  return in_call_;
}

bool PgStore::end_call(bool keep) {
  if (!in_call_) return false;
  in_call_ = false;
  call_no_ = 0;
  if (db_->has_deferred()) {
    db_->drop_deferred();
    locked_ = false;
    forget_positions();
    return keep;
  }
  if (keep && !db_->conflict() && !db_->transaction_failed() && finish()) return true;
  retryable_ = worth_rerun();
  rollback_all();
  return false;
}

bool PgStore::defer_sync() {
  if (deferred_) return true;
  std::string error;
  std::unique_ptr<PgConnection> sync = PgConnection::open(conninfo_, &error);
  if (!sync || !sync->on_connect("SET application_name = 'quindora sync'") ||
      !db_->on_connect("SET synchronous_commit TO off")) {
    return false;
  }
  std::lock_guard<std::mutex> lock(sync_mutex_);
  sync_ = std::move(sync);
  deferred_ = true;
  return true;
}

void PgStore::note_written(int64_t n) {
  // Without deferred syncs every commit is on disk when it returns.
  if (deferred_) {
    std::lock_guard<std::mutex> lock(marks_mutex_);
    unsynced_marks_.push_back(n);
  }
  last_written_.store(n);
}

bool PgStore::sync_log() {
  std::lock_guard<std::mutex> lock(sync_mutex_);
  if (!sync_) return true;
  int64_t covered = last_written_.load();
  std::string marks;  // the commits the flush covers, "1,2,3"
  size_t mark_count = 0;
  {
    std::lock_guard<std::mutex> marks_lock(marks_mutex_);
    for (int64_t m : unsynced_marks_) {
      if (m > covered) break;
      marks += (marks.empty() ? "" : ",") + std::to_string(m);
      ++mark_count;
    }
  }
  auto synced = [&] {
    std::lock_guard<std::mutex> marks_lock(marks_mutex_);
    auto end = std::upper_bound(unsynced_marks_.begin(), unsynced_marks_.end(), covered);
    unsynced_marks_.erase(unsynced_marks_.begin(), end);
  };
  const char* flush = "BEGIN; SELECT pg_logical_emit_message(true, 'quindora', ''); COMMIT";
  // The marks the flush covers are of no more use.
  auto forget_marks = [&] {
    (void)sync_->run(
        std::string("DELETE FROM ") + kCommitsTable + " WHERE host = $1 AND batch < $2",
        PgArgs().integer(token_).integer(covered));
  };
  bool ok = sync_->ensure_connected() && sync_->exec(flush);
  if (ok) {
    forget_marks();
    synced();
    return true;
  }
  if (sync_->in_transaction()) (void)sync_->exec("ROLLBACK");
  if (!sync_->lost()) return false;
  // The server may have restarted, keeping its log up to some commit, or
  // a standby taken over, whose log may lack the last commits of the lost
  // server though the store went on writing on it: every commit the flush
  // was for must be there.
  if (!sync_->ensure_connected() || !sync_->exec(flush)) return false;
  if (mark_count > 0) {
    PgResult r =
        sync_->run(std::string("SELECT count(*) FROM ") + kCommitsTable +
                       " WHERE host = $1 AND batch = ANY(string_to_array($2, ',')::int8[])",
                   PgArgs().integer(token_).ascii(marks));
    if (!r.ok() || r.integer(0, 0) != static_cast<int64_t>(mark_count)) return false;
  }
  forget_marks();
  synced();
  return true;
}

// --- the core's statements ---------------------------------------------------

std::unique_ptr<RecordFile> PgStore::open_table(const FileDefinition& def) {
  if (def.name.size() > kMaxTableName) return nullptr;
  ++transaction_no_;  // a file's keys may be rebuilt: no answer stands
  auto f = std::make_unique<PgFile>(def);
  make_sql(*f);
  if (!create_table(*f)) return nullptr;
  return f;
}

Found PgStore::seek(RecordFile& rf, KeyQuery q, int keyno, std::span<const uint8_t> key,
                    int64_t after, uint8_t* out, int64_t* pos) {
  auto& f = static_cast<PgFile&>(rf);
  PgArgs args;
  if (q != kQFirst) args.bytes(key);
  if (q == kQNext) args.integer(after);
  return read_row(f, key_sql(f, keyno, q), args, out, pos);
}

Found PgStore::read_at(RecordFile& rf, int64_t pos, uint8_t* out) {
  auto& f = static_cast<PgFile&>(rf);
  return read_row(f, f.by_pos, PgArgs().integer(pos), out, nullptr);
}

Found PgStore::read_row(PgFile& f, const std::string& sql, const PgArgs& args, uint8_t* out,
                        int64_t* pos) {
  // A call's transaction reads one snapshot (SERIALIZABLE): until it writes
  // the file again, a read repeated answers as the first did, and the
  // first took the predicate locks for both.
  bool keep = in_call_ && !db_->transaction_failed();
  std::string key;
  if (keep) {
    if (f.answers_of != transaction_no_) {
      f.answers.clear();
      f.answers_of = transaction_no_;
    }
    key = answer_key(sql, args);
    if (auto it = f.answers.find(key); it != f.answers.end()) {
      if (it->second.found == Found::kRow) {
        std::memcpy(out, it->second.rec.data(), it->second.rec.size());
        if (pos != nullptr) *pos = it->second.pos;
      }
      return it->second.found;
    }
  }
  PgResult r = db_->run(sql, args);
  if (!r.ok()) return Found::kFailed;
  Found found = r.rows() == 0 ? Found::kNone : Found::kRow;
  int64_t at = 0;
  if (found == Found::kRow) {
    if (pos != nullptr) *pos = at = r.integer(0, 0);
    copy_record(out, f.def.record_length, r.bytes(0, pos != nullptr ? 1 : 0));
  }
  if (keep && f.answers.size() < kMaxAnswers) {
    PgFile::Answer a{found, at, {}};
    if (found == Found::kRow) a.rec.assign(out, out + f.def.record_length);
    f.answers.emplace(std::move(key), std::move(a));
  }
  return found;
}

Written PgStore::insert_row(RecordFile& rf, const uint8_t* rec, int64_t* pos) {
  auto& f = static_cast<PgFile&>(rf);
  f.answers.clear();
  PgResult r = db_->run(f.insert, record_args(f, rec));
  if (!r.ok()) return Written::kFailed;
  if (r.rows() == 0) return Written::kDuplicate;
  ++changes_;
  *pos = r.integer(0, 0);
  return Written::kOk;
}

Written PgStore::update_row(RecordFile& rf, const uint8_t* rec) {
  auto& f = static_cast<PgFile&>(rf);
  f.answers.clear();
  PgArgs args = record_args(f, rec);
  args.integer(f.pos);
  PgResult r = db_->run(f.update, args);
  if (!r.ok()) return Written::kFailed;
  if (r.rows() == 0) {
    // Refused by a unique key, or the record went meanwhile.
    PgResult still = db_->run(f.exists, PgArgs().integer(f.pos));
    if (!still.ok()) return Written::kFailed;
    return still.rows() > 0 ? Written::kDuplicate : Written::kGone;
  }
  ++changes_;
  return Written::kOk;
}

Written PgStore::delete_row(RecordFile& rf) {
  auto& f = static_cast<PgFile&>(rf);
  f.answers.clear();
  PgResult r = db_->run(f.remove, PgArgs().integer(f.pos));
  if (!r.ok()) return Written::kFailed;
  changes_ += r.affected();
  return r.affected() == 0 ? Written::kGone : Written::kOk;
}

int PgStore::delete_where(RecordFile& f, int keyno, size_t at, std::span<const uint8_t> wanted) {
  static_cast<PgFile&>(f).answers.clear();
  PgResult r =
      db_->run("DELETE FROM " + f.table + " WHERE substring(" +
                   key_column(static_cast<size_t>(keyno)) + " FROM $2::int FOR $3::int) = $1",
               PgArgs()
                   .bytes(wanted)
                   .integer(static_cast<int64_t>(at + 1))
                   .integer(static_cast<int64_t>(wanted.size())));
  if (!r.ok()) return -1;
  changes_ += r.affected();
  return static_cast<int>(std::min<int64_t>(r.affected(), INT32_MAX));
}

bool PgStore::lock_schema() {
  return lock_pg_schema(*db_);
}

void PgStore::make_sql(PgFile& f) {
  const auto& keys = f.def.keys;
  f.key_sql.resize(keys.size() * kKeyQueryCount);
  for (size_t k = 0; k < keys.size(); ++k) {
    std::string c = key_column(k);
    // A unique key orders by itself; equal keys go by position.
    std::string order = " ORDER BY " + c + (keys[k].unique ? "" : ", pos") + " LIMIT 1";
    std::string select = "SELECT pos, rec FROM " + f.table;
    std::string* q = &f.key_sql[k * kKeyQueryCount];
    q[kQEqual] = select + " WHERE " + c + " = $1" + order;
    q[kQGreater] = select + " WHERE " + c + " > $1" + order;
    q[kQGreaterEq] = select + " WHERE " + c + " >= $1" + order;
    q[kQFirst] = select + order;
    q[kQNext] = select + " WHERE " + c + " = $1 AND pos > $2 ORDER BY " + c + ", pos LIMIT 1";
  }
  f.by_pos = "SELECT rec FROM " + f.table + " WHERE pos = $1";
  f.exists = "SELECT 1 FROM " + f.table + " WHERE pos = $1";
  f.remove = "DELETE FROM " + f.table + " WHERE pos = $1";
  std::string cols = "rec", vals = "$1", sets = "rec = $1", clash;
  for (size_t k = 0; k < keys.size(); ++k) {
    std::string c = key_column(k), p = "$" + std::to_string(k + 2);
    cols += ", " + c;
    vals += ", " + p;
    sets += ", " + c + " = " + p;
    if (keys[k].unique) clash += std::string(clash.empty() ? "" : " OR ") + "o." + c + " = " + p;
  }
  // Any unique index refusing the row leaves it out of the result.
  f.insert = "INSERT INTO " + f.table + " (" + cols + ") VALUES (" + vals +
             ") ON CONFLICT DO NOTHING RETURNING pos";
  std::string at = "$" + std::to_string(keys.size() + 2);
  f.update = "UPDATE " + f.table + " SET " + sets + " WHERE pos = " + at;
  if (!clash.empty()) {
    f.update += " AND NOT EXISTS (SELECT 1 FROM " + f.table + " o WHERE o.pos <> " + at + " AND (" +
                clash + "))";
  }
  f.update += " RETURNING pos";
}

bool PgStore::create_table(PgFile& f) {
  bool nested = db_->in_transaction();
  // Rebuilding a large file's keys may take longer than any call should.
  if (!db_->exec(nested ? "SAVEPOINT open_file" : "BEGIN") ||
      !db_->exec("SET LOCAL statement_timeout = 0")) {
    if (!nested && db_->in_transaction()) (void)db_->exec("ROLLBACK");
    return false;
  }
  if (build_table(f) && db_->exec(nested ? "RELEASE SAVEPOINT open_file" : "COMMIT")) return true;
  if (nested) {
    (void)db_->exec("ROLLBACK TO SAVEPOINT open_file; RELEASE SAVEPOINT open_file");
  } else if (db_->in_transaction()) {
    (void)db_->exec("ROLLBACK");
  }
  return false;
}

bool PgStore::build_table(PgFile& f) {
  const FileDefinition& def = f.def;
  std::string keys = describe_keys(def);
  auto stored = [&] {
    return db_->run(
        std::string("SELECT record_length, keys FROM ") + kFilesTable + " WHERE name = $1",
        PgArgs().ascii(def.name));
  };
  PgResult r = stored();
  if (!r.ok()) return false;
  // Known and unchanged: nothing to lock or build.
  if (r.rows() > 0 && r.integer(0, 0) == def.record_length && r.text(0, 1) == keys) return true;
  if (!lock_schema()) return false;
  r = stored();  // another host may have made it meanwhile
  if (!r.ok()) return false;
  bool known = r.rows() > 0;
  if (known && r.integer(0, 0) != def.record_length) return false;
  if (known && r.text(0, 1) == keys) return true;
  if (!known) return create_pg_file_table(*db_, def);
  return rekey(f) && index_and_define(*db_, def);
}

bool PgStore::rekey(PgFile& f) {
  const FileDefinition& def = f.def;
  PgResult indexes = db_->run(
      "SELECT indexname::text FROM pg_indexes WHERE schemaname = current_schema()"
      " AND tablename = $1 AND indexname <> $2",
      PgArgs().ascii(def.name).ascii(def.name + "_pkey"));
  if (!indexes.ok()) return false;
  for (int i = 0; i < indexes.rows(); ++i) {
    std::string index = indexes.text(i, 0);
    // Index names are ours: the file name, '#', the key column.
    if (index.rfind(def.name + "#k", 0) != 0 ||
        !valid_file_name(index.substr(def.name.size() + 1)) ||
        !db_->exec("DROP INDEX IF EXISTS " + quote_name(index))) {
      return false;
    }
  }
  PgResult columns = db_->run(
      "SELECT column_name::text FROM information_schema.columns"
      " WHERE table_schema = current_schema() AND table_name = $1",
      PgArgs().ascii(def.name));
  if (!columns.ok()) return false;
  for (size_t k = 0; k < def.keys.size(); ++k) {
    if (!db_->exec("ALTER TABLE " + f.table + " ADD COLUMN IF NOT EXISTS " + key_column(k) +
                   " bytea")) {
      return false;
    }
  }
  for (int i = 0; i < columns.rows(); ++i) {
    std::string c = columns.text(i, 0);
    bool stale =
        c.size() > 1 && c.size() < 10 && c[0] == 'k' &&
        std::all_of(c.begin() + 1, c.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) &&
        std::stoul(c.substr(1)) >= def.keys.size();
    if (stale && !db_->exec("UPDATE " + f.table + " SET " + c + " = NULL")) return false;
  }
  if (def.keys.empty()) return true;
  std::string sql = "UPDATE " + f.table + " SET ";
  for (size_t k = 0; k < def.keys.size(); ++k) {
    sql += (k ? ", " : "") + key_column(k) + " = $" + std::to_string(k + 1);
  }
  sql += " WHERE pos = $" + std::to_string(def.keys.size() + 1);
  PgResult rows = db_->run("SELECT pos, rec FROM " + f.table);
  if (!rows.ok()) return false;
  std::vector<uint8_t> rec(def.record_length);
  for (int i = 0; i < rows.rows(); ++i) {
    copy_record(rec.data(), def.record_length, rows.bytes(i, 1));
    PgArgs args;
    for (const auto& key : def.keys) args.bytes(key_of_record(rec.data(), key));
    args.integer(rows.integer(i, 0));
    if (!db_->run(sql, args).ok()) return false;
  }
  return true;
}

PgArgs PgStore::record_args(const PgFile& f, const uint8_t* rec) {
  PgArgs args;
  args.bytes({rec, f.def.record_length});
  for (const auto& key : f.def.keys) args.bytes(key_of_record(rec, key));
  return args;
}

const std::string& PgStore::key_sql(const PgFile& f, int keyno, KeyQuery q) const {
  return f.key_sql[static_cast<size_t>(keyno) * kKeyQueryCount + static_cast<size_t>(q)];
}

bool PgStore::start(const char* then, bool deferred) {
  ++transaction_no_;
  retryable_ = false;
  lost_commit_ = false;
  if (!db_->ensure_connected()) return false;
  db_->clear_conflict();
  db_->drop_deferred();
  bool alone = alone_next_;
  locked_ = true;
  changes_at_start_ = changes_;
  std::string sql = std::string(alone ? kTakeAlone : kTakeShared) + then;
  if (deferred) {
    db_->defer(std::move(sql));
    alone_next_ = false;
    return true;
  }
  if (db_->exec(sql)) {
    alone_next_ = false;
    return true;
  }
  rollback_all();
  return false;
}

bool PgStore::finish() {
  int64_t n = ++commit_no_;
  bool wrote = changes_ != changes_at_start_;
  // Our own numbers, not input: written into the SQL so the mark costs no
  // round trip of its own. Only a transaction that wrote leaves one, and
  // it is a plain insert, which reads nothing other transactions write.
  std::string sql = std::string("INSERT INTO ") + kCommitsTable + " (host, batch) SELECT " +
                    std::to_string(token_) + ", " + std::to_string(n) +
                    " WHERE txid_current_if_assigned() IS NOT NULL; COMMIT";
  if (locked_) sql += "; SELECT pg_advisory_unlock_all()";
  if (db_->exec(sql)) {
    locked_ = false;
    if (wrote) note_written(n);
    return true;
  }
  if (!db_->lost()) return false;
  // The session's locks went with it.
  locked_ = false;
  for (int tries = 0; tries < 10; ++tries) {
    if (!db_->ensure_connected()) continue;
    PgResult r =
        db_->run(std::string("SELECT 1 FROM ") + kCommitsTable + " WHERE host = $1 AND batch = $2",
                 PgArgs().integer(token_).integer(n));
    if (!r.ok()) continue;
    if (r.rows() > 0) {
      if (wrote) note_written(n);
      return true;
    }
    lost_commit_ = true;
    return false;
  }
  // Whether it committed stays unknown: nothing is said to have happened.
  return false;
}

void PgStore::rollback_all() {
  // Never sent: nothing to roll back and no lock taken.
  if (db_->has_deferred()) locked_ = false;
  db_->drop_deferred();
  if (db_->lost()) locked_ = false;
  if (db_->in_transaction()) (void)db_->exec("ROLLBACK");
  if (locked_ && db_->exec("SELECT pg_advisory_unlock_all()")) locked_ = false;
  // Whatever comes next may be this run again.
  if (retryable_) alone_next_ = true;
  forget_positions();
}

bool lock_pg_schema(PgConnection& db) {
  return db.run("SELECT pg_advisory_xact_lock($1)", PgArgs().integer(kSchemaLock)).ok();
}

bool create_pg_host_tables(PgConnection& db, std::string* error) {
  bool made =
      lock_pg_schema(db) &&
      db.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kFilesTable +
              " (name text PRIMARY KEY, record_length bigint NOT NULL, keys text NOT NULL)");
  if (!made) {
    if (error) *error = db.error();
    return false;
  }
  if (!db.exec(std::string("CREATE TABLE IF NOT EXISTS ") + kCommitsTable +
               " (host bigint NOT NULL, batch bigint NOT NULL, PRIMARY KEY (host, batch))")) {
    if (error) *error = db.error();
    return false;
  }
  int64_t changes = 0;  // the tables' own counter, of no use here
  return PgAccountTable(db).create(error) && PgMailTable(db).create(error) &&
         PgPresenceTable(db).create(error) && PgTextTable(db, changes).create(error);
}

bool create_pg_file_table(PgConnection& db, const FileDefinition& def) {
  if (!valid_file_definition(def) || def.name.size() > kMaxTableName) return false;
  std::string create = "CREATE TABLE IF NOT EXISTS " + quote_name(def.name) +
                       " (pos bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, rec bytea NOT NULL";
  for (size_t k = 0; k < def.keys.size(); ++k) create += ", " + key_column(k) + " bytea";
  create += ")";
  return db.exec(create) && index_and_define(db, def);
}

std::unique_ptr<Store> open_pg_store(const std::string& conninfo, std::string* error) {
  std::unique_ptr<PgConnection> db = PgConnection::open(conninfo, error);
  // The name lets an operator tell the store's sessions from the link's.
  if (!db) return nullptr;
  db->count_round_trips();
  // Between transactions the store's session holds nothing a new one
  // would lack.
  db->reread_when_lost();
  if (!db->on_connect("SET application_name = 'quindora store'")) {
    if (error) *error = db->error();
    return nullptr;
  }
  auto store = std::make_unique<PgStore>(std::move(db), conninfo);
  if (!store->init(error)) return nullptr;
  return store;
}

std::string PgStore::last_failure() const {
  return db_->error();
}

}  // namespace quindora::store
