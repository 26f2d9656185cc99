// The copy back reads the PostgreSQL database in one repeatable-read
// transaction, so it sees one moment of it even while hosts still write,
// and writes the new SQLite database in one transaction. The SQLite store
// itself makes the new database's tables, so they are exactly what a host
// opens; the rows then go column by column by name. A PostgreSQL column
// "<name>_key" is the folded form of <name> (or <name>_id) and is left
// out; an identity column SQLite has no column for gives the row id, which
// keeps the rows' order.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "store/conninfo.h"
#include "store/key_encoding.h"
#include "store/mail_table.h"
#include "store/pg/pg_connection.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/sqlite_store.h"
#include "store/sqlite/statement.h"
#include "store/store_copy.h"
#include "store/store_core.h"

namespace quindora::store {

namespace {

using host::FileDefinition;

// The table in which PostgreSQL lists the record files by name, record length and key description.
// copy_from_postgresql builds the file definitions from it, and plan_tables keeps it out of the
// host tables on both sides.
constexpr const char* kFilesTable = "store:files";
// Rows read from PostgreSQL at a time.
constexpr int kBatch = 500;

// Tables only hosts sharing a database keep: the link between them and the
// log of commits whose answer was lost.
bool shared_only(const std::string& table) {
  // Searching backwards from place 0 can only match at the very start, so this is a prefix test:
  // "link_a" passes and "my_link_a" does not.
  return table == "store:commits" || table.rfind("link_", 0) == 0;
}

// A SQLite column and the PostgreSQL column it takes its value from.
struct Column {
  std::string name;                                   // SQLite's; "rowid" for the row id
  enum Kind { kInteger, kText, kBlob } kind = kBlob;  // as SQLite declares it
  int from = -1;         // the PostgreSQL column, then its place in the select
  bool primary = false;  // part of SQLite's primary key
  // The PostgreSQL column holds only the folded form of a user id: the
  // account's own spelling is given back.
  bool folded_id = false;
};

// What is worked out once for a host table and used twice: copy_table fills SQLite by it and
// check_table reads back by it. The columns, the select list and the parameters share one order,
// column i being parameter i + 1, so bind() serves both the insert and the find.
struct TablePlan {
  std::string name;
  std::vector<Column> columns;
  std::string select, insert, find;
  // A PostgreSQL identity column whose sequence an AUTOINCREMENT table
  // goes on after.
  std::string sequence_column;
};

// Fills a new database whose tables exist already. Both connections are borrowed and must outlive
// it. src_ must be in a transaction before run(), since the cursors live in one, while run()
// begins and ends the one on dst_. A step that fails leaves its reason in result_.error and
// returns false; a difference is only counted, so that one run can report several. run() moves
// result_ out, so an object serves one run.
class BackCopier {
 public:
  BackCopier(PgConnection& src, Connection& dst) : src_(src), dst_(dst) {}

  CopyResult run(const std::vector<FileDefinition>& files) {
    files_ = files;
    // IMMEDIATE takes the write lock at once, so a database that cannot be written fails here and
    // not at some later insert.
    if (!dst_.exec("BEGIN IMMEDIATE"))
      return failed("cannot write the new database: " + dst_.error());
    // No row is written until the tables and columns of both sides are matched. The spellings have
    // to be loaded before copy_table and check_table, because bytes_of looks the folded ids up in
    // them.
    if (!plan_tables() || !read_spellings()) return undone();
    for (const FileDefinition& def : files_) {
      if (!copy_file(def)) return undone();
    }
    for (const TablePlan& plan : plans_) {
      if (!copy_table(plan)) return undone();
    }
    // This raises the number in the row that copy_table brought over, so it must follow the
    // copying, which would otherwise delete and replace the row. It must also precede the checks,
    // which expect the raised number.
    if (!continue_mail_numbers()) return undone();
    for (const FileDefinition& def : files_) {
      if (!check_file(def)) return undone();
    }
    for (const TablePlan& plan : plans_) {
      if (!check_table(plan)) return undone();
    }
    // The checks read inside the transaction that is still open, so a difference can be undone by
    // rolling back. The error stays empty on this path and the mismatches give the reason.
    if (result_.mismatch_count > 0) return undone();
    if (!dst_.exec("COMMIT")) return failed("the new database refused the commit: " + dst_.error());
    result_.copied = true;
    return std::move(result_);
  }

