#include "net/telnet_session.h"

#include <cstddef>
// libtelnet.h uses size_t without including its header.
#include <libtelnet.h>

#include <algorithm>

namespace quindora::server {

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kWill = 251;
constexpr uint8_t kDont = 254;
constexpr uint8_t kNaws = 31;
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
    {-1, 0, 0},
};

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
  if (sb_option_ == TELNET_TELOPT_TTYPE && sb_length_ >= 2 && sb_length_ <= sizeof sb_data_ &&
      sb_data_[0] == TELNET_TTYPE_IS) {
    terminal_type_.assign(reinterpret_cast<const char*>(sb_data_ + 1), sb_length_ - 1);
    listener_->terminal_type_told();
  }
  sb_length_ = 0;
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
      if (event->neg.telopt == TELNET_TELOPT_ECHO) self->echo_agreed_ = true;
      break;
    case TELNET_EV_DONT:
      if (event->neg.telopt == TELNET_TELOPT_ECHO) self->echo_agreed_ = false;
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

void TelnetSession::write(std::string_view text) {
  if (text.empty()) return;
  if (framing_ == Framing::kRaw) {
    listener_->send_bytes(text);
    return;
  }
  if (telnet_ == nullptr) return;
  telnet_send(telnet_, text.data(), text.size());
}

void TelnetSession::set_input_limit(int characters) {
  limit_ = std::clamp(characters, 1, kMaxLine);
  if (line_.size() > static_cast<size_t>(limit_)) line_.resize(static_cast<size_t>(limit_));
}

void TelnetSession::data(std::string_view bytes) {
  for (char c : bytes) data_byte(static_cast<uint8_t>(c));
}

void TelnetSession::data_byte(uint8_t byte) {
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
      erase(line_.size());
      return;
    case kEscape:
      escape_ = Escape::kEsc;
      return;
    case '\t':
      byte = ' ';
      break;
    default:
      if (byte < 0x20 || byte > 0x7e) return;
      break;
  }
  if (line_.size() >= static_cast<size_t>(limit_)) {
    echo("\a");
    return;
  }
  listener_->typed();
  line_.push_back(static_cast<char>(byte));
  if (!hidden_) echo(std::string_view(&line_.back(), 1));
}

void TelnetSession::end_line() {
  listener_->typed();
  echo("\r\n");
  prompt_.clear();  // the answer is in: the cursor has left the prompt
  std::string text;
  text.swap(line_);
  listener_->line(text);
}

void TelnetSession::erase(size_t count) {
  count = std::min(count, line_.size());
  if (count > 0) listener_->typed();
  for (size_t i = 0; i < count; ++i) {
    line_.pop_back();
    if (!hidden_) echo("\b \b");
  }
}

void TelnetSession::echo(std::string_view text) {
  if (echo_agreed_) write(text);
}

}  // namespace quindora::server
