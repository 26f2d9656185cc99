// The module's text streams. What the module writes is kept in the store's
// text-file table, in the call's transaction, so that it is as durable as
// the records and undone with them; a name the table does not hold is read
// from the data folder, where shipped files and forms written before the
// table live. Order attachments are sealed at rest in either place.
#include "core/host_core_internal.h"
#include "core/text_file.h"
#include "core/text_path.h"
#include "mail/attachment_cipher.h"

namespace quindora::core {

namespace {

// Where a file a new text is written into waits until it is closed.
constexpr const char* kAsideSuffix = ".new";

}  // namespace

std::filesystem::path HostCore::resolve_text_file(std::string_view name) const {
  return resolve_text_path(settings_.data_dir, name);
}

std::string HostCore::text_key(const std::filesystem::path& path) const {
  return path.lexically_relative(settings_.data_dir).generic_string();
}

std::optional<std::string> HostCore::stored_text(std::string_view name, size_t max_bytes) const {
  std::filesystem::path path = resolve_text_file(name);
  if (path.empty()) return std::nullopt;
  std::filesystem::path relative = path.lexically_relative(settings_.data_dir);
  // A name the folder holds as a link or a pipe stays refused, table or not.
  if (!text_name_free_beneath(settings_.data_dir, relative)) return std::nullopt;
  if (std::optional<std::string> text = store_->text_table().read(text_key(path), max_bytes)) {
    return text;
  }
  return read_text_beneath(settings_.data_dir, relative, max_bytes);
}

std::optional<std::string> HostCore::read_text_file(std::string_view name) const {
  std::optional<std::string> bytes = stored_text(name, SIZE_MAX);
  if (!bytes || !is_attachment_name(name)) return bytes;
  return cipher_->open_bytes(*bytes);
}

bool HostCore::with_store(const std::function<bool()>& work) {
  if (store_->in_transaction()) return work();
  if (!store_->begin()) return false;
  if (!work()) {
    store_->rollback();
    return false;
  }
  return store_->commit();
}

int32_t HostCore::open_text(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return 0;
  std::filesystem::path path = resolve_text_file(name);
  // What stands at the name in the folder must be a plain file reached
  // without links, or nothing: a link or a pipe there is refused.
  if (path.empty() ||
      !text_name_free_beneath(settings_.data_dir, path.lexically_relative(settings_.data_dir))) {
    log_line(std::string("text file refused: ") + name);
    return 0;
  }
  std::string key = text_key(path);
  store::TextTable& table = store_->text_table();
  if (mode[0] != 'w') {
    if (table.size(key) < 0 &&
        !is_text_file_beneath(settings_.data_dir, path.lexically_relative(settings_.data_dir))) {
      return 0;
    }
    return add_stream(key, false, false, {});
  }
  bool attachment = is_attachment_name(name);
  if (attachment) {
    // A new attachment, in the call that files the mail naming it.
    if (!with_store([&] { return table.write(key, mail::AttachmentCipher::new_bytes()); })) {
      log_line(std::string("text file refused: ") + name);
      return 0;
    }
    return add_stream(key, true, true, {});
  }
  // Written aside and put in place on closing: a reader meanwhile, or a
  // crash, finds the old text whole.
  std::string aside = key + kAsideSuffix;
  if (!with_store([&] { return table.write(aside, {}); })) {
    log_line(std::string("text file refused: ") + name);
    return 0;
  }
  return add_stream(aside, true, false, key);
}

int32_t HostCore::add_stream(std::string key, bool writing, bool attachment, std::string replaces) {
  if (next_stream_ == INT32_MAX) return 0;
  int32_t handle = next_stream_++;
  auto stream = std::make_unique<Stream>();
  stream->channel = current_;
  stream->key = std::move(key);
  stream->writing = writing;
  stream->attachment = attachment;
  stream->replaces = std::move(replaces);
  streams_[handle] = std::move(stream);
  return handle;
}

int32_t HostCore::resume_text(const char* name, int64_t place) {
  if (name == nullptr) return 0;
  std::filesystem::path path = resolve_text_file(name);
  if (path.empty()) return 0;
  std::filesystem::path relative = path.lexically_relative(settings_.data_dir);
  if (!text_name_free_beneath(settings_.data_dir, relative)) return 0;
  bool attachment = is_attachment_name(name);
  // An attachment holds at least its magic; anything shorter is not one.
  if (place < 0 || (attachment && place < 4)) return 0;
  std::string key = text_key(path);
  store::TextTable& table = store_->text_table();
  bool ok = with_store([&] {
    if (table.size(key) >= 0) return table.cut(key, place);
    // A file from before the table: its first `place` bytes move into it.
    std::optional<std::string> old = read_text_beneath(settings_.data_dir, relative, SIZE_MAX);
    if (!old || static_cast<uint64_t>(place) > old->size()) return false;
    old->resize(static_cast<size_t>(place));
    return table.write(key, *old);
  });
  if (!ok) return 0;
  return add_stream(key, true, attachment, {});
}

int64_t HostCore::text_place(int32_t stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || !it->second->writing) return -1;
  return store_->text_table().size(it->second->key);
}

void HostCore::write_text(int32_t stream, std::string_view text) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || !it->second->writing) return;
  Stream& s = *it->second;
  std::string bytes;
  if (s.attachment) {
    for (size_t at = 0; at < text.size(); at += mail::AttachmentCipher::kMaxChunk) {
      if (!cipher_->seal_onto(bytes, text.substr(at, mail::AttachmentCipher::kMaxChunk))) {
        log_line("an attachment line could not be written");
        return;
      }
    }
  } else {
    bytes = text;
  }
  if (!with_store([&] { return store_->text_table().append(s.key, bytes); })) {
    log_line(s.attachment ? "an attachment line could not be written"
                          : "a text file line could not be written");
  }
}

void HostCore::finish_stream(const Stream& s) {
  if (!s.writing || s.replaces.empty()) return;
  if (!with_store([&] { return store_->text_table().move(s.key, s.replaces); })) {
    log_line("a text file could not be put in place: " + s.replaces);
  }
}

void HostCore::close_text(int32_t stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return;
  finish_stream(*it->second);
  streams_.erase(it);
}

bool HostCore::sync_durable() {
  return store_->sync_log();
}

}  // namespace quindora::core