 private:
  bool fail(const std::string& what) {
    result_.error = what;
    return false;
  }
  CopyResult failed(const std::string& what) {
    fail(what);
    return undone();
  }
  CopyResult undone() {
    // The transaction may be closed already: BEGIN itself can have failed, and SQLite rolls back
    // by itself after some errors, such as a full disk.
    if (dst_.in_transaction()) (void)dst_.exec("ROLLBACK");
    result_.copied = false;
    return std::move(result_);
  }

  // The last number the sequence of `table`.`column` gave, 0 when none.
  std::optional<int64_t> pg_sequence(const std::string& table, const std::string& column) {
    // pg_get_serial_sequence reads its first argument as an identifier, so a name with a colon or
    // capitals must come quoted, but it takes the second as the plain column name. A sequence that
    // has given no number yet has a null last value, which becomes 0.
    PgResult r = src_.run(
        "SELECT coalesce(pg_sequence_last_value(pg_get_serial_sequence($1, $2)::regclass), 0)",
        PgArgs().ascii(quote_any_name(table)).ascii(column));
    if (!r.ok() || r.rows() != 1) {
      fail("cannot read the positions of " + table + ": " + src_.error());
      return std::nullopt;
    }
    return r.integer(0, 0);
  }

  // An AUTOINCREMENT table's counter: past `highest`, which may be past
  // every row left.
  bool set_autoincrement(const std::string& table, int64_t highest) {
    // max() keeps the counter from falling below what the inserts have set. With rows up to 7
    // copied and a PostgreSQL sequence that reached 12, seq goes from 7 to 12 and the next new row
    // gets 13, so the numbers of deleted rows are not given out again.
    Statement up = dst_.prepare("UPDATE sqlite_sequence SET seq = max(seq, ?2) WHERE name = ?1");
    if (!up.bind_text(1, table).bind_int(2, highest).run())
      return fail("cannot set the positions of " + table + ": " + dst_.error());
    // SQLite adds a table's row to sqlite_sequence with the first insert, so a table that never
    // had one has nothing to update. The row is then added here, unless the sequence gave no
    // number either.
    if (dst_.changes() > 0 || highest <= 0) return true;
    Statement add = dst_.prepare("INSERT INTO sqlite_sequence (name, seq) VALUES (?1, ?2)");
    return add.bind_text(1, table).bind_int(2, highest).run() ||
           fail("cannot set the positions of " + table + ": " + dst_.error());
  }

  // ---- what goes where ---------------------------------------------------

