/*
 * Keeps the open record files and the current record of each, on top of a few operations a
 * particular store supplies: opening a table, seeking, reading at a position and writing rows. A
 * handle is an index into files_, and calls work on the file chosen by select_file. Reads end in
 * took(), which on success makes the record current and sets its key as the anchor for later
 * steps. The outcome is kept as the file's status, and the calls return true only for kOk.
 */
#include "store/store_core.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "store/key_encoding.h"

namespace quindora::store {

using host::FileDefinition;
using host::FileHandle;
using host::KeyDefinition;
using host::KeySegment;
using host::RecordStatus;

RecordFile::RecordFile(const FileDefinition& definition)
    : def(definition), table(quote_name(definition.name)), area(definition.record_length) {}

// The default for a store without a walk of its own: kNone sends next() on to its seeks.
Walk StoreCore::step_walk(RecordFile&, uint8_t*, int64_t*) {
  return Walk::kNone;
}

// --- files ------------------------------------------------------------------

FileHandle StoreCore::do_open_file(const FileDefinition& def) {
  // Opening a file again gives the handle it already has, provided record length and keys are the
  // same; a different definition under the same name is refused and leaves the open file as it is.
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] && files_[i]->def.name == def.name) {
      const FileDefinition& had = files_[i]->def;
      bool same =
          had.record_length == def.record_length && describe_keys(had) == describe_keys(def);
      return same ? static_cast<FileHandle>(i) : host::kNoFile;
    }
  }
  if (!valid_file_definition(def)) return host::kNoFile;
  std::unique_ptr<RecordFile> f = open_table(def);
  if (!f) return host::kNoFile;
  // The slot of a closed file is used again before the list grows. Slots are not moved, because
  // the handles given out are their indexes.
  for (size_t i = 0; i < files_.size(); ++i) {
    if (!files_[i]) {
      files_[i] = std::move(f);
      return static_cast<FileHandle>(i);
    }
  }
  files_.push_back(std::move(f));
  return static_cast<FileHandle>(files_.size() - 1);
}

void StoreCore::close_file(FileHandle h) {
  if (h < 0 || static_cast<size_t>(h) >= files_.size()) return;
  // The slot stays behind empty, so the handles of the other files keep their meaning.
  files_[static_cast<size_t>(h)].reset();
  if (selected_ == h) selected_ = host::kNoFile;
}

void StoreCore::close_all_files() {
  files_.clear();
  selected_ = host::kNoFile;
}

// An unknown or closed handle leaves no file selected, and calls that need one then fail as bad
// calls.
void StoreCore::select_file(FileHandle h) {
  bool known = h >= 0 && static_cast<size_t>(h) < files_.size() && files_[static_cast<size_t>(h)];
  selected_ = known ? h : host::kNoFile;
}

const uint8_t* StoreCore::record_area() const {
  const RecordFile* f = file();
  return f ? f->area.data() : nullptr;
}

RecordStatus StoreCore::status() const {
  const RecordFile* f = file();
  return f ? f->status : RecordStatus::kBadCall;
}

