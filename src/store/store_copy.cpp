// The copy reads the SQLite database inside one read transaction, so it
// sees one moment of it, and writes everything in one PostgreSQL
// transaction that holds the store's schema lock: a host starting on the
// target meanwhile waits for the copy instead of making its own tables.
//
// Record files keep their positions and get their keys computed from the
// records, as the PostgreSQL store computes them. The host's tables are
// copied column by column by name, in whatever tables the SQLite database
// holds, so a table added to both stores is copied without a change here.
// Where the PostgreSQL store differs, it follows its conventions: a column
// "<name>_key" holds the
// folded text of <name> (or of <name>_id), and an identity column SQLite
// has no column for takes the row id, which keeps the rows' order.
#include "store/store_copy.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "store/conninfo.h"
#include "store/key_encoding.h"
#include "store/pg/pg_connection.h"
#include "store/pg/pg_schema.h"
#include "store/pg/pg_tables.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/store_core.h"
#include "store/text_table.h"

namespace quindora::store {

namespace {

using host::FileDefinition;

// Holds the name, record length and keys of each record file, from which read_source() tells the
// record files' tables apart from the host's own.
constexpr const char* kFilesTable = "store:files";
// The text-file table, named alike in both stores.
constexpr const char* kTextTable = "text_files";
// Rows read back from PostgreSQL at a time.
constexpr int kBatch = 500;

// Part of a stored value fit for a message: printable, not too long.
std::string shown(std::string_view bytes) {
  // Cuts after 40 bytes and puts '?' for each byte outside 0x20 to 0x7e, so a 41-byte name comes
  // out as 40 characters and "...", and a line break or a UTF-8 letter cannot garble the message.
  std::string out;
  for (char c : bytes.substr(0, 40)) {
    auto u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7f) ? c : '?';
  }
  return bytes.size() > 40 ? out + "..." : out;
}

// One value as the copy writes and checks it: SQLite's text and blobs are
// both bytes, as PostgreSQL's bytea.
struct Value {
  // Starts as kNull, so value_of() has nothing to fill in for a NULL.
  enum Kind { kNull, kInteger, kBytes } kind = kNull;
  int64_t integer = 0;
  std::string bytes;
};

// Where a PostgreSQL column of a host table takes its value from.
struct Column {
  std::string name;
  bool integer = false;  // bigint, integer or smallint; else bytea
  // kSame takes the value as it is, kFolded passes it through fold_id(), and kRowId takes the
  // SQLite row id and leaves `from` unused.
  enum Source { kSame, kFolded, kRowId } source = kSame;
  // Counted from 1, because column 0 of TablePlan::select is the row id.
  int from = 0;  // its column in the SQLite select
  bool identity = false;
};

// How one host table is copied and checked. plan_table() fills it once, and copy_table() and
// check_table() both work from it, so the check expects the values that the copy was meant to
// write.
struct TablePlan {
  std::string name;  // alike in both databases
  std::vector<Column> columns;
  // In the order of `columns`, which is also the order of the parameters $1, $2, ... in `find`;
  // check_table() has to bind the key values in this order.
  std::vector<size_t> primary;  // indexes into columns
  std::string select, insert, find;
};

// One copy from start to end. It is good for one run(), which moves the result out, and it keeps
// only references to both connections and the folder's files, so these must outlive it.
class Copier {
 public:
  Copier(Connection& src, PgConnection& dst, const FolderFiles& files)
      : src_(src), dst_(dst), files_in_folder_(files) {}

  // Writes everything first and reads it all back afterwards, still inside the target's
  // transaction, so that whatever the checks find can be undone with a rollback. The folder's
  // files must go in before check_table() runs, since its row count for the text table includes
  // them.
  CopyResult run() {
    if (!read_source() || !start_target()) return undone();
    for (const FileDefinition& def : files_) {
      if (!copy_file(def)) return undone();
    }
    for (const std::string& table : host_tables_) {
      if (!copy_table(table)) return undone();
    }
    if (!copy_folder_files()) return undone();
    for (const FileDefinition& def : files_) {
      if (!check_file(def)) return undone();
    }
    for (const TablePlan& plan : plans_) {
      if (!check_table(plan)) return undone();
    }
    if (!check_folder_files()) return undone();
    // The checks collect differences and go on, so one run can report several of them. Only here
    // do they stop the copy; fail() is not called for them, so what tells the caller is the
    // mismatches in the result.
    if (result_.mismatch_count > 0) return undone();
    if (!dst_.exec("COMMIT")) {
      result_.error = "the target database refused the commit: " + dst_.error();
      return undone();
    }
    result_.copied = true;
    return std::move(result_);
  }