  bool plan_tables() {
    std::set<std::string> files;
    for (const FileDefinition& def : files_) files.insert(def.name);
    std::set<std::string> pg_tables;
    {
      PgResult r = src_.run(
          "SELECT table_name::text FROM information_schema.tables"
          " WHERE table_schema = current_schema() AND table_type = 'BASE TABLE'");
      if (!r.ok()) return fail("cannot look into the PostgreSQL database: " + src_.error());
      for (int i = 0; i < r.rows(); ++i) pg_tables.insert(r.text(i, 0));
    }
    std::vector<std::pair<std::string, std::string>> sqlite_tables;  // name, its SQL
    {
      Statement st = dst_.prepare("SELECT name, sql FROM sqlite_schema WHERE type = 'table'");
      Step step;
      while ((step = st.step()) == Step::kRow) {
        std::string name = st.column_text(0);
        // SQLite's own tables, the list of record files and the record files get no plan.
        // copy_file sees to the record files, and set_autoincrement to the counters in
        // sqlite_sequence.
        if (name.rfind("sqlite_", 0) == 0 || name == kFilesTable || files.count(name) > 0) continue;
        sqlite_tables.emplace_back(name, st.column_text(1));
      }
      if (step != Step::kDone) return fail("cannot read the new database: " + dst_.error());
    }
    std::set<std::string> planned;
    for (const auto& [name, sql] : sqlite_tables) {
      if (pg_tables.count(name) == 0) return fail("the PostgreSQL database has no table " + name);
      TablePlan plan;
      if (!plan_table(name, sql, &plan)) return false;
      plans_.push_back(std::move(plan));
      planned.insert(name);
    }
    // The same match seen from the other side: a PostgreSQL table that is neither planned, nor a
    // record file or their list, nor shared_only would be left behind unnoticed, so it stops the
    // copy.
    for (const std::string& name : pg_tables) {
      if (planned.count(name) == 0 && files.count(name) == 0 && name != kFilesTable &&
          !shared_only(name))
        return fail("the table " + name + " of the PostgreSQL database has no place in SQLite");
    }
    return true;
  }

  // Pairs the columns of one table by name and builds its three statements. A SQLite column that
  // nothing fills is an error, and so is a PostgreSQL column that would be dropped, unless it is a
  // folded form or the identity.
  bool plan_table(const std::string& name, const std::string& sql, TablePlan* plan) {
    plan->name = name;
    PgResult pg = src_.run(
        "SELECT column_name::text, is_identity::text FROM information_schema.columns"
        " WHERE table_schema = current_schema() AND table_name = $1 ORDER BY ordinal_position",
        PgArgs().ascii(name));
    if (!pg.ok()) return fail("cannot look into the PostgreSQL database: " + src_.error());
    std::vector<std::string> pg_columns;
    std::string identity;
    for (int i = 0; i < pg.rows(); ++i) {
      pg_columns.push_back(pg.text(i, 0));
      if (pg.text(i, 1) == "YES") identity = pg.text(i, 0);
    }
    auto pg_index = [&](const std::string& c) -> int {
      auto it = std::find(pg_columns.begin(), pg_columns.end(), c);
      return it == pg_columns.end() ? -1 : static_cast<int>(it - pg_columns.begin());
    };
    std::set<int> used;
    Statement info = dst_.prepare("SELECT name, upper(type), pk FROM pragma_table_info(?1)");
    info.bind_text(1, name);
    while (info.step() == Step::kRow) {
      Column col;
      col.name = info.column_text(0);
      std::string type = info.column_text(1);
      col.kind = type == "INTEGER" ? Column::kInteger
                 : type == "TEXT"  ? Column::kText
                                   : Column::kBlob;
      col.primary = info.column_int(2) > 0;
      col.from = pg_index(col.name);
      // A text column missing under its own name is looked for as a folded key: "sender_id" has
      // the stem "sender" and is filled from "sender_key", and "name" from "name_key". The flag
      // makes bytes_of give the account's spelling for it.
      if (col.from < 0 && col.kind == Column::kText) {
        std::string stem =
            col.name.ends_with("_id") ? col.name.substr(0, col.name.size() - 3) : col.name;
        col.from = pg_index(stem + "_key");
        col.folded_id = col.from >= 0;
      }
      if (col.from < 0)
        return fail("nothing in the PostgreSQL database fills " + name + "." + col.name);
      used.insert(col.from);
      plan->columns.push_back(std::move(col));
    }
    if (plan->columns.empty()) return fail("cannot look into the new table " + name);
    for (size_t i = 0; i < pg_columns.size(); ++i) {
      const std::string& c = pg_columns[i];
      if (used.count(static_cast<int>(i)) > 0) continue;
      // The length test leaves a column named just "_key" without a stem, so it is not taken for a
      // folded form.
      std::string stem = c.size() > 4 && c.ends_with("_key") ? c.substr(0, c.size() - 4) : "";
      bool folded = !stem.empty() &&
                    std::any_of(plan->columns.begin(), plan->columns.end(), [&](const Column& col) {
                      return col.name == stem || col.name == stem + "_id";
                    });
      if (folded) continue;  // SQLite compares without case instead
      // An identity column that SQLite has under the same name is in `used` and was passed over
      // above. One without a partner is written as the rowid, and read back and compared as such.
      if (c == identity) {
        Column rowid;
        rowid.name = "rowid";
        rowid.kind = Column::kInteger;
        rowid.from = static_cast<int>(i);
        plan->columns.push_back(rowid);
        continue;
      }
      return fail("the column " + name + "." + c +
                  " of the PostgreSQL database has no place in SQLite");
    }
    // Only an AUTOINCREMENT table has a counter in sqlite_sequence to set, so for others the
    // sequence is not carried over.
    if (!identity.empty() && sql.find("AUTOINCREMENT") != std::string::npos)
      plan->sequence_column = identity;

    std::string select, names, values, wanted, order;
    for (size_t i = 0; i < plan->columns.size(); ++i) {
      Column& c = plan->columns[i];
      // This and the order clause find the PostgreSQL name through c.from, so both must come
      // before the loop's last line gives it a new meaning. For two columns a and b with a as
      // primary key, the values become "?1, ?2" and the condition compares a with ?1.
      select += (i ? ", " : "") + quote_any_name(pg_columns[static_cast<size_t>(c.from)]);
      names += (i ? ", " : "") + (c.name == "rowid" ? c.name : quote_any_name(c.name));
      values += (i ? ", ?" : "?") + std::to_string(i + 1);
      if (c.primary) {
        wanted += (wanted.empty() ? "" : " AND ") + quote_any_name(c.name) + " = ?" +
                  std::to_string(i + 1);
        order +=
            (order.empty() ? "" : ", ") + quote_any_name(pg_columns[static_cast<size_t>(c.from)]);
      }
      c.from = static_cast<int>(i);  // from now on: its place in the select
    }
    // check_table finds each row by its primary key; without one the find statement would end in
    // an empty condition.
    if (wanted.empty())
      return fail("the table " + name + " has no primary key to check its rows by");
    // Reading by the identity inserts the rows in the order PostgreSQL numbered them; a table
    // without one is read by its primary key.
    if (!identity.empty()) order = quote_any_name(identity);
    plan->select = "SELECT " + select + " FROM " + quote_any_name(name) + " ORDER BY " + order;
    plan->insert =
        "INSERT INTO " + quote_any_name(name) + " (" + names + ") VALUES (" + values + ")";
    plan->find = "SELECT " + names + " FROM " + quote_any_name(name) + " WHERE " + wanted;
    return true;
  }

