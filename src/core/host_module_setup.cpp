// What the module asks for at start-up: options, its description, its
// record and session size, and its message files; and the messages it
// shows from them.
#include <algorithm>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <tuple>

#include "core/channels.h"
#include "core/host_core.h"
#include "core/text_util.h"

namespace quindora::core {

// ---- ChannelServices: start-up ---------------------------------------------

std::string HostCore::string_option(int n) {
  // Looked up with find(), as operator[] would add an empty entry for each missing number.
  auto it = settings_.options.find(n);
  return it != settings_.options.end() ? it->second : std::string();
}

// Falls back to min whenever no number can be read, so a missing option and a malformed one look
// the same to the caller.
int HostCore::number_option(int n, int min, int max) {
  if (max < min) return min;
  std::string text = trim(string_option(n));
  InputLine reader;
  reader.reset(text);
  // The text must begin with a digit or a sign; "abc" gives min. Testing for empty text first
  // keeps text[0] meaningful.
  if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '-' || text[0] == '+')) {
    return min;
  }
  int cursor_before = reader.cursor();
  int64_t value = reader.next_integer(min, max);
  // A cursor that has not moved means nothing was read as a number, so value is not used.
  if (reader.cursor() == cursor_before) return min;
  return static_cast<int>(value);
}

bool HostCore::yes_no_option(int n) {
  std::string v = upper(trim(string_option(n)));
  // Trimming and upper-casing come first, so " yes " counts as yes. Whatever is not listed here, a
  // missing option included, means no.
  return v == "YES" || v == "Y" || v == "1" || v == "TRUE" || v == "ON";
}

bool HostCore::sole_host() const {
  return settings_.sole_host;
}

bool HostCore::call_failed() const {
  return !store_->call_failure().empty();
}

std::string HostCore::module_description(const char* file_name) {
  if (file_name == nullptr) return {};
  // Binary mode can leave a carriage return at the end of the line, which the loop below removes.
  std::ifstream in(find_file(settings_.share_dir, file_name), std::ios::binary);
  std::string first;
  if (!in || !std::getline(in, first)) return {};
  while (!first.empty() && (first.back() == '\r' || first.back() == '\n')) first.pop_back();
  return first;
}

uint16_t HostCore::register_module(const host::ModuleRecord& record) {
  module_ = record;
  channels_->set_module_number(1);
  return channels_->module_number();
}

void HostCore::declare_session_size(int bytes) {
  channels_->set_session_size(std::clamp(bytes, 0, 65535));
}

void HostCore::declare_shared_session(int offset, int bytes) {
  int from = std::clamp(offset, 0, 65535);
  channels_->set_shared_session(from, std::clamp(bytes, 0, 65535 - from));
}

namespace {

// The message file a host last parsed, with all its parse depends on:
// hosts started one after another in one process (the tests, the fuzz
// targets) read the same bytes against the same catalogue, and parsing
// took most of a start. Other bytes, another catalogue or the other kind
// of file are parsed anew.
struct ParsedMessages {
  bool test_messages = false;
  std::string bytes;
  std::vector<std::tuple<uint16_t, std::string, int>> catalogue;
  MessageFile file;
  std::vector<std::string> errors;
  bool loaded = false;
};

std::vector<std::tuple<uint16_t, std::string, int>> catalogue_rows(
    host::MessageCatalogue catalogue) {
  std::vector<std::tuple<uint16_t, std::string, int>> rows;
  rows.reserve(catalogue.size());
  for (const host::MessageSignature& m : catalogue)
    rows.emplace_back(m.number, std::string(m.kinds), m.fewest);
  return rows;
}

// The parse of `bytes` into *file, its errors appended to *errors.
bool parsed_messages(const std::string& bytes, host::MessageCatalogue catalogue, bool test_messages,
                     MessageFile* file, std::vector<std::string>* errors) {
  static std::mutex guard;
  static std::optional<ParsedMessages> last;
  std::vector<std::tuple<uint16_t, std::string, int>> rows = catalogue_rows(catalogue);
  std::lock_guard<std::mutex> lock(guard);
  if (!last || last->test_messages != test_messages || last->bytes != bytes ||
      last->catalogue != rows) {
    ParsedMessages p{.test_messages = test_messages, .bytes = bytes, .catalogue = std::move(rows)};
    if (test_messages) {
      // The shipped file lends its default answers; its own state does not
      // matter to a test.
      MessageFile shipped;
      shipped.load_text(bytes, catalogue, nullptr);
      p.loaded =
          p.file.load_text(MessageFile::test_file_text(catalogue, &shipped), catalogue, &p.errors);
    } else {
      p.loaded = p.file.load_text(bytes, catalogue, &p.errors);
    }
    last = std::move(p);
  }
  *file = last->file;
  errors->insert(errors->end(), last->errors.begin(), last->errors.end());
  return last->loaded;
}

// The message file at `path` as the host uses it: the file itself, or with
// test messages the catalogue's test texts.
bool read_message_file(const std::filesystem::path& path, host::MessageCatalogue catalogue,
                       bool test_messages, MessageFile* file, std::vector<std::string>* errors) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Refused in the file's own words; a test host then has no defaults.
    if (test_messages) {
      MessageFile shipped;
      shipped.load(path, catalogue, nullptr);
      return file->load_text(MessageFile::test_file_text(catalogue, &shipped), catalogue, errors);
    }
    return file->load(path, catalogue, errors);
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return parsed_messages(bytes.str(), catalogue, test_messages, file, errors);
}

}  // namespace