 private:
  // Returns false so that a caller can leave with `return fail(...)`. value_of() and folder_file()
  // return an optional instead, so they call it for the message alone and then hand back nullopt.
  bool fail(const std::string& what) {
    result_.error = what;
    return false;
  }

  // The rollback takes the tables made by start_target() away too, since PostgreSQL makes tables
  // inside the transaction; the target is then empty again for another try. The error, the
  // mismatches and the tables counted so far stay in the result.
  CopyResult undone() {
    if (dst_.in_transaction()) (void)dst_.exec("ROLLBACK");
    result_.copied = false;
    return std::move(result_);
  }

  // ---- the SQLite side -------------------------------------------------

  bool read_source() {
    // Waits up to five seconds for a lock. A plain BEGIN in SQLite fixes the moment that is read
    // only at the first SELECT, here the list of tables; all later reads on this connection see
    // that same moment.
    if (!src_.exec("PRAGMA busy_timeout=5000") || !src_.exec("BEGIN")) {
      return fail("cannot read the SQLite database: " + src_.error());
    }
    std::set<std::string> tables;
    {
      Statement st = src_.prepare("SELECT name FROM sqlite_schema WHERE type = 'table'");
      Step step;
      while ((step = st.step()) == Step::kRow) tables.insert(st.column_text(0));
      if (step != Step::kDone) return fail("cannot read the SQLite database: " + src_.error());
    }
    if (tables.count(kFilesTable) == 0) {
      return fail("the SQLite database holds no record files' definitions");
    }
    Statement st = src_.prepare(std::string("SELECT name, record_length, keys FROM ") +
                                quote_any_name(kFilesTable) + " ORDER BY name");
    Step step;
    // Each definition must parse and have its table before anything is written to the target, so a
    // damaged database ends the copy early.
    while ((step = st.step()) == Step::kRow) {
      std::string name = st.column_text(0);
      std::optional<FileDefinition> def =
          parse_file_definition(name, st.column_int(1), st.column_text(2));
      if (!def) return fail("the definition of the record file " + shown(name) + " is damaged");
      if (tables.count(name) == 0) return fail("the record file " + name + " has no table");
      files_.push_back(std::move(*def));
    }
    if (step != Step::kDone) return fail("cannot read the SQLite database: " + src_.error());
    has_text_table_ = tables.count(kTextTable) > 0;
    for (const std::string& name : tables) {
      // Names that begin with "sqlite_" are SQLite's own, such as sqlite_sequence. What is neither
      // that, nor the definitions, nor a record file counts as a host table; the text-file table
      // is among these and is copied like the others.
      bool internal = name.rfind("sqlite_", 0) == 0 || name == kFilesTable;
      bool file = std::any_of(files_.begin(), files_.end(),
                              [&](const FileDefinition& f) { return f.name == name; });
      if (!internal && !file) host_tables_.push_back(name);
    }
    // The highest number AUTOINCREMENT ever gave, which may be past every
    // row left: the copy's sequences start after it.
    if (tables.count("sqlite_sequence") > 0) {
      Statement seq = src_.prepare("SELECT name, seq FROM sqlite_sequence");
      while (seq.step() == Step::kRow) handed_out_[seq.column_text(0)] = seq.column_int(1);
    }
    return true;
  }