  // Walks a PostgreSQL select kBatch rows at a time through a cursor.
  template <typename Row>
  bool each_pg_row(const std::string& select, const std::string& what, Row&& row) {
    // The cursor has one fixed name, so walks cannot be nested and each has to close it before the
    // next begins.
    if (!src_.exec("DECLARE copy_back NO SCROLL CURSOR FOR " + select))
      return fail("cannot read " + what + ": " + src_.error());
    for (;;) {
      // Only one batch is held in memory at a time. A table of 1,200 rows comes as 500, 500 and
      // 200, and a fourth, empty fetch ends the walk.
      PgResult r = src_.run("FETCH " + std::to_string(kBatch) + " FROM copy_back");
      if (!r.ok()) return fail("cannot read " + what + ": " + src_.error());
      if (r.rows() == 0) break;
      for (int i = 0; i < r.rows(); ++i) {
        // A callback returns false after it has called fail(), so the error it left is kept and
        // none is set here. A mismatch returns true and lets the walk go on.
        if (!row(r, i)) {
          (void)src_.exec("CLOSE copy_back");
          return false;
        }
      }
    }
    return src_.exec("CLOSE copy_back") || fail("cannot read " + what + ": " + src_.error());
  }

  // ---- record files ------------------------------------------------------

  bool copy_file(const FileDefinition& def) {
    std::string table = quote_any_name(def.name);
    std::string values = "?1, ?2";
    // Parameters 1 and 2 are the position and the record, so key k is parameter k + 3: a file with
    // two keys gets "?1, ?2, ?3, ?4".
    for (size_t k = 0; k < def.keys.size(); ++k) values += ", ?" + std::to_string(k + 3);
    Statement insert = dst_.prepare("INSERT INTO " + table + " (" +
                                    record_columns(def.keys.size()) + ") VALUES (" + values + ")");
    std::vector<uint8_t> rec(def.record_length);
    int64_t rows = 0, highest = 0;
    bool ok = each_pg_row(
        "SELECT pos, rec FROM " + table + " ORDER BY pos", def.name, [&](const PgResult& r, int i) {
          int64_t pos = r.integer(i, 0);
          std::span<const uint8_t> stored = r.bytes(i, 1);
          // The keys as the SQLite store computes them.
          std::fill(rec.begin(), rec.end(), 0);
          // For the keys alone, a stored record shorter than the defined length is filled up with
          // zeros and a longer one is cut. The buffer is shared by all rows, so without the fill a
          // short record would keep the tail of the one before. The record itself is bound as
          // stored.
          std::copy_n(stored.begin(), std::min(stored.size(), rec.size()), rec.begin());
          insert.reset();
          insert.bind_int(1, pos).bind_blob(2, stored);
          std::vector<std::vector<uint8_t>> keys;
          for (size_t k = 0; k < def.keys.size(); ++k) {
            // The vector holds the keys until run() has returned, which keeps the bound bytes
            // alive. When it grows, the inner vectors move but their bytes stay where they are.
            keys.push_back(key_of_record(rec.data(), def.keys[k]));
            insert.bind_blob(static_cast<int>(k) + 3, keys.back());
          }
          if (!insert.run())
            return fail("cannot copy the record at position " + std::to_string(pos) + " of " +
                        def.name + ": " + dst_.error());
          ++rows;
          highest = std::max(highest, pos);
          return true;
        });
    if (!ok) return false;
    std::optional<int64_t> handed = pg_sequence(def.name, "pos");
    // The sequence is ahead of the highest position when the last records were deleted, and behind
    // it when positions were written without it, so the larger one counts. With 40 as the highest
    // and 45 handed out, the next record gets 46.
    if (!handed || !set_autoincrement(def.name, std::max(highest, *handed))) return false;
    result_.tables.push_back({def.name, true, rows});
    return true;
  }

