#include "net/telnet_session.h"

#include <cstddef>
// libtelnet.h uses size_t without including its header.
#include <libtelnet.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "host/utf8.h"

namespace quindora::server {

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;
constexpr uint8_t kNaws = 31;
constexpr uint8_t kCharset = 42;  // RFC 2066
constexpr uint8_t kCharsetRequest = 1;
constexpr uint8_t kCharsetAccepted = 2;
constexpr uint8_t kCharsetRejected = 3;
constexpr std::string_view kUtf8 = "UTF-8";
constexpr uint8_t kEraseChar = 247;
constexpr uint8_t kEraseLine = 248;

constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kDelete = 0x7f;
constexpr uint8_t kKillLine = 0x15;  // Ctrl-U
constexpr uint8_t kEscape = 0x1b;

// What we agree to: we echo and suppress go-ahead; the peer reports its
// window size and terminal type and does not echo itself.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_TTYPE, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {kCharset, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return (x >= 'a' && x <= 'z' ? x - 32 : x) == (y >= 'a' && y <= 'z' ? y - 32 : y);
  });
}

// The names of the sets the server serves, as a CHARSET REQUEST may
// spell them.
struct KnownSet {
  std::string_view name;
  host::Charset set;
};
constexpr KnownSet kKnownSets[] = {
    {"UTF-8", host::Charset::kUtf8},        {"UTF8", host::Charset::kUtf8},
    {"CP437", host::Charset::kCp437},       {"IBM437", host::Charset::kCp437},
    {"ISO-8859-1", host::Charset::kLatin1}, {"ISO_8859-1", host::Charset::kLatin1},
    {"LATIN1", host::Charset::kLatin1},     {"US-ASCII", host::Charset::kAscii},
    {"ASCII", host::Charset::kAscii},
};

// The set of a CHARSET REQUEST's list (after its command byte: an optional
// "[TTABLE]" and version byte, then the separator and names) the server
// takes, with the name as the peer spelled it: UTF-8 when it is named,
// else the first other known one; nothing when none is.
std::optional<std::pair<std::string, host::Charset>> offered_set(std::string_view list) {
  if (list.substr(0, 8) == "[TTABLE]") list.remove_prefix(std::min<size_t>(list.size(), 9));
  if (list.empty()) return std::nullopt;
  char separator = list[0];
  list.remove_prefix(1);
  std::optional<std::pair<std::string, host::Charset>> first;
  while (!list.empty()) {
    size_t end = std::min(list.find(separator), list.size());
    std::string_view name = list.substr(0, end);
    for (const KnownSet& k : kKnownSets) {
      if (!same_name(name, k.name)) continue;
      if (k.set == host::Charset::kUtf8) return std::make_pair(std::string(name), k.set);
      if (!first) first = std::make_pair(std::string(name), k.set);
    }
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  return first;
}

}  // namespace

TelnetSession::TelnetSession(Listener* listener, Framing framing)
    : listener_(listener), framing_(framing) {
  if (framing_ == Framing::kRaw) {
    echo_agreed_ = true;  // the peer's terminal leaves echo to the server
    return;
  }
  telnet_ = telnet_init(kOptions, &TelnetSession::on_event, 0, this);
}

TelnetSession::~TelnetSession() {
  if (telnet_ != nullptr) telnet_free(telnet_);
}

void TelnetSession::start() {
  if (telnet_ == nullptr) return;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_SGA);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_NAWS);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_TTYPE);
}

void TelnetSession::receive(std::string_view bytes) {
  if (framing_ == Framing::kRaw) {
    data(bytes);
    return;
  }
  if (telnet_ == nullptr) return;
  std::string pass;
  pass.reserve(bytes.size());
  for (char c : bytes) {
    filter_byte(static_cast<uint8_t>(c), &pass);
    if (sb_ended_) {
      // What came before the subnegotiation is handled first.
      if (!pass.empty()) telnet_recv(telnet_, pass.data(), pass.size());
      pass.clear();
      subnegotiation_done();
    }
  }
  if (!pass.empty()) telnet_recv(telnet_, pass.data(), pass.size());
}