int HostCore::open_messages(const char* file_name, host::MessageCatalogue catalogue) {
  std::filesystem::path path = settings_.message_file;
  if (path.empty()) path = find_file(settings_.share_dir, file_name != nullptr ? file_name : "");
  MessageFile file;
  std::vector<std::string> errors;
  read_message_file(path, catalogue, settings_.test_messages, &file, &errors);
  for (const std::string& e : errors) startup_errors_.push_back(path.string() + ": " + e);
  messages_.push_back(std::move(file));
  message_sources_.push_back({path, catalogue});
  int handle = static_cast<int>(messages_.size()) - 1;
  if (module_messages_ < 0) module_messages_ = handle;
  selected_messages_ = handle;
  return handle;
}

bool HostCore::reload_messages(const std::filesystem::path& module_file,
                               std::vector<std::string>* errors) {
  std::vector<std::optional<MessageFile>> fresh(messages_.size());
  bool ok = true;
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (!messages_[i]) continue;  // closed by the module
    MessageSource source = message_sources_[i];
    if (static_cast<int>(i) == module_messages_ && !module_file.empty()) source.path = module_file;
    std::vector<std::string> found;
    fresh[i].emplace();
    if (!read_message_file(source.path, source.catalogue, settings_.test_messages, &*fresh[i],
                           &found)) {
      ok = false;
      for (const std::string& e : found) errors->push_back(source.path.string() + ": " + e);
      if (found.empty()) errors->push_back(source.path.string() + ": cannot be read");
    }
  }
  if (!ok) return false;
  for (size_t i = 0; i < messages_.size(); ++i) {
    if (!messages_[i]) continue;
    messages_[i] = std::move(fresh[i]);
    if (static_cast<int>(i) == module_messages_ && !module_file.empty())
      message_sources_[i].path = module_file;
  }
  return true;
}

std::filesystem::path HostCore::module_message_file() const {
  if (module_messages_ < 0) return {};
  return message_sources_[static_cast<size_t>(module_messages_)].path;
}

void HostCore::close_messages(int handle) {
  if (handle >= 0 && handle < static_cast<int>(messages_.size())) {
    // The slot is reset, not erased, because erasing would shift the handles of later files.
    messages_[static_cast<size_t>(handle)].reset();
  }
}

void HostCore::select_messages(int handle) {
  // A handle out of range leaves the earlier selection in force.
  if (handle >= 0 && handle < static_cast<int>(messages_.size())) selected_messages_ = handle;
}

// ---- ChannelServices: messages ---------------------------------------------

const MessageFile* HostCore::no_file(int number) {
  log_line("say " + std::to_string(number) + ": no message file selected");
  return nullptr;
}

std::string HostCore::format_message(int number, std::initializer_list<host::Arg> args) {
  std::string text;
  if (const MessageFile* file = selected_file(number)) {
    std::string problem;
    text = file->format(number, args, &problem);
    if (!problem.empty()) log_line("message " + std::to_string(number) + ": " + problem);
  }
  return text;
}

// As format_message, without a string of its own: it runs for every line
// of every call.
void HostCore::say(int number, std::initializer_list<host::Arg> args) {
  const MessageFile* file = selected_file(number);
  if (file == nullptr) return;
  std::string problem;
  std::string text = file->format(number, args, &problem);
  if (!problem.empty()) log_line("message " + std::to_string(number) + ": " + problem);
  calls_->append_output(text);
}

}  // namespace quindora::core
