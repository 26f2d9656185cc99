// What every dialect of the record store shares: the table of open files
// and their handles, the selected file, each file's current record and key
// path, the steps along a key and the status each call leaves. A dialect
// (sqlite/, pg/) supplies the statements under them and the transactions.
//
// Each record file is a table with `pos` (the absolute position, never
// handed out twice), `rec` (the whole record) and one column k<n> per key
// holding the key's comparable bytes (key_encoding.h); the database
// compares them as memcmp, and equal keys go by position, so "next along
// the key path" is the first row beyond the current (k<n>, pos) pair.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/record_files.h"
#include "store/store.h"

namespace quindora::store {

// The name of key `keyno`'s column: k0, k1...
std::string key_column(size_t keyno);
// A record file's columns as both stores name them: "pos, rec, k0, k1...".
std::string record_columns(size_t keys);
// An identifier already checked by valid_file_name (so it holds no quote),
// quoted.
std::string quote_name(const std::string& name);
// Any name, its quotes doubled, quoted: for names read back from a
// database, which no check has seen.
std::string quote_any_name(const std::string& name);

// The reads a key answers, each a statement a dialect makes once per key.
enum KeyQuery : int {
  kQEqual,      // the first row whose key equals the given one
  kQGreater,    // the first with a greater key
  kQGreaterEq,  // the first with a greater or equal key
  kQFirst,      // the first in key order
  kQNext,       // the first with an equal key past a given position
  kKeyQueryCount
};

// One open record file. A dialect derives its own, which adds its
// statements.
struct RecordFile {
  explicit RecordFile(const host::FileDefinition& definition);
  virtual ~RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  const host::FileDefinition def;
  const std::string table;  // the name, quoted as an SQL identifier
  std::vector<uint8_t> area;

  // Current record and the anchor of the current key path. The anchor
  // outlives a deletion so that a step goes on with the following record.
  bool has_current = false;
  bool anchored = false;
  int64_t pos = -1;
  int keyno = 0;
  // The anchor's key bytes as its record held them, segment after segment;
  // the comparable form is made only for a step that seeks by it.
  std::vector<uint8_t> anchor_bytes;
  std::vector<uint8_t> anchor_key;
  bool anchor_comparable = false;

  host::RecordStatus status = host::RecordStatus::kOk;
};

// What a read the dialect ran came to.
enum class Found { kRow, kNone, kFailed };
// What a write came to: kDuplicate when a unique key refused it, kGone
// when the row at the current position is no longer there; nothing was
// changed unless kOk.
enum class Written { kOk, kDuplicate, kGone, kFailed };
// A step along a read left open: none open (seek instead), the next row,
// the end of the key path, the end of the equal keys only (the greater
// ones follow by a seek), or a failure.
enum class Walk { kNone, kRow, kEnd, kEqualsEnd, kFailed };

class StoreCore : public Store {
 public:
  void close_file(host::FileHandle h) final;
  void select_file(host::FileHandle h) final;
  host::FileHandle selected_file() const final { return selected_; }
  const uint8_t* record_area() const final;
  host::RecordStatus status() const final;
  int32_t position() const final;
  int delete_by_key_segment(std::string_view file, int keyno, int segment,
                            std::string_view value) final;

 protected:
  StoreCore() = default;

  host::FileHandle do_open_file(const host::FileDefinition& def) final;
  bool do_acquire(void* buffer, const void* key, int keyno, int op) final;
  bool do_get(void* buffer, const void* key, int keyno, int op) final;
  bool do_query_key(const void* key, int keyno, int op) final;
  bool do_query_next(int op) final;
  bool do_step(void* buffer, int op) final;
  bool do_get_at(void* buffer, int32_t position, int keyno) final;
  bool do_insert(const void* buffer) final;
  bool do_update(const void* buffer) final;
  bool do_delete_current() final;

  // --- what a dialect supplies ----------------------------------------

  // The state of a file opening for the first time, its table made (or
  // its key columns rebuilt when its keys changed). `def` is valid. Null
  // when the table cannot be made.
  virtual std::unique_ptr<RecordFile> open_table(const host::FileDefinition& def) = 0;
  // Runs `q` on key `keyno` of `f` with the comparable `key` (empty for
  // kQFirst) and, for kQNext, the position `after`. A row found is copied
  // into `out` (record_length bytes, see copy_record) and its position put
  // in *pos.
  virtual Found seek(RecordFile& f, KeyQuery q, int keyno, std::span<const uint8_t> key,
                     int64_t after, uint8_t* out, int64_t* pos) = 0;
  // Goes on along a read the last seek of `f` left standing on its current
  // record and key path, as seek() fills `out` and *pos. kNone when there
  // is none.
  virtual Walk step_walk(RecordFile& f, uint8_t* out, int64_t* pos);
  // The row at `pos` into `out`.
  virtual Found read_at(RecordFile& f, int64_t pos, uint8_t* out) = 0;
  // Adds `rec` (record_length bytes) with its keys; its position in *pos.
  virtual Written insert_row(RecordFile& f, const uint8_t* rec, int64_t* pos) = 0;
  // Rewrites the row at f.pos as `rec`, keys and all.
  virtual Written update_row(RecordFile& f, const uint8_t* rec) = 0;
  // Deletes the row at f.pos.
  virtual Written delete_row(RecordFile& f) = 0;
  // Deletes every row of `f` whose key `keyno` holds `wanted` (comparable
  // bytes) at byte `at`; the number deleted, -1 when the database refused.
  virtual int delete_where(RecordFile& f, int keyno, size_t at,
                           std::span<const uint8_t> wanted) = 0;

  // --- for the dialect ---------------------------------------------------

  // The open files; an entry is null where a handle was closed.
  const std::vector<std::unique_ptr<RecordFile>>& files() const { return files_; }
  // Forgets every open file (their statements go before the connection).
  void close_all_files();
  // Positions handed out inside rolled-back work may be handed out again,
  // so no handle may keep pointing at one.
  void forget_positions();

  // Copies a stored record out, zero-filling when the stored value is
  // short (a damaged row never reads past either buffer).
  static void copy_record(uint8_t* out, uint32_t length, std::span<const uint8_t> stored) {
    size_t have = std::min<size_t>(stored.size(), length);
    if (have) std::memcpy(out, stored.data(), have);
    if (have < length) std::memset(out + have, 0, length - have);
  }

 private:
  RecordFile* file() const;
  bool set(RecordFile& f, host::RecordStatus s);
  bool bad_call();
  // The database failed underneath (disk full, I/O): the record call did
  // nothing, and the host call it came in fails whole.
  bool io_error(RecordFile& f) {
    fail_call(f.def.name + ": " + last_failure(), last_failure_disk_full());
    return set(f, host::RecordStatus::kIoError);
  }
  // A row read into `out` becomes current on key path `keyno`.
  bool took(RecordFile& f, Found found, int64_t pos, int keyno, uint8_t* out);
  void make_current(RecordFile& f, int64_t pos, int keyno, const uint8_t* rec);
  // The anchor's comparable key, for a seek along the current key path.
  std::span<const uint8_t> anchor_key(RecordFile& f);
  bool find(void* buffer, const void* key, int keyno, KeyQuery q);
  bool next(void* buffer);

  std::vector<std::unique_ptr<RecordFile>> files_;
  host::FileHandle selected_ = host::kNoFile;
};

}  // namespace quindora::store