int32_t StoreCore::position() const {
  const RecordFile* f = file();
  // Positions are 64 bits wide inside but handed out in 32, so one that does not fit gives -1, as
  // does having no current record.
  if (!f || !f->has_current || f->pos > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(f->pos);
}

// Deletes by one segment of a key in an open file, which need not be the selected one. A file that
// is not open, or a key or segment out of range, gives -1.
int StoreCore::delete_by_key_segment(std::string_view file, int keyno, int segment,
                                     std::string_view value) {
  RecordFile* f = nullptr;
  for (const auto& open : files_) {
    if (open && open->def.name == file) f = open.get();
  }
  if (f == nullptr || keyno < 0 || static_cast<size_t>(keyno) >= f->def.keys.size()) return -1;
  const auto& segments = f->def.keys[static_cast<size_t>(keyno)].segments;
  if (segment < 0 || static_cast<size_t>(segment) >= segments.size()) return -1;
  size_t at = 0;
  // The segment's place in the key is the sum of the lengths before it: with segments of 4, 2 and
  // 8 bytes, segment 2 begins at 6.
  for (int i = 0; i < segment; ++i) at += segments[static_cast<size_t>(i)].length;
  const KeySegment& seg = segments[static_cast<size_t>(segment)];
  std::vector<uint8_t> field(seg.length, 0);
  // A shorter value is filled up with zeros to the segment's length and a longer one is cut,
  // before append_segment gives it the form that keys are compared in.
  std::memcpy(field.data(), value.data(), std::min<size_t>(value.size(), seg.length));
  std::vector<uint8_t> wanted;
  append_segment(wanted, field.data(), seg);
  return delete_where(*f, keyno, at, wanted);
}

// --- reads ------------------------------------------------------------------

bool StoreCore::do_acquire(void* buffer, const void* key, int keyno, int op) {
  switch (op) {
    case host::kEqual:
      return find(buffer, key, keyno, kQEqual);
    case host::kGreater:
      return find(buffer, key, keyno, kQGreater);
    case host::kGreaterOrEqual:
      return find(buffer, key, keyno, kQGreaterEq);
    default:
      return bad_call();
  }
}

bool StoreCore::do_get(void* buffer, const void* key, int keyno, int op) {
  if (op != host::kEqual) return bad_call();
  if (find(buffer, key, keyno, kQEqual)) return true;
  // The caller knew the record; not finding it means it went meanwhile.
  RecordFile* f = file();
  if (f && f->status == RecordStatus::kNotFound) f->status = RecordStatus::kRecordGone;
  return false;
}

bool StoreCore::do_query_key(const void* key, int keyno, int op) {
  switch (op) {
    case host::kQueryEqual:
      return find(nullptr, key, keyno, kQEqual);
    case host::kQueryGreaterEq:
      return find(nullptr, key, keyno, kQGreaterEq);
    case host::kQueryFirst:
      return find(nullptr, nullptr, keyno, kQFirst);
    default:
      return bad_call();
  }
}

bool StoreCore::do_query_next(int op) {
  if (op != host::kQueryNext) return bad_call();
  return next(nullptr);
}

bool StoreCore::do_step(void* buffer, int op) {
  if (op != host::kStepNext) return bad_call();
  return next(buffer);
}

// The record is read by position, but keyno still matters: it becomes the key along which the next
// step goes.
bool StoreCore::do_get_at(void* buffer, int32_t position, int keyno) {
  RecordFile* f = file();
  if (!f || keyno < 0 || static_cast<size_t>(keyno) >= f->def.keys.size()) return bad_call();
  auto* out = buffer ? static_cast<uint8_t*>(buffer) : f->area.data();
  Found found = read_at(*f, position, out);
  return took(*f, found, position, keyno, out);
}

// Shared by the keyed reads and queries. A null buffer means the record goes into the file's own
// area, and kQFirst needs no key. When nothing is found, the earlier current record and anchor
// stay.
bool StoreCore::find(void* buffer, const void* key, int keyno, KeyQuery q) {
  RecordFile* f = file();
  if (!f || keyno < 0 || static_cast<size_t>(keyno) >= f->def.keys.size()) return bad_call();
  if (q != kQFirst && !key) return bad_call();
  std::vector<uint8_t> wanted;
  if (q != kQFirst) {
    wanted =
        key_of_value(static_cast<const uint8_t*>(key), f->def.keys[static_cast<size_t>(keyno)]);
  }
  auto* out = buffer ? static_cast<uint8_t*>(buffer) : f->area.data();
  int64_t pos = -1;
  Found found = seek(*f, q, keyno, wanted, 0, out, &pos);
  return took(*f, found, pos, keyno, out);
}

bool StoreCore::next(void* buffer) {
  RecordFile* f = file();
  if (!f) return bad_call();
  // A file without keys has no key path to walk.
  if (f->def.keys.empty()) return bad_call();
  // Only the anchor is needed, not a living current record, so a step works after a delete but not
  // before the first successful read or insert.
  if (!f->anchored) return set(*f, RecordStatus::kNoCurrent);
  auto* out = buffer ? static_cast<uint8_t*>(buffer) : f->area.data();
  int64_t pos = -1;
  switch (step_walk(*f, out, &pos)) {
    case Walk::kRow:
      return took(*f, Found::kRow, pos, f->keyno, out);
    case Walk::kEnd:
      return set(*f, RecordStatus::kNotFound);
    case Walk::kFailed:
      return io_error(*f);
    case Walk::kEqualsEnd:
      // The walk has used up the records with the anchor's key, so only the seek for a greater key
      // below is left.
      break;
    case Walk::kNone:
      // While the anchor record lives, no other record shares a unique key.
      if (!f->has_current || !f->def.keys[static_cast<size_t>(f->keyno)].unique) {
        // Records sharing the anchor's key come first, told apart by position. If positions 3 and
        // 8 share a key, a step from 3 must reach 8 before any greater key. A unique key is asked
        // too once its record is gone, since another may have taken the same key.
        Found found = seek(*f, kQNext, f->keyno, anchor_key(*f), f->pos, out, &pos);
        if (found != Found::kNone) return took(*f, found, pos, f->keyno, out);
      }
      break;
  }
  Found found = seek(*f, kQGreater, f->keyno, anchor_key(*f), 0, out, &pos);
  return took(*f, found, pos, f->keyno, out);
}

// --- writes -----------------------------------------------------------------

bool StoreCore::do_insert(const void* buffer) {
  RecordFile* f = file();
  if (!f || !buffer) return bad_call();
  const auto* rec = static_cast<const uint8_t*>(buffer);
  int64_t pos = -1;
  switch (insert_row(*f, rec, &pos)) {
    case Written::kOk:
      // An insert moves the current record to the new one but keeps the key in use, so steps go on
      // from the new record's place in that key.
      make_current(*f, pos, f->keyno, rec);
      return set(*f, RecordStatus::kOk);
    case Written::kDuplicate:
      return set(*f, RecordStatus::kDuplicateKey);
    case Written::kGone:
    case Written::kFailed:
      break;
  }
  return io_error(*f);
}

bool StoreCore::do_update(const void* buffer) {
  RecordFile* f = file();
  if (!f || !buffer) return bad_call();
  if (!f->has_current) return set(*f, RecordStatus::kNoCurrent);
  const auto* rec = static_cast<const uint8_t*>(buffer);
  switch (update_row(*f, rec)) {
    case Written::kOk:
      // The anchor is taken again from the new bytes, because the update may have changed the key;
      // steps then go on from the new place.
      make_current(*f, f->pos, f->keyno, rec);
      return set(*f, RecordStatus::kOk);
    case Written::kDuplicate:
      return set(*f, RecordStatus::kDuplicateKey);
    case Written::kGone:
      // The anchor stays here too, so stepping on from the lost record still works.
      f->has_current = false;
      return set(*f, RecordStatus::kRecordGone);
    case Written::kFailed:
      break;
  }
  return io_error(*f);
}

bool StoreCore::do_delete_current() {
  RecordFile* f = file();
  if (!f) return bad_call();
  if (!f->has_current) return set(*f, RecordStatus::kNoCurrent);
  Written written = delete_row(*f);
  if (written != Written::kOk && written != Written::kGone) return io_error(*f);
  // The anchor stays: a step continues after the deleted record's place.
  f->has_current = false;
  return set(*f, written == Written::kGone ? RecordStatus::kRecordGone : RecordStatus::kOk);
}

// --- the current record -------------------------------------------------------

RecordFile* StoreCore::file() const {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= files_.size()) return nullptr;
  return files_[static_cast<size_t>(selected_)].get();
}