  // Compares each record and its key columns with what PostgreSQL holds. Since copy_file computed
  // the keys afresh from the record, this also shows whether both databases keep the same key
  // bytes for it.
  bool check_file(const FileDefinition& def) {
    std::string table = quote_any_name(def.name);
    std::string cols = record_columns(def.keys.size());
    Statement st = dst_.prepare("SELECT " + cols + " FROM " + table + " WHERE pos = ?1");
    int columns = static_cast<int>(def.keys.size()) + 2;
    int64_t rows = 0;
    bool ok = each_pg_row(
        "SELECT " + cols + " FROM " + table + " ORDER BY pos", def.name,
        [&](const PgResult& r, int i) {
          ++rows;
          int64_t pos = r.integer(i, 0);
          st.reset();
          if (st.bind_int(1, pos).step() != Step::kRow) {
            result_.add_mismatch(def.name + ": the record at position " + std::to_string(pos) +
                                 " is missing from the copy");
            return true;
          }
          for (int c = 1; c < columns; ++c) {
            std::span<const uint8_t> a = r.bytes(i, c), b = st.column_blob(c);
            if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) {
              // Column 1 is the record and key k stands in column k + 2, so a difference in column
              // 3 is reported as key 1. The rest of the record is then skipped, which makes one
              // mismatch per record.
              result_.add_mismatch(
                  def.name + ": the record at position " + std::to_string(pos) +
                  (c == 1 ? " differs" : " differs in its key " + std::to_string(c - 2)));
              break;
            }
          }
          return true;
        });
    if (!ok) return false;
    return count_is(def.name, rows);
  }

