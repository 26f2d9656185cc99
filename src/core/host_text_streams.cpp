// The module's text streams and text files in the data folder, order
// attachments sealed at rest.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/host_core_internal.h"
#include "core/text_file.h"
#include "core/text_path.h"
#include "mail/attachment_cipher.h"

namespace quindora::core {

std::filesystem::path HostCore::resolve_text_file(std::string_view name) const {
  return resolve_text_path(settings_.data_dir, name);
}

std::optional<std::string> HostCore::read_text_file(std::string_view name) const {
  std::filesystem::path path = resolve_text_file(name);
  if (path.empty()) return std::nullopt;
  if (is_attachment_name(name)) return cipher_->read_all(path);
  return read_text_beneath(settings_.data_dir, path.lexically_relative(settings_.data_dir),
                           SIZE_MAX);
}

int32_t HostCore::open_text(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return 0;
  std::filesystem::path path = resolve_text_file(name);
  if (path.empty()) {
    log_line(std::string("text file refused: ") + name);
    return 0;
  }
  bool writing = mode[0] == 'w';
  std::error_code ec;
  bool attachment = is_attachment_name(name);
  std::filesystem::path replaces;
  std::filesystem::path relative = path.lexically_relative(settings_.data_dir);
  if (writing) {
    if (attachment) {
      std::filesystem::create_directories(path.parent_path(), ec);
      // A new attachment: the mail that names it commits after this call,
      // so the file is on disk first: synced now, or with the batch before
      // its output goes out.
      int fd = cipher_->open_new(path);
      if (fd < 0) return 0;
      if (!deferred_ && (::fsync(fd) != 0 || !sync_folder_beneath(settings_.data_dir, relative))) {
        ::close(fd);
        return 0;
      }
      int32_t handle = add_stream(path, true, true, {});
      if (handle == 0) {
        ::close(fd);
        return 0;
      }
      Stream& s = *streams_[handle];
      s.fd = fd;
      if (deferred_) defer_file_sync(s, true);
      return handle;
    } else {
      // Written aside and put in place on closing: a reader meanwhile, or
      // a crash, finds the old text whole.
      // What stands at the name must be a plain file reached without links
      // (or nothing): a link or a pipe there is refused, not replaced.
      if (std::filesystem::symlink_status(path, ec).type() !=
              std::filesystem::file_type::not_found &&
          !is_text_file_beneath(settings_.data_dir, relative)) {
        log_line(std::string("text file refused: ") + name);
        return 0;
      }
      replaces = path;
      path += ".new";
      if (!write_text_beneath(settings_.data_dir, path.lexically_relative(settings_.data_dir), {},
                              false, true)) {
        log_line(std::string("text file refused: ") + name);
        return 0;
      }
    }
  } else if (!is_text_file_beneath(settings_.data_dir,
                                   path.lexically_relative(settings_.data_dir))) {
    return 0;
  }
  return add_stream(path, writing, attachment, replaces);
}

int32_t HostCore::add_stream(const std::filesystem::path& path, bool writing, bool attachment,
                             const std::filesystem::path& replaces) {
  if (next_stream_ == INT32_MAX) return 0;
  int32_t handle = next_stream_++;
  auto stream = std::make_unique<Stream>();
  stream->channel = current_;
  stream->path = path;
  stream->writing = writing;
  stream->attachment = attachment;
  stream->replaces = replaces;
  streams_[handle] = std::move(stream);
  return handle;
}

int32_t HostCore::resume_text(const char* name, int64_t place) {
  if (name == nullptr) return 0;
  std::filesystem::path path = resolve_text_file(name);
  if (path.empty()) return 0;
  bool attachment = is_attachment_name(name);
  // An attachment holds at least its magic; anything shorter is not one.
  if (attachment && place < 4) return 0;
  if (!cut_text_beneath(settings_.data_dir, path.lexically_relative(settings_.data_dir), place))
    return 0;
  return add_stream(path, true, attachment, {});
}

int64_t HostCore::text_place(int32_t stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || !it->second->writing) return -1;
  if (it->second->fd >= 0) {
    struct stat st {};
    return ::fstat(it->second->fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  }
  return text_size_beneath(settings_.data_dir,
                           it->second->path.lexically_relative(settings_.data_dir));
}

void HostCore::write_text(int32_t stream, std::string_view text) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || !it->second->writing) return;
  Stream& s = *it->second;
  if (s.attachment) {
    for (size_t at = 0; at < text.size(); at += mail::AttachmentCipher::kMaxChunk) {
      std::string_view chunk = text.substr(at, mail::AttachmentCipher::kMaxChunk);
      // The call commits on the strength of the line: synced now, or with
      // the batch before its output goes out.
      bool ok = s.fd < 0 ? cipher_->append(s.path, chunk)
                         : cipher_->append_to(s.fd, chunk) && (deferred_ || ::fsync(s.fd) == 0);
      if (ok && s.fd >= 0 && deferred_) defer_file_sync(s, false);
      if (!ok) {
        log_line("an attachment line could not be written");
        return;
      }
    }
    return;
  }
  // A file written aside is synced once, when it goes into place; one
  // written in place is synced now, before the call commits.
  if (!write_text_beneath(settings_.data_dir, s.path.lexically_relative(settings_.data_dir), text,
                          true, s.replaces.empty())) {
    log_line("a text file line could not be written");
  }
}

void HostCore::finish_stream(const Stream& s) {
  if (!s.writing || s.replaces.empty()) return;
  if (!replace_text_beneath(settings_.data_dir, s.path.lexically_relative(settings_.data_dir),
                            s.replaces.lexically_relative(settings_.data_dir))) {
    log_line("a text file could not be put in place: " + s.replaces.filename().string());
  }
}

void HostCore::close_text(int32_t stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return;
  finish_stream(*it->second);
  streams_.erase(it);
}

}  // namespace quindora::core

namespace quindora::core {

void HostCore::defer_file_sync(Stream& s, bool created) {
  std::lock_guard<std::mutex> lock(file_syncs_mutex_);
  // A file written in several calls before a sync is synced once.
  if (s.sync_round == file_sync_round_) return;
  s.sync_round = file_sync_round_;
  // A descriptor of its own: the stream may close before the sync runs.
  // Without one the sync fails, as the write would have.
  file_syncs_.push_back(::fcntl(s.fd, F_DUPFD_CLOEXEC, 0));
  std::filesystem::path relative = s.path.lexically_relative(settings_.data_dir);
  if (created && std::none_of(folder_syncs_.begin(), folder_syncs_.end(), [&](const auto& p) {
        return p.parent_path() == relative.parent_path();
      })) {
    folder_syncs_.push_back(relative);
  }
}

bool HostCore::sync_durable() {
  std::vector<int> files;
  std::vector<std::filesystem::path> new_files;
  {
    std::lock_guard<std::mutex> lock(file_syncs_mutex_);
    files.swap(file_syncs_);
    new_files.swap(folder_syncs_);
    ++file_sync_round_;
  }
  bool ok = true;
  for (int fd : files) {
    if (fd < 0 || ::fdatasync(fd) != 0) ok = false;
    if (fd >= 0) ::close(fd);
  }
  // The folder entries of new files, once their files are down.
  for (const auto& relative : new_files) {
    if (!sync_folder_beneath(settings_.data_dir, relative)) ok = false;
  }
  return store_->sync_log() && ok;
}

}  // namespace quindora::core
