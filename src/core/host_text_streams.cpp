// The module's text streams and text files in the data folder, order
// attachments sealed at rest.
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
      // A new attachment: the mail that names it commits after this call.
      if (!cipher_->create(path) || !sync_folder_beneath(settings_.data_dir, relative)) return 0;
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
  return text_size_beneath(settings_.data_dir,
                           it->second->path.lexically_relative(settings_.data_dir));
}

void HostCore::write_text(int32_t stream, std::string_view text) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || !it->second->writing) return;
  const Stream& s = *it->second;
  if (s.attachment) {
    for (size_t at = 0; at < text.size(); at += mail::AttachmentCipher::kMaxChunk) {
      if (!cipher_->append(s.path, text.substr(at, mail::AttachmentCipher::kMaxChunk))) {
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