  // The walks look for each PostgreSQL row in the copy; the count adds the other direction, rows
  // the copy has too many.
  bool count_is(const std::string& table, int64_t rows) {
    Statement count = dst_.prepare("SELECT count(*) FROM " + quote_any_name(table));
    if (count.step() != Step::kRow) return fail("cannot read back " + table + ": " + dst_.error());
    if (count.column_int(0) != rows) {
      result_.add_mismatch(table + ": " + std::to_string(count.column_int(0)) +
                           " rows in the copy, " + std::to_string(rows) +
                           " in the PostgreSQL database");
    }
    return true;
  }

  // ---- the host's tables -------------------------------------------------

  // The bytes column `c` takes from the row: a folded id as its account
  // spells it (as folded when no account has it).
  std::span<const uint8_t> bytes_of(const Column& c, const PgResult& r, int row) {
    std::span<const uint8_t> b = r.bytes(row, c.from);
    if (!c.folded_id) return b;
    // If host_accounts pairs the key "anna" with the id "Anna", a folded "anna" comes out as
    // "Anna". The span returned points into the result or into spelling_, which must therefore
    // stay unchanged while it is in use.
    auto it = spelling_.find(std::string(reinterpret_cast<const char*>(b.data()), b.size()));
    if (it == spelling_.end()) return b;
    return {reinterpret_cast<const uint8_t*>(it->second.data()), it->second.size()};
  }