  // The value of column `c` of the current row, or nullopt (and the copy
  // fails) when it is of a kind no column of the copy takes.
  std::optional<Value> value_of(const Statement& st, int c, const std::string& where) {
    // NULL, integers and bytes pass through unchanged; text is taken as its raw bytes, with no
    // conversion. The caller checks whether the kind suits the target's column.
    Value v;
    switch (st.column_kind(c)) {
      case ValueKind::kNull:
        break;
      case ValueKind::kInteger:
        v.kind = Value::kInteger;
        v.integer = st.column_int(c);
        break;
      case ValueKind::kText:
      case ValueKind::kBlob: {
        std::span<const uint8_t> b = st.column_blob(c);
        v.kind = Value::kBytes;
        // Copied out of the statement, as SQLite's own buffer for a column lasts only until the
        // next step.
        v.bytes.assign(reinterpret_cast<const char*>(b.data()), b.size());
        break;
      }
      case ValueKind::kReal:
        fail(where + " holds a real number, which no column of the copy takes");
        return std::nullopt;
    }
    return v;
  }

  // ---- the PostgreSQL side ---------------------------------------------

  bool start_target() {
    // The lock comes before the look for existing tables. In the other order a host could make its
    // tables between that look and the creation below.
    if (!dst_.exec("BEGIN") || !lock_pg_schema(dst_)) {
      return fail("cannot start the copy: " + dst_.error());
    }
    // Anything of anyone's in the database, whatever schema it is in.
    PgResult r = dst_.run(
        "SELECT n.nspname::text || '.' || c.relname::text FROM pg_class c"
        " JOIN pg_namespace n ON n.oid = c.relnamespace"
        " WHERE c.relkind IN ('r', 'p', 'v', 'm', 'S', 'f')"
        " AND n.nspname NOT IN ('pg_catalog', 'information_schema')"
        " AND n.nspname NOT LIKE 'pg\\_toast%' AND n.nspname NOT LIKE 'pg\\_temp%'"
        " ORDER BY 1 LIMIT 4");
    if (!r.ok()) return fail("cannot look into the target database: " + dst_.error());
    if (r.rows() > 0) {
      std::string names;
      // The query returns at most four names: three are shown, and a fourth only proves that there
      // are more, which the "..." says.
      for (int i = 0; i < r.rows() && i < 3; ++i) names += (i ? ", " : "") + r.text(i, 0);
      if (r.rows() > 3) names += ", ...";
      return fail("the target database is not empty (it holds " + names +
                  "); the copy goes only into an empty one");
    }
    std::string error;
    if (!create_pg_host_tables(dst_, &error)) return fail(error);
    for (const FileDefinition& def : files_) {
      if (!create_pg_file_table(dst_, def)) {
        return fail("cannot make the table of the record file " + def.name + ": " + dst_.error());
      }
    }
    return true;
  }

  // Past the highest number a column of `table` holds or SQLite handed out.
  bool set_sequence(const std::string& table, const std::string& column, int64_t highest) {
    // Needed because rows inserted with their own numbers do not move a PostgreSQL sequence, so
    // the next insert would give a number already used. With rows up to 40 and 57 as the last
    // number SQLite gave, the sequence is set to 57 and the next row gets 58.
    auto seq = handed_out_.find(table);
    if (seq != handed_out_.end()) highest = std::max(highest, seq->second);
    // setval() refuses a value below the sequence's minimum, so for an empty table that never gave
    // a number the sequence is left as it was made.
    if (highest <= 0) return true;  // a new sequence starts at 1
    // pg_get_serial_sequence() reads its first argument as an identifier, which must be quoted to
    // keep its case, but takes the second as the column's plain name.
    PgResult r = dst_.run("SELECT setval(pg_get_serial_sequence($1, $2), $3::bigint)",
                          PgArgs().ascii(quote_any_name(table)).ascii(column).integer(highest));
    return r.ok() || fail("cannot set the positions of " + table + ": " + dst_.error());
  }

  // ---- record files ----------------------------------------------------

