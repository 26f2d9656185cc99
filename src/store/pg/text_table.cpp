/*
 * Keeps named text files as rows of one PostgreSQL table. The methods that change a file add the
 * affected rows to changes_ and bring the kept sizes in step through keep_size(), while size()
 * looks there before it asks the database. Those sizes belong to the call number behind call_: a
 * new number empties them, and outside a call none are kept. A kept -1 means the file is known to
 * be missing, whereas no entry means its size is unknown.
 */
#include <algorithm>
#include <limits>

#include "store/pg/pg_connection.h"
#include "store/pg/pg_tables.h"

namespace quindora::store {

namespace {

// Names and content are bytea: names compare byte by byte, as the names of
// files on disk do.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS text_files ("
    " name bytea PRIMARY KEY,"
    " content bytea NOT NULL)";

std::span<const uint8_t> blob(std::string_view bytes) {
  return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

// Lengths as the database's int takes them.
int64_t clamp(size_t n) {
  // A length of 3000000000 becomes 2147483647, where the statement's cast to int would otherwise
  // fail.
  return static_cast<int64_t>(std::min<size_t>(n, std::numeric_limits<int32_t>::max()));
}

}  // namespace

bool PgTextTable::create(std::string* error) {
  // IF NOT EXISTS passes over a view of the same name: read it to be sure.
  if (db_.exec(kSchema) && db_.exec("SELECT name, content FROM text_files LIMIT 0")) {
    return true;
  }
  if (error != nullptr) *error = "cannot create the text-file table: " + db_.error();
  return false;
}

// Reads at most max_bytes from the start: with 10, a file of 25 bytes gives its first 10. An empty
// file still has a row and gives an empty string, unlike a missing one.
std::optional<std::string> PgTextTable::read(std::string_view name, size_t max_bytes) {
  PgResult r =
      db_.run("SELECT substring(content FROM 1 FOR $2::int) FROM text_files WHERE name = $1",
              PgArgs().text(name).integer(clamp(max_bytes)));
  if (r.rows() == 0) return std::nullopt;
  return r.text(0, 0);
}

std::optional<int64_t> PgTextTable::kept_size(std::string_view name) {
  // A call reads one snapshot (SERIALIZABLE): a size it read or wrote holds
  // until it changes the file again or undoes its work (a new number).
  if (call_ == nullptr || *call_ == 0 || db_.transaction_failed()) return std::nullopt;
  if (sizes_of_ != *call_) {
    sizes_.clear();
    sizes_of_ = *call_;
  }
  auto it = sizes_.find(std::string(name));
  if (it == sizes_.end()) return std::nullopt;
  return it->second;
}

void PgTextTable::keep_size(std::string_view name, std::optional<int64_t> size) {
  // Outside a call this empties the map and sets the number to 0, so a size learned there cannot
  // leak into a later call.
  if (call_ == nullptr || *call_ == 0 || sizes_of_ != *call_) {
    sizes_.clear();
    sizes_of_ = call_ != nullptr ? *call_ : 0;
  }
  if (sizes_of_ == 0 || !size) {
    sizes_.erase(std::string(name));
    return;
  }
  sizes_[std::string(name)] = *size;
}

int64_t PgTextTable::size(std::string_view name) {
  if (std::optional<int64_t> kept = kept_size(name)) return *kept;
  PgResult r = db_.run("SELECT octet_length(content)::bigint FROM text_files WHERE name = $1",
                       PgArgs().text(name));
  // A failed query also answers -1 but is not kept, so a passing error is not remembered as a
  // missing file.
  if (!r.ok()) return -1;
  int64_t size = r.rows() == 0 ? -1 : r.integer(0, 0);
  keep_size(name, size);
  return size;
}

bool PgTextTable::write(std::string_view name, std::string_view bytes) {
  if (bytes.size() > kMaxTextFileBytes) return false;
  PgResult r = db_.run(
      "INSERT INTO text_files (name, content) VALUES ($1, $2)"
      " ON CONFLICT (name) DO UPDATE SET content = EXCLUDED.content",
      PgArgs().text(name).bytes(blob(bytes)));
  changes_ += r.affected();
  // After a failure the stored length is uncertain, so the entry is dropped and size() will ask
  // again.
  keep_size(name,
            r.ok() ? std::optional<int64_t>(static_cast<int64_t>(bytes.size())) : std::nullopt);
  return r.ok();
}

// The length limit sits in the UPDATE itself, so test and change are one step. With a limit of 100
// and 30 new bytes, the row matches while its content is at most 70 long. The check on
// bytes.size() comes first because the subtraction would wrap around for a longer text.
bool PgTextTable::append(std::string_view name, std::string_view bytes) {
  if (bytes.size() > kMaxTextFileBytes) return false;
  PgResult r = db_.run(
      "UPDATE text_files SET content = content || $2"
      " WHERE name = $1 AND octet_length(content) <= $3",
      PgArgs().text(name).bytes(blob(bytes)).integer(clamp(kMaxTextFileBytes - bytes.size())));
  changes_ += r.affected();
  // Refused (no file, or too long), the file is as it was.
  if (!r.ok() || r.affected() > 0) {
    // A new size can be worked out only from a known one: 40 kept and 30 appended gives 70. With
    // nothing kept, or -1, the entry is dropped instead.
    std::optional<int64_t> was = kept_size(name);
    keep_size(name, r.ok() && was && *was >= 0
                        ? std::optional<int64_t>(*was + static_cast<int64_t>(bytes.size()))
                        : std::nullopt);
  }
  return r.ok() && r.affected() > 0;
}

// Shortens a file and never lengthens it. A file of 50 bytes can be cut to 20 or to 50, but 60
// matches no row and gives false, as a missing file does.
bool PgTextTable::cut(std::string_view name, int64_t size) {
  if (size < 0 || size > std::numeric_limits<int32_t>::max()) return false;
  PgResult r = db_.run(
      "UPDATE text_files SET content = substring(content FROM 1 FOR $2::int)"
      " WHERE name = $1 AND octet_length(content) >= $2",
      PgArgs().text(name).integer(size));
  changes_ += r.affected();
  if (!r.ok() || r.affected() > 0)
    keep_size(name, r.ok() ? std::optional<int64_t>(size) : std::nullopt);
  return r.ok() && r.affected() > 0;
}

bool PgTextTable::move(std::string_view from, std::string_view to) {
  if (from == to) return size(from) >= 0;
  // The source is checked before the target is deleted, so moving a missing file does not cost the
  // target its content.
  if (size(from) < 0) return false;
  // Both sizes are dropped before the first statement, so no early return below leaves a stale one
  // behind.
  keep_size(from, std::nullopt);
  keep_size(to, std::nullopt);
  // The name is the primary key, so the rename would collide with a target row still in place.
  PgResult drop = db_.run("DELETE FROM text_files WHERE name = $1", PgArgs().text(to));
  changes_ += drop.affected();
  if (!drop.ok()) return false;
  PgResult r =
      db_.run("UPDATE text_files SET name = $2 WHERE name = $1", PgArgs().text(from).text(to));
  changes_ += r.affected();
  return r.ok() && r.affected() > 0;
}

// Removing a file that does not exist succeeds too, and its absence is then kept as -1.
bool PgTextTable::remove(std::string_view name) {
  PgResult r = db_.run("DELETE FROM text_files WHERE name = $1", PgArgs().text(name));
  changes_ += r.affected();
  keep_size(name, r.ok() ? std::optional<int64_t>(-1) : std::nullopt);
  return r.ok();
}

std::vector<std::string> PgTextTable::names(std::string_view prefix) {
  std::vector<std::string> out;
  PgResult r =
      db_.run("SELECT name FROM text_files WHERE name >= $1 ORDER BY name", PgArgs().text(prefix));
  for (int i = 0; i < r.rows(); ++i) {
    std::string name = r.text(i, 0);
    // Names sort byte by byte from the prefix on, so those that share it stand together and the
    // first mismatch ends the list. For "ab" the rows "ab", "abc", "b" give two names. An empty
    // prefix gives all of them.
    if (name.compare(0, prefix.size(), prefix) != 0) break;
    out.push_back(std::move(name));
  }
  return out;
}

}  // namespace quindora::store