  void bind(Statement& st, int index, const Column& c, const PgResult& r, int row) {
    // This gives NULL only if reset() has dropped the bindings of the row before; otherwise that
    // row's value would go in again. Callers reset the statement ahead of each row's binds.
    if (r.is_null(row, c.from)) return;  // unbound: NULL
    if (c.kind == Column::kInteger) {
      st.bind_int(index, r.integer(row, c.from));
    } else {
      std::span<const uint8_t> b = bytes_of(c, r, row);
      if (c.kind == Column::kText) {
        st.bind_text(index, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
      } else {
        st.bind_blob(index, b);
      }
    }
  }

  // The accounts' ids by their folded form.
  bool read_spellings() {
    return each_pg_row("SELECT id_key, id FROM host_accounts", "host_accounts",
                       [&](const PgResult& r, int i) {
                         spelling_[r.text(i, 0)] = r.text(i, 1);
                         return true;
                       });
  }

  bool copy_table(const TablePlan& plan) {
    // Rows the store's own start-up put there (the mail counters' row) give
    // way to the copied ones.
    if (!dst_.exec("DELETE FROM " + quote_any_name(plan.name)))
      return fail("cannot empty " + plan.name + ": " + dst_.error());
    Statement insert = dst_.prepare(plan.insert);
    int64_t rows = 0;
    bool ok = each_pg_row(plan.select, plan.name, [&](const PgResult& r, int i) {
      insert.reset();
      for (size_t c = 0; c < plan.columns.size(); ++c)
        bind(insert, static_cast<int>(c) + 1, plan.columns[c], r, i);
      if (!insert.run()) return fail("cannot copy a row of " + plan.name + ": " + dst_.error());
      ++rows;
      return true;
    });
    if (!ok) return false;
    if (!plan.sequence_column.empty()) {
      // The sequence alone is enough here, because the inserts have already raised SQLite's
      // counter to the highest number copied and set_autoincrement keeps the larger of the two.
      std::optional<int64_t> handed = pg_sequence(plan.name, plan.sequence_column);
      if (!handed || !set_autoincrement(plan.name, *handed)) return false;
    }
    result_.tables.push_back({plan.name, false, rows});
    return true;
  }

  // Hosts sharing the database number mail from blocks past the counter's
  // last number: the single host goes on after every block handed out.
  bool continue_mail_numbers() {
    PgResult r = src_.run(
        "SELECT CASE WHEN to_regclass('mail_number_blocks') IS NULL THEN -1"
        " ELSE coalesce(pg_sequence_last_value('mail_number_blocks'), -1) END,"
        " (SELECT last_number FROM mail_counters WHERE id = 1),"
        " (SELECT coalesce(max(number), 0) FROM mail)");
    if (!r.ok() || r.rows() != 1) return fail("cannot read the mail counters: " + src_.error());
    // Adding 1 turns the last value into a count of blocks: -1, which stands for none, gives 0,
    // and a last value of 2 gives 3.
    int64_t blocks = r.integer(0, 0) + 1;
    int64_t last = r.integer(0, 1);
    // With a last number of 1000 and 3 blocks the counter becomes 1000 + 3 * kNumberBlock, or the
    // highest number in mail if that is larger. Numbers reserved but not used are skipped. The sum
    // is made in 64 bits, so it can be held against the 32-bit limit before it is written.
    int64_t top = std::max(last + blocks * MailTable::kNumberBlock, r.integer(0, 2));
    if (top > std::numeric_limits<int32_t>::max())
      return fail("the mail numbers handed out do not fit the single host's counter");
    if (top == last) return true;
    // From here on the copy differs from PostgreSQL on purpose, and check_table compares
    // last_number with this value instead.
    adjusted_last_number_ = top;
    Statement st = dst_.prepare("UPDATE mail_counters SET last_number = ?1 WHERE id = 1");
    return st.bind_int(1, top).run() || fail("cannot set the mail counters: " + dst_.error());
  }

  bool check_table(const TablePlan& plan) {
    Statement find = dst_.prepare(plan.find);
    int64_t rows = 0;
    bool ok = each_pg_row(plan.select, plan.name, [&](const PgResult& r, int i) {
      ++rows;
      find.reset();
      std::string key;
      for (size_t c = 0; c < plan.columns.size(); ++c) {
        const Column& col = plan.columns[c];
        bind(find, static_cast<int>(c) + 1, col, r, i);
        // Only whole-number key parts are put into the words of a mismatch; a row with a text or
        // blob key is reported without them.
        if (col.primary && col.kind == Column::kInteger)
          key +=
              (key.empty() ? "" : ", ") + col.name + " " + std::to_string(r.integer(i, col.from));
      }
      if (find.step() != Step::kRow) {
        result_.add_mismatch(plan.name + ": a row" + (key.empty() ? "" : " with " + key) +
                             " is missing from the copy");
        return true;
      }
      for (size_t c = 0; c < plan.columns.size(); ++c) {
        const Column& col = plan.columns[c];
        int at = static_cast<int>(c);
        bool same;
        if (plan.name == "mail_counters" && col.name == "last_number" && adjusted_last_number_) {
          same = find.column_int(at) == *adjusted_last_number_;
        } else if (r.is_null(i, col.from)) {
          same = find.column_kind(at) == ValueKind::kNull;
        } else if (col.kind == Column::kInteger) {
          // SQLite keeps a type with each value and not just with the column, so the kind is
          // compared too: the text "5" and the number 5 would be a difference.
          same = find.column_kind(at) == ValueKind::kInteger &&
                 find.column_int(at) == r.integer(i, col.from);
        } else {
          // The expected bytes go through bytes_of as they did in the copy, so a folded id is
          // compared in its account's spelling.
          std::span<const uint8_t> a = bytes_of(col, r, i), b = find.column_blob(at);
          same = find.column_kind(at) ==
                     (col.kind == Column::kText ? ValueKind::kText : ValueKind::kBlob) &&
                 std::equal(a.begin(), a.end(), b.begin(), b.end());
        }
        if (!same) {
          result_.add_mismatch(plan.name + ": a row" + (key.empty() ? "" : " with " + key) +
                               " differs in " + col.name);
          break;
        }
      }
      return true;
    });
    if (!ok) return false;
    return count_is(plan.name, rows);
  }

  PgConnection& src_;
  Connection& dst_;
  std::vector<FileDefinition> files_;
  std::vector<TablePlan> plans_;
  std::optional<int64_t> adjusted_last_number_;
  std::map<std::string, std::string> spelling_;
  CopyResult result_;
};

// Removes the database together with the log, shared-memory and journal files SQLite may keep
// beside it. Errors go into ec and are dropped, since some of these files are usually not there.
// Connections to the database should be closed first.
void remove_database(const std::filesystem::path& database) {
  std::error_code ec;
  for (const char* end : {"", "-wal", "-shm", "-journal"})
    std::filesystem::remove(database.string() + end, ec);
}

}  // namespace

CopyResult copy_from_postgresql(const std::string& conninfo,
                                const std::filesystem::path& database) {
  CopyResult result;
  std::error_code ec;
  // The failure paths below delete the database, so this test is what keeps them from deleting one
  // that was there before. symlink_status does not follow a link, so even a link to nowhere counts
  // as existing.
  if (std::filesystem::exists(std::filesystem::symlink_status(database, ec))) {
    result.error = database.string() + " exists already";
    return result;
  }
  if (!conninfo_parses(conninfo)) {
    result.error = "the connection string does not parse";
    return result;
  }
  std::string error;
  std::unique_ptr<PgConnection> src = PgConnection::open(conninfo, &error);
  if (!src) {
    result.error = "cannot connect to the PostgreSQL database: " + error;
    return result;
  }
  // One moment of it, though hosts may still write.
  if (!src->exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
    result.error = "cannot read the PostgreSQL database: " + src->error();
    return result;
  }
  std::vector<FileDefinition> files;
  {
    PgResult known =
        src->run("SELECT to_regclass($1) IS NOT NULL", PgArgs().ascii(quote_any_name(kFilesTable)));
    if (!known.ok() || known.integer(0, 0) == 0) {
      result.error = "the PostgreSQL database holds no mall";
      return result;
    }
    PgResult r = src->run(std::string("SELECT name, record_length, keys FROM ") +
                          quote_any_name(kFilesTable) + " ORDER BY name");
    if (!r.ok()) {
      result.error = "cannot read the PostgreSQL database: " + src->error();
      return result;
    }
    for (int i = 0; i < r.rows(); ++i) {
      std::optional<FileDefinition> def =
          parse_file_definition(r.text(i, 0), static_cast<int>(r.integer(i, 1)), r.text(i, 2));
      if (!def) {
        result.error = "the definition of the record file " + r.text(i, 0) + " is damaged";
        return result;
      }
      files.push_back(std::move(*def));
    }
  }
  // The SQLite store makes its own tables and those of the record files.
  {
    // The tables are committed and the store is closed at the end of this block, before the plain
    // connection opens the same file. After the first failure the `ok` chain opens no further
    // record file.
    std::unique_ptr<Store> made = open_sqlite_store(database, &error);
    bool ok = made != nullptr && made->begin();
    for (const FileDefinition& def : files) ok = ok && made->open_file(def) != host::kNoFile;
    ok = ok && made->commit();
    if (!ok) {
      result.error =
          "cannot make " + database.string() + ": " + (made ? made->failure_text() : error);
      // The store is closed before its files are removed; its failure text has been read by then.
      made.reset();
      remove_database(database);
      return result;
    }
  }
  std::unique_ptr<Connection> dst = Connection::open(database, &error);
  if (!dst) {
    result.error = "cannot open " + database.string() + ": " + error;
    remove_database(database);
    return result;
  }
  result = BackCopier(*src, *dst).run(files);
  // Closes the new database before it may be removed. By now run() has either committed or rolled
  // back, and a rollback still leaves the empty tables made above, so the file has to go as a
  // whole.
  dst.reset();
  (void)src->exec("ROLLBACK");
  if (!result.copied) remove_database(database);
  return result;
}

}  // namespace quindora::store