  bool copy_file(const FileDefinition& def) {
    std::string table = quote_any_name(def.name);
    // $1 is the position, $2 the record and the keys follow from $3, so a file with two keys ends
    // at $4. The arguments below must be added in the same order.
    std::string values = "$1::bigint, $2::bytea";
    for (size_t k = 0; k < def.keys.size(); ++k)
      values += ", $" + std::to_string(k + 3) + "::bytea";
    // OVERRIDING SYSTEM VALUE lets the insert give `pos` itself; an identity column that is always
    // generated would refuse it otherwise.
    std::string insert = "INSERT INTO " + table + " (" + record_columns(def.keys.size()) +
                         ") OVERRIDING SYSTEM VALUE VALUES (" + values + ")";
    Statement st = src_.prepare("SELECT pos, rec FROM " + table + " ORDER BY pos");
    std::vector<uint8_t> rec(def.record_length);
    int64_t rows = 0, highest = 0;
    Step step;
    while ((step = st.step()) == Step::kRow) {
      int64_t pos = st.column_int(0);
      std::span<const uint8_t> stored = st.column_blob(1);
      // The record as the store reads it, zero-filled or cut to its length,
      // gives the keys; the bytes go over as they are.
      std::fill(rec.begin(), rec.end(), 0);
      // `rec` is used again for each row, so without the zero fill before it a short record would
      // be keyed with the tail of the one before. With a length of 80 and 60 bytes stored, the
      // keys see 20 zeros at the end, while the 60 bytes are what is written.
      std::copy_n(stored.begin(), std::min(stored.size(), rec.size()), rec.begin());
      PgArgs args;
      args.integer(pos).bytes(stored);
      for (const auto& key : def.keys) args.bytes(key_of_record(rec.data(), key));
      if (!dst_.run(insert, args).ok()) {
        return fail("cannot copy the record at position " + std::to_string(pos) + " of " +
                    def.name + ": " + dst_.error());
      }
      ++rows;
      highest = std::max(highest, pos);
    }
    if (step != Step::kDone) return fail("cannot read " + def.name + ": " + src_.error());
    result_.tables.push_back({def.name, true, rows});
    return set_sequence(def.name, "pos", highest);
  }

  // Walks the file in both databases by position, side by side.
  bool check_file(const FileDefinition& def) {
    // Both sides come in order of position, so one pass finds what is missing, extra or different.
    // With 1, 2, 4 in SQLite and 1, 3, 4 in the copy, 2 is reported missing, then 3 as extra, and
    // then the two records at 4 are compared.
    std::string table = quote_any_name(def.name);
    std::string cols = record_columns(def.keys.size());
    Statement st = src_.prepare("SELECT " + cols + " FROM " + table + " ORDER BY pos");
    std::string page = "SELECT " + cols + " FROM " + table +
                       " WHERE pos > $1::bigint ORDER BY pos LIMIT " + std::to_string(kBatch);
    int columns = static_cast<int>(def.keys.size()) + 2;
    PgResult copy;
    int at = 0;
    // The last position of the copy already dealt with; the next page starts after it. At -1 the
    // first page takes in position 0.
    int64_t after = -1;
    bool copy_done = false;
    // Fetches a page only when the current one is used up, and takes an empty page as the end. For
    // 1200 records that makes pages of 500, 500 and 200 and a fourth, empty one. Going by position
    // spares the server from skipping the earlier rows again.
    auto next_copy = [&]() -> bool {
      if (copy_done || at < copy.rows()) return true;
      copy = dst_.run(page, PgArgs().integer(after));
      at = 0;
      if (!copy.ok()) return fail("cannot read back " + def.name + ": " + dst_.error());
      copy_done = copy.rows() == 0;
      return true;
    };
    Step step = st.step();
    for (;;) {
      if (!next_copy()) return false;
      bool have_src = step == Step::kRow, have_copy = !copy_done;
      if (!have_src && !have_copy) break;
      int64_t src_pos = have_src ? st.column_int(0) : 0;
      int64_t copy_pos = have_copy ? copy.integer(at, 0) : 0;
      // The source is behind, or the copy has ended: only the source moves on, and the copy's row
      // waits to be compared with the next one.
      if (have_src && (!have_copy || src_pos < copy_pos)) {
        result_.add_mismatch(def.name + ": the record at position " + std::to_string(src_pos) +
                             " is missing from the copy");
        step = st.step();
        continue;
      }
      if (have_copy && (!have_src || copy_pos < src_pos)) {
        result_.add_mismatch(def.name + ": the copy has a record at position " +
                             std::to_string(copy_pos) + " that the SQLite database has not");
        after = copy_pos;
        ++at;
        continue;
      }
      // Column 1 is the record and column 2 the first key, hence c - 2 for the key's number, from
      // 0. copy_file() computed the keys itself, so comparing them with SQLite's also shows
      // whether both stores derive the same keys. Only the first difference of a record is
      // reported.
      for (int c = 1; c < columns; ++c) {
        std::span<const uint8_t> a = st.column_blob(c), b = copy.bytes(at, c);
        if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) {
          result_.add_mismatch(
              def.name + ": the record at position " + std::to_string(src_pos) +
              (c == 1 ? " differs" : " differs in its key " + std::to_string(c - 2)));
          break;
        }
      }
      after = copy_pos;
      ++at;
      step = st.step();
    }
    // A read error leaves the loop the same way as the last row does, so it has to be told apart
    // here.
    if (step != Step::kDone) return fail("cannot read " + def.name + ": " + src_.error());
    return true;
  }

