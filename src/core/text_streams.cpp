#include "core/text_streams.h"

#include <algorithm>

#include "core/audit_log.h"
#include "core/call_cycle.h"
#include "core/channels.h"
#include "core/escapes.h"
#include "core/metrics.h"
#include "core/text_file.h"
#include "core/text_path.h"
#include "core/text_util.h"
#include "host/utf8.h"
#include "mail/attachment_cipher.h"
#include "store/store.h"

namespace quindora::core {

namespace {

// Where a file a new text is written into waits until it is closed.
constexpr const char* kAsideSuffix = ".new";
// A text file shown or paged is read up to this size; more is not shown.
constexpr size_t kMaxPagedBytes = 1 << 20;
constexpr const char* kMorePrompt = "-- More: Enter for the next page, any other line stops --";

int screen_lines(uint8_t byte) {
  return byte == 2 ? 24 : std::clamp<int>(byte, 16, 255);
}

// Screen rows a line takes on a terminal of `columns`: a line wider than
// the screen wraps there (escape sequences take no room).
int rows_of(std::string_view line, int columns) {
  int width = host::utf8::width(strip_escapes(line));
  return width <= columns ? 1 : (width + columns - 1) / columns;
}

// The prompt broken at blanks into lines that leave the last column free,
// so that a narrow terminal never parts one of its words.
std::vector<std::string> prompt_lines(int columns) {
  std::vector<std::string> lines{""};
  std::string_view rest = kMorePrompt;
  while (!rest.empty()) {
    size_t blank = rest.find(' ');
    std::string_view word = rest.substr(0, blank);
    std::string& line = lines.back();
    if (!line.empty() && host::utf8::width(line) + 1 + host::utf8::width(word) > columns - 1) {
      lines.emplace_back(word);
    } else {
      line += line.empty() ? std::string(word) : " " + std::string(word);
    }
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
  }
  return lines;
}

}  // namespace

struct TextStreams::Stream {
  int channel = -1;
  std::string key;  // the text-file table's name of where the writes go
  bool writing = false;
  bool attachment = false;
  // A file written aside: the name it takes when it is closed.
  std::string replaces;
};

TextStreams::TextStreams(std::filesystem::path data_dir, store::Store& store,
                         const mail::AttachmentCipher& cipher, Channels& channels, CallCycle& calls,
                         AuditLog& log, PagerEnds& ends)
    : data_dir_(std::move(data_dir)),
      store_(store),
      cipher_(cipher),
      channels_(channels),
      calls_(calls),
      log_(log),
      ends_(ends),
      pagers_(static_cast<size_t>(channels.size())) {}

TextStreams::~TextStreams() = default;

// ---- files -----------------------------------------------------------------

std::filesystem::path TextStreams::resolve(std::string_view name) const {
  return resolve_text_path(data_dir_, name);
}

std::string TextStreams::key(const std::filesystem::path& path) const {
  return path.lexically_relative(data_dir_).generic_string();
}

std::optional<std::string> TextStreams::stored(std::string_view name, size_t max_bytes) const {
  std::filesystem::path path = resolve(name);
  if (path.empty()) return std::nullopt;
  std::filesystem::path relative = path.lexically_relative(data_dir_);
  // A name the folder holds as a link or a pipe stays refused, table or not.
  if (!text_name_free_beneath(data_dir_, relative)) return std::nullopt;
  if (std::optional<std::string> text = store_.text_table().read(key(path), max_bytes)) {
    return text;
  }
  return read_text_beneath(data_dir_, relative, max_bytes);
}

std::optional<std::string> TextStreams::read(std::string_view name) const {
  std::optional<std::string> bytes = stored(name, SIZE_MAX);
  if (!bytes || !is_attachment_name(name)) return bytes;
  return cipher_.open_bytes(*bytes);
}

bool TextStreams::with_store(const std::function<bool()>& work) {
  if (store_.in_transaction()) return work();
  if (!store_.begin()) return false;
  if (!work()) {
    store_.rollback();
    return false;
  }
  return store_.commit();
}

// ---- streams ---------------------------------------------------------------

int32_t TextStreams::open(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return 0;
  std::filesystem::path path = resolve(name);
  // What stands at the name in the folder must be a plain file reached
  // without links, or nothing: a link or a pipe there is refused.
  if (path.empty() || !text_name_free_beneath(data_dir_, path.lexically_relative(data_dir_))) {
    log_.line(std::string("text file refused: ") + name);
    return 0;
  }
  std::string k = key(path);
  store::TextTable& table = store_.text_table();
  if (mode[0] != 'w') {
    if (table.size(k) < 0 && !is_text_file_beneath(data_dir_, path.lexically_relative(data_dir_))) {
      return 0;
    }
    return add_stream(k, false, false, {});
  }
  bool attachment = is_attachment_name(name);
  if (attachment) {
    // A new attachment, in the call that files the mail naming it.
    if (!with_store([&] { return table.write(k, mail::AttachmentCipher::new_bytes()); })) {
      log_.line(std::string("text file refused: ") + name);
      store_.fail_call(std::string("text file ") + name + ": could not be begun");
      return 0;
    }
    ++metrics().attachments;
    return add_stream(k, true, true, {});
  }
  // Written aside and put in place on closing: a reader meanwhile, or a
  // crash, finds the old text whole.
  std::string aside = k + kAsideSuffix;
  if (!with_store([&] { return table.write(aside, {}); })) {
    log_.line(std::string("text file refused: ") + name);
    store_.fail_call(std::string("text file ") + name + ": could not be begun");
    return 0;
  }
  return add_stream(aside, true, false, k);
}

int32_t TextStreams::add_stream(std::string key, bool writing, bool attachment,
                                std::string replaces) {
  if (next_stream_ == INT32_MAX) return 0;
  int32_t handle = next_stream_++;
  auto stream = std::make_unique<Stream>();
  stream->channel = calls_.current();
  stream->key = std::move(key);
  stream->writing = writing;
  stream->attachment = attachment;
  stream->replaces = std::move(replaces);
  streams_[handle] = std::move(stream);
  return handle;
}

int32_t TextStreams::resume(const char* name, int64_t place) {
  if (name == nullptr) return 0;
  std::filesystem::path path = resolve(name);
  if (path.empty()) return 0;
  std::filesystem::path relative = path.lexically_relative(data_dir_);
  if (!text_name_free_beneath(data_dir_, relative)) return 0;
  bool attachment = is_attachment_name(name);
  // An attachment holds at least its magic; anything shorter is not one.
  if (place < 0 || (attachment && place < 4)) return 0;
  std::string k = key(path);
  store::TextTable& table = store_.text_table();
  bool ok = with_store([&] {
    if (table.size(k) >= 0) return table.cut(k, place);
    // A file from before the table: its first `place` bytes move into it.
    std::optional<std::string> old = read_text_beneath(data_dir_, relative, SIZE_MAX);
    if (!old || static_cast<uint64_t>(place) > old->size()) return false;
    old->resize(static_cast<size_t>(place));
    return table.write(k, *old);
  });
  if (!ok) return 0;
  return add_stream(k, true, attachment, {});
}

int64_t TextStreams::place(int32_t stream) const {
  auto it = streams_.find(stream);
  if (it == streams_.end() || !it->second->writing) return -1;
  return store_.text_table().size(it->second->key);
}

void TextStreams::write(int32_t stream, std::string_view text) {
  auto it = streams_.find(stream);
  if (it == streams_.end() || !it->second->writing) return;
  Stream& s = *it->second;
  std::string bytes;
  if (s.attachment) {
    for (size_t at = 0; at < text.size(); at += mail::AttachmentCipher::kMaxChunk) {
      if (!cipher_.seal_onto(bytes, text.substr(at, mail::AttachmentCipher::kMaxChunk))) {
        log_.line("an attachment line could not be written");
        store_.fail_call("an attachment line could not be sealed");
        return;
      }
    }
  } else {
    bytes = text;
  }
  if (!with_store([&] { return store_.text_table().append(s.key, bytes); })) {
    log_.line(s.attachment ? "an attachment line could not be written"
                           : "a text file line could not be written");
    store_.fail_call("text file " + s.key + ": a line could not be written");
  }
}

void TextStreams::finish(const Stream& s) {
  if (!s.writing || s.replaces.empty()) return;
  if (!with_store([&] { return store_.text_table().move(s.key, s.replaces); })) {
    log_.line("a text file could not be put in place: " + s.replaces);
    store_.fail_call("text file " + s.replaces + ": could not be put in place");
  }
}

void TextStreams::close(int32_t stream) {
  auto it = streams_.find(stream);
  if (it == streams_.end()) return;
  finish(*it->second);
  streams_.erase(it);
}

void TextStreams::close_all(int ch) {
  for (auto it = streams_.begin(); it != streams_.end();) {
    if (it->second->channel != ch) {
      ++it;
      continue;
    }
    finish(*it->second);
    it = streams_.erase(it);
  }
}

// ---- the pager -------------------------------------------------------------

void TextStreams::page_text(int ch, std::string text) {
  const Channel* c = channels_.valid(ch);
  if (c == nullptr || c->terminal == nullptr) return;
  Pager p;
  p.lines = split_lines(text);
  p.for_shell = true;
  pagers_[static_cast<size_t>(ch)] = std::move(p);
  fill_page(ch);
}

bool TextStreams::show(const char* name) {
  int ch = calls_.current();
  if (channels_.valid(ch) == nullptr || name == nullptr) return false;
  // A folder or a link is nothing to show.
  std::optional<std::string> text = stored(name, kMaxPagedBytes);
  if (!text) return false;
  Pager p;
  p.lines = split_lines(*text);
  pagers_[static_cast<size_t>(ch)] = std::move(p);
  fill_page(ch);
  return true;
}

void TextStreams::page_more(std::string_view text, bool last) {
  int ch = calls_.current();
  if (channels_.valid(ch) == nullptr) return;
  std::optional<Pager>& slot = pagers_[static_cast<size_t>(ch)];
  if (!slot) slot = Pager{};
  Pager& p = *slot;
  // Lines already shown are not needed again: a long text streamed in
  // keeps only what waits.
  if (p.next == p.lines.size()) {
    p.lines.clear();
    p.next = 0;
  }
  for (std::string& line : split_lines(text)) p.lines.push_back(std::move(line));
  p.open = !last;
  if (!p.waiting) fill_page(ch);
}

std::optional<TextStreams::Pager> TextStreams::pager_of(int ch) const {
  if (channels_.valid(ch) == nullptr) return std::nullopt;
  return pagers_[static_cast<size_t>(ch)];
}

void TextStreams::put_back_pager(int ch, std::optional<Pager> pager) {
  if (channels_.valid(ch) == nullptr) return;
  pagers_[static_cast<size_t>(ch)] = std::move(pager);
}

bool TextStreams::paging(int ch) const {
  return channels_.valid(ch) != nullptr && pagers_[static_cast<size_t>(ch)].has_value();
}

void TextStreams::next_page(int ch) {
  const Channel* c = channels_.valid(ch);
  if (c == nullptr || !pagers_[static_cast<size_t>(ch)]) return;
  Pager& p = *pagers_[static_cast<size_t>(ch)];
  // Between parts of a text still coming, with no prompt out, an empty
  // line asks for nothing.
  if (p.open && !p.waiting) return;
  p.waiting = false;
  p.rows = 0;
  fill_page(ch);
}

void TextStreams::fill_page(int ch) {
  const Channel* c = channels_.valid(ch);
  if (c == nullptr || !pagers_[static_cast<size_t>(ch)]) return;
  Pager& p = *pagers_[static_cast<size_t>(ch)];
  int columns = std::max(c->columns, 1);
  std::vector<std::string> prompt = prompt_lines(columns);
  // The page is the screen less the prompt's rows; a line taller than the
  // page is shown alone on one.
  int room = std::max(
      screen_lines(c->account[accounts::kScreenLengthAt]) - static_cast<int>(prompt.size()), 1);
  std::string page;
  while (p.next < p.lines.size()) {
    int rows = rows_of(p.lines[p.next], columns);
    if (p.rows > 0 && p.rows + rows > room) break;
    page += p.lines[p.next];
    page += '\r';
    p.rows += rows;
    ++p.next;
  }
  bool more = p.next < p.lines.size();
  if (more) {
    for (size_t i = 0; i < prompt.size(); ++i) page += (i > 0 ? "\r" : "") + prompt[i];
    p.waiting = true;
  }
  if (!page.empty()) {
    if (calls_.current() == ch) {
      calls_.append_output(page);
    } else {
      calls_.deliver(ch, page);
    }
  }
  if (!more && !p.open) stop(ch, true);
}

void TextStreams::stop(int ch, bool told) {
  if (channels_.valid(ch) == nullptr) return;
  std::optional<Pager>& p = pagers_[static_cast<size_t>(ch)];
  if (!p) return;
  bool for_shell = p->for_shell;
  p.reset();
  if (told) ends_.pager_ended(ch, for_shell);
}

void TextStreams::left_module(int ch) {
  if (channels_.valid(ch) == nullptr) return;
  std::optional<Pager>& p = pagers_[static_cast<size_t>(ch)];
  if (p && !p->for_shell) p.reset();
}

void TextStreams::forget(int ch) {
  if (channels_.valid(ch) != nullptr) pagers_[static_cast<size_t>(ch)].reset();
}

}  // namespace quindora::core
