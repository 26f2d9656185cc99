// The record-file services the mall module calls.
//
// A record file holds fixed-length records reached through numbered keys.
// Each key is one or more byte ranges of the record; the module declares
// them in its records layer and the store builds its tables from them.
//
// All operations work on the file chosen last with select_file(). Each
// successful read or key-only query makes its record the current record and
// its key number the current key path; position() names the current record
// by an absolute position that stays valid (and is never reused) until the
// record is deleted.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::host {

// Operation codes of the record-file calls, as the module passes them.
enum Op : int {
  kEqual = 5,            // acquire/get: first record with an equal key
  kStepNext = 6,         // step: next record along the current key path
  kGreater = 8,          // acquire: first record with a greater key
  kGreaterOrEqual = 9,   // acquire: first record with a greater or equal key
  kQueryEqual = 55,      // query_key: key-only, equal
  kQueryNext = 56,       // query_next: key-only, next along the key path
  kQueryGreaterEq = 59,  // query_key: key-only, greater or equal
  kQueryFirst = 62,      // query_key: key-only, first in key order (no key)
};

// One byte range of a key.
//
// A text segment holds a zero-terminated string: bytes after the first NUL
// carry no meaning, and letters compare without regard to case. A binary
// segment compares its bytes as unsigned, in order.
struct KeySegment {
  uint16_t offset = 0;
  uint16_t length = 0;
  bool text = true;
};

struct KeyDefinition {
  std::vector<KeySegment> segments;
  bool unique = false;

  // Total length of the key value in bytes: the key value passed to the
  // calls below is the concatenation of the segments' bytes.
  uint32_t length() const {
    uint32_t n = 0;
    for (const auto& s : segments) n += s.length;
    return n;
  }
};

struct FileDefinition {
  std::string name;  // the store names its table after it
  uint32_t record_length = 0;
  std::vector<KeyDefinition> keys;  // key number = index
};

using FileHandle = int;
constexpr FileHandle kNoFile = -1;

// What the last call on the current file came to, beyond found/not found.
enum class RecordStatus {
  kOk,
  kNotFound,      // no record satisfied the request
  kDuplicateKey,  // insert/update would break a unique key; nothing changed
  kRecordGone,    // the current record was deleted meanwhile (another
                  // channel); nothing was written
  kNoCurrent,     // no current record to update, delete or step from
  kBadCall,       // no file selected, unknown key number or op
  kIoError,       // the database failed underneath (disk full, I/O): nothing
                  // was done, and the host call it came in is undone whole
};

class RecordFiles {
 public:
  virtual ~RecordFiles() = default;

  // Opens (creating when missing) the file with its definition and returns
  // its handle. Opening the same name again with the same definition returns
  // the same handle; with another record length or other keys, kNoFile.
  [[nodiscard]] FileHandle open_file(const FileDefinition& def) { return do_open_file(def); }

  // Forgets the handle; the file's records stay.
  virtual void close_file(FileHandle h) = 0;

  // Makes h the file all following calls work on.
  virtual void select_file(FileHandle h) = 0;

  // Record area of the selected file: record_length bytes that hold the
  // record last read without a buffer or found by a key-only query.
  virtual const uint8_t* record_area() const = 0;

  // op 5, 8 or 9 on key `keyno` with the key value at `key`. When found the
  // record becomes current and is copied into `buffer` (or the record area
  // when buffer is null).
  [[nodiscard]] bool acquire(void* buffer, const void* key, int keyno, int op) {
    return do_acquire(buffer, key, keyno, op);
  }

  // As acquire op 5 for a record the caller knows exists. Returns false
  // (and status() says why) when it does not.
  [[nodiscard]] bool get(void* buffer, const void* key, int keyno, int op) {
    return do_get(buffer, key, keyno, op);
  }

  // Key-only query, op 55, 59 or 62 (key ignored for 62). The record found
  // becomes current and is left in the record area.
  [[nodiscard]] bool query_key(const void* key, int keyno, int op) {
    return do_query_key(key, keyno, op);
  }

  // Key-only next along the current key path (op 56), into the record area.
  [[nodiscard]] bool query_next(int op) { return do_query_next(op); }

  // Next along the current key path (op 6) into buffer. After the current
  // record was deleted this continues with the record that followed it.
  [[nodiscard]] bool step(void* buffer, int op) { return do_step(buffer, op); }

  // Reads the record at an absolute position; it becomes current and keyno
  // the key path. False when no record lives there any more.
  [[nodiscard]] bool get_at(void* buffer, int32_t position, int keyno) {
    return do_get_at(buffer, position, keyno);
  }

  // Absolute position of the current record, or -1 when there is none.
  virtual int32_t position() const = 0;

  // Adds a record; it becomes current. False with kDuplicateKey, changing
  // nothing, when a unique key already exists.
  [[nodiscard]] bool insert(const void* buffer) { return do_insert(buffer); }

  // Rewrites the current record whole. False when it is gone or a unique key
  // would be duplicated; nothing is written then.
  [[nodiscard]] bool update(const void* buffer) { return do_update(buffer); }

  // Deletes the current record. A following step continues with the record
  // that followed it along the current key path.
  [[nodiscard]] bool delete_current() { return do_delete_current(); }

  // Outcome of the last call on the selected file.
  virtual RecordStatus status() const = 0;

  // Deletes every record of the open file named `file` whose key `keyno`
  // holds `value` in its segment `segment`, compared as the key compares (a
  // text segment cut at its field's length and without regard to case), in
  // one statement whatever the count. The number deleted; -1 when no such
  // file is open, the key or segment does not exist, or the database
  // refused. The file selected stays selected.
  [[nodiscard]] virtual int delete_by_key_segment(std::string_view file, int keyno, int segment,
                                                  std::string_view value) = 0;

 protected:
  // What the calls above run; a store implements these. The calls are not
  // virtual themselves so that every compiler warns of a dropped result.
  virtual FileHandle do_open_file(const FileDefinition& def) = 0;
  virtual bool do_acquire(void* buffer, const void* key, int keyno, int op) = 0;
  virtual bool do_get(void* buffer, const void* key, int keyno, int op) = 0;
  virtual bool do_query_key(const void* key, int keyno, int op) = 0;
  virtual bool do_query_next(int op) = 0;
  virtual bool do_step(void* buffer, int op) = 0;
  virtual bool do_get_at(void* buffer, int32_t position, int keyno) = 0;
  virtual bool do_insert(const void* buffer) = 0;
  virtual bool do_update(const void* buffer) = 0;
  virtual bool do_delete_current() = 0;
};

}  // namespace quindora::host