  // ---- the host's tables -----------------------------------------------

  bool plan_table(const std::string& name, TablePlan* plan) {
    // Lets the target's columns lead: each must find a source in the SQLite table or be left to
    // its default, and each SQLite column must in turn be used by one of them. Anything else fails
    // the copy, so that no column is dropped unnoticed.
    plan->name = name;
    std::vector<std::string> src_columns;
    {
      Statement st = src_.prepare("SELECT name FROM pragma_table_info(?1) ORDER BY cid");
      st.bind_text(1, name);
      while (st.step() == Step::kRow) src_columns.push_back(st.column_text(0));
    }
    auto columns_of = [&](const std::string& table) {
      return dst_.run(
          "SELECT column_name::text, data_type::text, is_identity::text,"
          " (column_default IS NOT NULL)::int FROM information_schema.columns"
          " WHERE table_schema = current_schema() AND table_name = $1 ORDER BY ordinal_position",
          PgArgs().ascii(table));
    };
    PgResult cols = columns_of(name);
    if (!cols.ok()) return fail("cannot look into the target database: " + dst_.error());
    if (cols.rows() == 0) return fail("the table " + name + " has no place in the target store");
    PgResult keys = dst_.run(
        "SELECT a.attname::text FROM pg_index i JOIN pg_attribute a"
        " ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey)"
        " WHERE i.indrelid = to_regclass($1) AND i.indisprimary",
        PgArgs().ascii(quote_any_name(plan->name)));
    if (!keys.ok()) return fail("cannot look into the target database: " + dst_.error());
    std::set<std::string> primary;
    for (int i = 0; i < keys.rows(); ++i) primary.insert(keys.text(i, 0));

    // The SQLite select: every column, and the row id when a column takes it.
    auto src_index = [&](const std::string& c) -> int {
      // Gives the column's place in the select, one past its index because the row id comes first,
      // or -1 when there is none.
      auto it = std::find(src_columns.begin(), src_columns.end(), c);
      return it == src_columns.end() ? -1 : static_cast<int>(it - src_columns.begin()) + 1;
    };
    std::set<int> used;
    for (int i = 0; i < cols.rows(); ++i) {
      Column col;
      col.name = cols.text(i, 0);
      std::string type = cols.text(i, 1);
      col.identity = cols.text(i, 2) == "YES";
      bool has_default = cols.integer(i, 3) != 0;
      if (type == "bigint" || type == "integer" || type == "smallint") {
        col.integer = true;
      } else if (type != "bytea") {
        return fail("the column " + name + "." + col.name + " is of a type the copy cannot fill");
      }
      // The name must be longer than "_key" itself, so that there is a stem left to look for.
      std::string stem = col.name.size() > 4 && col.name.ends_with("_key")
                             ? col.name.substr(0, col.name.size() - 4)
                             : std::string();
      // The order of the cases matters. A column of the same name wins, even for a "_key" column
      // or an identity. Otherwise `x_key` is folded from `x`, or failing that from `x_id`, and
      // only an identity column still without a source takes the row id.
      if (int at = src_index(col.name); at > 0) {
        col.from = at;
      } else if (!stem.empty() && !col.integer &&
                 ((at = src_index(stem)) > 0 || (at = src_index(stem + "_id")) > 0)) {
        col.source = Column::kFolded;
        col.from = at;
      } else if (col.identity) {
        col.source = Column::kRowId;
      } else if (has_default && primary.count(col.name) == 0) {
        // Not allowed for a column of the primary key: check_table() looks rows up by values
        // worked out from SQLite, and one made up by the target could not be known there.
        continue;  // the target fills it
      } else {
        return fail("nothing in the SQLite database fills " + name + "." + col.name);
      }
      // One SQLite column may serve two target columns, as it is and folded, which is why this is
      // a set. The row id is no column of `src_columns` and is not counted.
      if (col.source != Column::kRowId) used.insert(col.from);
      if (primary.count(col.name) > 0) plan->primary.push_back(plan->columns.size());
      plan->columns.push_back(std::move(col));
    }
    for (size_t i = 0; i < src_columns.size(); ++i) {
      if (used.count(static_cast<int>(i) + 1) == 0) {
        return fail("the column " + name + "." + src_columns[i] +
                    " of the SQLite database has no place in the target store");
      }
    }
    if (plan->primary.empty() || plan->primary.size() != primary.size()) {
      return fail("the table " + name + " has no primary key to check its rows by");
    }

    // The row id goes first, whether or not a column takes it, so that the numbers from
    // src_index() hold for each table. Reading in its order also inserts the rows in that order.
    std::string select = "SELECT rowid";
    for (const std::string& c : src_columns) select += ", " + quote_any_name(c);
    plan->select = select + " FROM " + quote_any_name(name) + " ORDER BY rowid";
    std::string names, values, wanted;
    bool identity = false;
    for (size_t i = 0; i < plan->columns.size(); ++i) {
      const Column& c = plan->columns[i];
      std::string param = "$" + std::to_string(i + 1) + (c.integer ? "::bigint" : "::bytea");
      names += (i ? ", " : "") + quote_any_name(c.name);
      values += (i ? ", " : "") + param;
      identity = identity || c.identity;
    }
    // The same `names` list serves the insert and `find`, so column i of a row read back belongs
    // to element i of the row that row_of() builds.
    plan->insert = "INSERT INTO " + quote_any_name(plan->name) + " (" + names + ")" +
                   (identity ? " OVERRIDING SYSTEM VALUE" : "") + " VALUES (" + values + ")";
    for (size_t k = 0; k < plan->primary.size(); ++k) {
      const Column& c = plan->columns[plan->primary[k]];
      wanted += (k ? " AND " : "") + quote_any_name(c.name) + " = $" + std::to_string(k + 1) +
                (c.integer ? "::bigint" : "::bytea");
    }
    plan->find = "SELECT " + names + " FROM " + quote_any_name(plan->name) + " WHERE " + wanted;
    return true;
  }