// Passes everything but subnegotiations on to libtelnet unchanged and keeps
// the first bytes of each subnegotiation in sb_data_; sets sb_ended_ when
// one is complete.
void TelnetSession::filter_byte(uint8_t byte, std::string* pass) {
  switch (wire_) {
    case Wire::kData:
      if (byte == kIac) {
        wire_ = Wire::kIac;
      } else {
        pass->push_back(static_cast<char>(byte));
      }
      return;
    case Wire::kIac:
      if (byte == kSb) {
        wire_ = Wire::kSbOption;
        return;
      }
      pass->push_back(static_cast<char>(kIac));
      pass->push_back(static_cast<char>(byte));
      wire_ = (byte >= kWill && byte <= kDont) ? Wire::kOption : Wire::kData;
      return;
    case Wire::kOption:
      pass->push_back(static_cast<char>(byte));
      wire_ = Wire::kData;
      return;
    case Wire::kSbOption:
      sb_option_ = byte;
      sb_length_ = 0;
      wire_ = Wire::kSbData;
      return;
    case Wire::kSbData:
      if (byte == kIac) {
        wire_ = Wire::kSbIac;
        return;
      }
      break;
    case Wire::kSbIac:
      if (byte == kIac) {
        wire_ = Wire::kSbData;
        break;  // a doubled IAC is one data byte
      }
      // IAC SE ends it; any other command ends it too and is then handled
      // as the command it is.
      sb_ended_ = true;
      wire_ = Wire::kIac;
      if (byte == kSe) {
        wire_ = Wire::kData;
      } else {
        filter_byte(byte, pass);
      }
      return;
  }
  if (sb_length_ < sizeof sb_data_) sb_data_[sb_length_] = byte;
  if (sb_length_ < SIZE_MAX) ++sb_length_;
}

void TelnetSession::subnegotiation_done() {
  sb_ended_ = false;
  if (sb_option_ == kNaws && sb_length_ == 4) {
    width_ = sb_data_[0] * 256 + sb_data_[1];
    height_ = sb_data_[2] * 256 + sb_data_[3];
    listener_->window_size(width_, height_);
  }
  // IS followed by the name; a name too long to keep is no known one.
  if (sb_option_ == kCharset && sb_length_ >= 1) charset_told();
  if (sb_option_ == TELNET_TELOPT_TTYPE && sb_length_ >= 2 && sb_length_ <= sizeof sb_data_ &&
      sb_data_[0] == TELNET_TTYPE_IS) {
    terminal_type_.assign(reinterpret_cast<const char*>(sb_data_ + 1), sb_length_ - 1);
    guess_character_set(terminal_type_);
    listener_->terminal_type_told();
  }
  sb_length_ = 0;
}

// The peer's answer to the character set we asked for, or its own request
// (answered: UTF-8 when it names it, else CP437, Latin-1 or ASCII).
void TelnetSession::charset_told() {
  std::string_view told(reinterpret_cast<const char*>(sb_data_ + 1),
                        std::min(sb_length_, sizeof sb_data_) - 1);
  if (sb_data_[0] == kCharsetAccepted && same_name(told, kUtf8)) {
    charset_ = kUtf8;
    if (!character_set_chosen_) character_set_ = host::Charset::kUtf8;
  }
  if (sb_data_[0] != kCharsetRequest || telnet_ == nullptr) return;
  std::string answer(1, static_cast<char>(kCharsetRejected));
  if (auto offered = offered_set(told)) {
    answer[0] = static_cast<char>(kCharsetAccepted);
    answer += offered->first;
    charset_ = host::charset_name(offered->second);
    if (!character_set_chosen_) character_set_ = offered->second;
  }
  telnet_subnegotiation(telnet_, kCharset, answer.data(), answer.size());
}