bool StoreCore::set(RecordFile& f, RecordStatus s) {
  f.status = s;
  return s == RecordStatus::kOk;
}

bool StoreCore::bad_call() {
  if (RecordFile* f = file()) f->status = RecordStatus::kBadCall;
  return false;
}

bool StoreCore::took(RecordFile& f, Found found, int64_t pos, int keyno, uint8_t* out) {
  switch (found) {
    case Found::kRow:
      make_current(f, pos, keyno, out);
      return set(f, RecordStatus::kOk);
    case Found::kNone:
      return set(f, RecordStatus::kNotFound);
    case Found::kFailed:
      break;
  }
  return io_error(f);
}

// Copies the raw key bytes out of the record, so the anchor outlives the caller's buffer and later
// changes to it. The comparable form is only marked stale, as many steps may not need it. A file
// without keys gets a position but no anchor bytes.
void StoreCore::make_current(RecordFile& f, int64_t pos, int keyno, const uint8_t* rec) {
  f.has_current = f.anchored = true;
  f.pos = pos;
  f.keyno = keyno;
  f.anchor_comparable = false;
  if (f.def.keys.empty()) return;
  // Refilled in place: a walk steps without allocating.
  const KeyDefinition& key = f.def.keys[static_cast<size_t>(keyno)];
  f.anchor_bytes.resize(key.length());
  uint8_t* at = f.anchor_bytes.data();
  for (const auto& seg : key.segments) {
    std::memcpy(at, rec + seg.offset, seg.length);
    at += seg.length;
  }
}

// Builds the comparable key from the raw bytes on first use and keeps it until make_current marks
// it stale. The span points into the file's own storage and holds until the key is built again.
std::span<const uint8_t> StoreCore::anchor_key(RecordFile& f) {
  if (!f.anchor_comparable) {
    f.anchor_key.clear();
    const uint8_t* at = f.anchor_bytes.data();
    for (const auto& seg : f.def.keys[static_cast<size_t>(f.keyno)].segments) {
      append_segment(f.anchor_key, at, seg);
      at += seg.length;
    }
    f.anchor_comparable = true;
  }
  return f.anchor_key;
}

// Clears the anchor along with the current record, so that a step then reports kNoCurrent. The
// files stay open under their handles.
void StoreCore::forget_positions() {
  for (auto& f : files_) {
    if (f) f->has_current = f->anchored = false;
  }
}

std::string key_column(size_t keyno) {
  std::string name = std::to_string(keyno);
  name.insert(name.begin(), 'k');  // "k" + ... trips a false -Wrestrict at -O3
  return name;
}

std::string record_columns(size_t keys) {
  std::string cols = "pos, rec";
  for (size_t k = 0; k < keys; ++k) cols += ", " + key_column(k);
  return cols;
}

// Adds the quotes without doubling any inside, so the name must hold none; quote_any_name takes
// those as well.
std::string quote_name(const std::string& name) {
  return "\"" + name + "\"";
}

std::string quote_any_name(const std::string& name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    // A quote inside the name is doubled, as SQL asks: a"b becomes "a""b".
    if (c == '"') out += '"';
  }
  return out + "\"";
}

}  // namespace quindora::store