  // The row under `st` as the target's columns hold it.
  bool row_of(const TablePlan& plan, const Statement& st, std::vector<Value>* row) {
    // Used for writing as well as for checking, so both work with values converted in the same
    // way. It fails the copy at a value that the target's column cannot take.
    row->clear();
    for (const Column& c : plan.columns) {
      std::string where = plan.name + "." + c.name;
      Value v;
      if (c.source == Column::kRowId) {
        v.kind = Value::kInteger;
        v.integer = st.column_int(0);
      } else {
        std::optional<Value> got = value_of(st, c.from, where);
        if (!got) return false;
        v = std::move(*got);
        // A NULL stays NULL and is not folded.
        if (c.source == Column::kFolded && v.kind == Value::kBytes) v.bytes = fold_id(v.bytes);
      }
      // SQLite may hold text in a column declared as a number, and the other way round. The text
      // "12" meant for a bigint column is refused here with the column's name and is not
      // converted.
      if (v.kind != Value::kNull && (v.kind == Value::kInteger) != c.integer) {
        return fail(where + (c.integer ? " takes a number" : " takes text") +
                    " where the SQLite database holds " + (c.integer ? "text" : "a number"));
      }
      row->push_back(std::move(v));
    }
    return true;
  }

  // Adds the value as the next parameter, so the calls must follow the order of the statement's
  // $1, $2, ...
  static void add(PgArgs& args, const Value& v) {
    if (v.kind == Value::kNull) {
      args.null();
    } else if (v.kind == Value::kInteger) {
      args.integer(v.integer);
    } else {
      args.text(v.bytes);
    }
  }