// The peer's answer to ECHO shows that it speaks telnet: only then are
// 8-bit data and the character set offered, once.
void TelnetSession::offer_charset() {
  if (charset_offered_ || telnet_ == nullptr) return;
  charset_offered_ = true;
  telnet_negotiate(telnet_, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(telnet_, TELNET_WILL, kCharset);
}

void TelnetSession::on_event(telnet_t* /*telnet*/, telnet_event_t* event, void* self_ptr) {
  auto* self = static_cast<TelnetSession*>(self_ptr);
  switch (event->type) {
    case TELNET_EV_SEND:
      self->listener_->send_bytes(std::string_view(event->data.buffer, event->data.size));
      break;
    case TELNET_EV_DATA:
      self->data(std::string_view(event->data.buffer, event->data.size));
      break;
    case TELNET_EV_WILL:
      if (event->neg.telopt == TELNET_TELOPT_TTYPE && self->telnet_ != nullptr) {
        telnet_ttype_send(self->telnet_);
      }
      break;
    case TELNET_EV_DO:
      if (event->neg.telopt == TELNET_TELOPT_ECHO) {
        self->echo_agreed_ = true;
        self->offer_charset();
      }
      if (event->neg.telopt == kCharset && !self->charset_asked_ && self->telnet_ != nullptr) {
        self->charset_asked_ = true;
        std::string request(1, static_cast<char>(kCharsetRequest));
        request += ";";
        request += kUtf8;
        telnet_subnegotiation(self->telnet_, kCharset, request.data(), request.size());
      }
      break;
    case TELNET_EV_DONT:
      if (event->neg.telopt == TELNET_TELOPT_ECHO) {
        self->echo_agreed_ = false;
        self->offer_charset();
      }
      break;
    case TELNET_EV_IAC:
      // The telnet editing commands act like their keys.
      if (event->iac.cmd == kEraseChar) self->data_byte(kBackspace);
      if (event->iac.cmd == kEraseLine) self->data_byte(kKillLine);
      break;
    default:
      break;  // warnings and options we refused need nothing
  }
}

void TelnetSession::send_text(std::string_view text) {
  size_t end = text.find_last_of("\r\n");
  if (end != std::string_view::npos) {
    prompt_.assign(text.substr(end + 1));
  } else {
    prompt_.append(text);
  }
  // A last line this long is no prompt worth showing again.
  if (prompt_.size() > static_cast<size_t>(kMaxLine)) prompt_.clear();
  write(text);
}

void TelnetSession::send_notice(std::string_view text) {
  std::string prompt = prompt_;
  send_text(text);
  if (!prompt.empty() && prompt_.empty()) send_text(prompt);
}

void TelnetSession::set_window(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  listener_->window_size(width_, height_);
}

void TelnetSession::choose_character_set(host::Charset set) {
  character_set_ = set;
  character_set_chosen_ = true;
}

void TelnetSession::guess_character_set(std::string_view terminal_type) {
  if (character_set_chosen_ || !charset_.empty()) return;
  character_set_ = host::guess_charset(terminal_type);
}

void TelnetSession::write(std::string_view text) {
  std::string converted;
  if (character_set_ != host::Charset::kUtf8 || !out_partial_.empty()) {
    // A character cut between two writes is converted once it is whole.
    std::string all = out_partial_ + std::string(text);
    size_t whole = host::utf8::complete(all);
    out_partial_ = all.substr(whole);
    if (out_partial_.size() > 3) out_partial_.clear();
    all.resize(whole);
    converted = host::to_charset(all, character_set_);
    text = converted;
  }
  if (text.empty()) return;
  if (framing_ == Framing::kRaw) {
    listener_->send_bytes(text);
    return;
  }
  if (telnet_ == nullptr) return;
  telnet_send(telnet_, text.data(), text.size());
}

void TelnetSession::set_input_limit(int bytes) {
  limit_ = std::clamp(bytes, 1, kMaxLine);
  line_.resize(host::utf8::fit(line_, static_cast<size_t>(limit_)));
}

void TelnetSession::data(std::string_view bytes) {
  for (char c : bytes) data_byte(static_cast<uint8_t>(c));
}

void TelnetSession::data_byte(uint8_t byte) {
  if (!partial_.empty()) {
    if ((byte & 0xc0) == 0x80) {
      partial_.push_back(static_cast<char>(byte));
      if (partial_.size() == host::utf8::sequence_length(static_cast<uint8_t>(partial_[0]))) {
        std::string character;
        character.swap(partial_);
        host::utf8::Decoded d = host::utf8::decode(character);
        if (d.valid && !host::utf8::is_control(d.code)) add(character);
      }
      return;
    }
    partial_.clear();  // cut off: the bytes so far are no character
  }
  if (after_cr_) {
    after_cr_ = false;
    if (byte == '\n' || byte == '\0') return;  // CR LF and CR NUL are one line end
  }
  if (escape_ != Escape::kNone && byte >= 0x20) {
    // Swallow the sequence a cursor or function key sends.
    switch (escape_) {
      case Escape::kEsc:
        escape_ = byte == '[' ? Escape::kCsi : byte == 'O' ? Escape::kSs3 : Escape::kNone;
        return;
      case Escape::kCsi:
        if (byte >= 0x40) escape_ = Escape::kNone;  // the final byte
        return;
      default:
        escape_ = Escape::kNone;
        return;
    }
  }
  escape_ = Escape::kNone;
  switch (byte) {
    case '\r':
      after_cr_ = true;
      end_line();
      return;
    case '\n':
      end_line();
      return;
    case kBackspace:
    case kDelete:
      erase(1);
      return;
    case kKillLine:
      erase(SIZE_MAX);
      return;
    case kEscape:
      escape_ = Escape::kEsc;
      return;
    case '\t':
      byte = ' ';
      break;
    default:
      if (byte >= 0x80 && character_set_ != host::Charset::kUtf8) {
        // One byte of the terminal's set, one character in UTF-8.
        std::string character = host::from_charset(byte, character_set_);
        if (!character.empty() && !host::utf8::is_control(host::utf8::decode(character).code)) {
          add(character);
        }
        return;
      }
      if (byte >= 0x80) {
        // The first byte of a character of several; a byte no character
        // starts with is dropped.
        if (host::utf8::sequence_length(byte) > 1) partial_.push_back(static_cast<char>(byte));
        return;
      }
      if (byte < 0x20 || byte == kDelete) return;
      break;
  }
  char c = static_cast<char>(byte);
  add(std::string_view(&c, 1));
}

void TelnetSession::add(std::string_view character) {
  if (line_.size() + character.size() > static_cast<size_t>(limit_)) {
    echo("\a");
    return;
  }
  listener_->typed();
  line_.append(character);
  if (!hidden_) echo(character);
}

void TelnetSession::end_line() {
  listener_->typed();
  echo("\r\n");
  prompt_.clear();  // the answer is in: the cursor has left the prompt
  std::string text;
  text.swap(line_);
  listener_->line(text);
}

// Takes back `count` characters as the screen shows them: each is one that
// takes columns with the zero-width marks after it, so that the cursor goes
// back as far as the character went forward.
void TelnetSession::erase(size_t count) {
  if (count > 0 && !line_.empty()) listener_->typed();
  int columns = 0;
  for (size_t i = 0; i < count && !line_.empty(); ++i) {
    int w = 0;
    while (!line_.empty() && w == 0) {
      size_t start = host::utf8::last_start(line_);
      w = host::utf8::width(std::string_view(line_).substr(start));
      line_.resize(start);
    }
    columns += w;
  }
  if (hidden_) return;
  std::string back;
  for (int i = 0; i < columns; ++i) back += "\b \b";
  echo(back);
}

void TelnetSession::echo(std::string_view text) {
  if (echo_agreed_) write(text);
}

}  // namespace quindora::server