  // Plans the table, empties it, inserts the rows one by one and then sets the sequences. The plan
  // is kept only once all of that has worked.
  bool copy_table(const std::string& name) {
    TablePlan plan;
    if (!plan_table(name, &plan)) return false;
    // Rows the store's own start-up put there (the mail counters' row)
    // give way to the copied ones.
    if (!dst_.exec("DELETE FROM " + quote_any_name(plan.name))) {
      return fail("cannot empty " + name + ": " + dst_.error());
    }
    Statement st = src_.prepare(plan.select);
    std::vector<Value> row;
    // Kept for each integer column, though only those of identity columns are used, after the last
    // row is in.
    std::vector<int64_t> highest(plan.columns.size(), 0);
    int64_t rows = 0;
    Step step;
    while ((step = st.step()) == Step::kRow) {
      if (!row_of(plan, st, &row)) return false;
      PgArgs args;
      for (size_t i = 0; i < row.size(); ++i) {
        add(args, row[i]);
        if (row[i].kind == Value::kInteger) highest[i] = std::max(highest[i], row[i].integer);
      }
      if (!dst_.run(plan.insert, args).ok()) {
        return fail("cannot copy a row of " + name + ": " + dst_.error());
      }
      ++rows;
    }
    if (step != Step::kDone) return fail("cannot read " + name + ": " + src_.error());
    for (size_t i = 0; i < plan.columns.size(); ++i) {
      if (plan.columns[i].identity && !set_sequence(name, plan.columns[i].name, highest[i])) {
        return false;
      }
    }
    result_.tables.push_back({name, false, rows});
    plans_.push_back(std::move(plan));
    return true;
  }

  // Each row of the SQLite table found in the copy by its primary key and
  // compared column by column; then the counts, so nothing is extra.
  bool check_table(const TablePlan& plan) {
    // Runs the same select as the copy did, inside the same read transaction, so it meets the same
    // rows.
    Statement st = src_.prepare(plan.select);
    std::vector<Value> row;
    int64_t rows = 0;
    Step step;
    while ((step = st.step()) == Step::kRow) {
      ++rows;
      if (!row_of(plan, st, &row)) return false;
      PgArgs key;
      std::string key_text;
      for (size_t k : plan.primary) {
        add(key, row[k]);
        const Value& v = row[k];
        key_text += (key_text.empty() ? "" : ", ") + plan.columns[k].name + " " +
                    (v.kind == Value::kInteger ? std::to_string(v.integer) : shown(v.bytes));
      }
      PgResult r = dst_.run(plan.find, key);
      if (!r.ok()) return fail("cannot read back " + plan.name + ": " + dst_.error());
      if (r.rows() != 1) {
        result_.add_mismatch(plan.name + ": the row with " + key_text +
                             " is missing from the copy");
        continue;
      }
      // NULL is handled before the other kinds because it equals only NULL: a 0 or empty bytes in
      // its place count as a difference.
      for (size_t i = 0; i < row.size(); ++i) {
        const Value& v = row[i];
        bool same = false;
        if (v.kind == Value::kNull) {
          same = r.is_null(0, static_cast<int>(i));
        } else if (r.is_null(0, static_cast<int>(i))) {
          same = false;
        } else if (v.kind == Value::kInteger) {
          same = r.integer(0, static_cast<int>(i)) == v.integer;
        } else {
          same = r.text(0, static_cast<int>(i)) == v.bytes;
        }
        if (!same) {
          result_.add_mismatch(plan.name + ": the row with " + key_text + " differs in " +
                               plan.columns[i].name);
          break;
        }
      }
    }
    if (step != Step::kDone) return fail("cannot read " + plan.name + ": " + src_.error());
    PgResult count = dst_.run("SELECT count(*) FROM " + quote_any_name(plan.name));
    if (!count.ok()) return fail("cannot read back " + plan.name + ": " + dst_.error());
    // The folder's files went in beside the rows.
    if (plan.name == kTextTable) rows += static_cast<int64_t>(carried_.size());
    if (count.integer(0, 0) != rows) {
      result_.add_mismatch(plan.name + ": " + std::to_string(count.integer(0, 0)) +
                           " rows in the copy, " + std::to_string(rows) +
                           " in the SQLite database");
    }
    return true;
  }

  // ---- the folder's text files ----------------------------------------

  std::optional<std::string> folder_file(const std::string& name) {
    // A missing reader counts as a file that cannot be read. On nullopt the error is already set,
    // so callers just return false.
    std::optional<std::string> bytes =
        files_in_folder_.read ? files_in_folder_.read(name) : std::nullopt;
    if (!bytes) {
      fail("cannot read the text file " + shown(name) + " of the data folder");
    } else if (bytes->size() > kMaxTextFileBytes) {
      fail("the text file " + shown(name) + " of the data folder is larger than the store keeps");
      bytes.reset();
    }
    return bytes;
  }

  // Each file the SQLite table has no row for, as the host would have read
  // it: a row of the same name is what the host reads instead.
  bool copy_folder_files() {
    for (const std::string& name : files_in_folder_.names) {
      // Without that table the query could not be prepared, and then there is no row to give way
      // to: each file of the folder is carried over.
      if (has_text_table_) {
        Statement st = src_.prepare("SELECT 1 FROM text_files WHERE name = ?1");
        Step step = st.bind_text(1, name).step();
        if (step == Step::kRow) continue;
        if (step != Step::kDone) return fail("cannot read text_files: " + src_.error());
      }
      std::optional<std::string> bytes = folder_file(name);
      if (!bytes) return false;
      PgResult r = dst_.run(std::string("INSERT INTO ") + kTextTable +
                                " (name, content) VALUES ($1::bytea, $2::bytea)",
                            PgArgs().text(name).text(*bytes));
      if (!r.ok()) {
        return fail("cannot copy the text file " + shown(name) +
                    " of the data folder: " + dst_.error());
      }
      // Remembered for the checks: check_folder_files() compares just these, and check_table()
      // adds their number to the rows it expects.
      carried_.push_back(name);
    }
    result_.folder_files = static_cast<int64_t>(carried_.size());
    return true;
  }

  bool check_folder_files() {
    // Reads each file from the folder a second time, so a file that changed since it was copied
    // shows up as a difference and undoes the copy.
    for (const std::string& name : carried_) {
      std::optional<std::string> bytes = folder_file(name);
      if (!bytes) return false;
      PgResult r =
          dst_.run(std::string("SELECT content FROM ") + kTextTable + " WHERE name = $1::bytea",
                   PgArgs().text(name));
      if (!r.ok()) return fail("cannot read back " + std::string(kTextTable) + ": " + dst_.error());
      if (r.rows() != 1) {
        result_.add_mismatch("the text file " + shown(name) +
                             " of the data folder is missing from the copy");
      } else if (r.text(0, 0) != *bytes) {
        result_.add_mismatch("the text file " + shown(name) +
                             " of the data folder differs in the copy");
      }
    }
    return true;
  }

  // Both connections belong to copy_to_postgresql(); only the target is written to.
  Connection& src_;
  PgConnection& dst_;
  const FolderFiles& files_in_folder_;
  bool has_text_table_ = false;
  std::vector<std::string> carried_;
  CopyResult result_;
  std::vector<FileDefinition> files_;
  std::vector<std::string> host_tables_;
  // By table name, the last number SQLite's AUTOINCREMENT gave; a table without an entry goes by
  // its highest row alone.
  std::map<std::string, int64_t> handed_out_;
  std::vector<TablePlan> plans_;
};

}  // namespace

// Checks the file and the connection string first, so that a wrong path or a malformed string is
// reported before either database is opened. With `ec` given, a path that cannot be looked at
// counts as no database and throws nothing.
CopyResult copy_to_postgresql(const std::filesystem::path& database, const std::string& conninfo,
                              const FolderFiles& files) {
  CopyResult result;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(database, ec)) {
    result.error = "there is no database at " + database.string();
    return result;
  }
  if (!conninfo_parses(conninfo)) {
    result.error = "the connection string does not parse";
    return result;
  }
  std::string error;
  std::unique_ptr<Connection> src = Connection::open(database, &error);
  if (!src) {
    result.error = "cannot open " + database.string() + ": " + error;
    return result;
  }
  std::unique_ptr<PgConnection> dst = PgConnection::open(conninfo, &error);
  if (!dst) {
    result.error = "cannot connect to the target database: " + error;
    return result;
  }
  // The connections are locals here and so outlive the temporary Copier, which only refers to
  // them.
  return Copier(*src, *dst, files).run();
}

}  // namespace quindora::store
