#include "shell/shell.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "accounts/accounts.h"
#include "core/escapes.h"
#include "core/metrics.h"
#include "host/utf8.h"
#include "mail/mail_store.h"
#include "shell/mail_text.h"

namespace quindora::server {

namespace {

constexpr int kIdLimit = 29;
constexpr int kPasswordLimit = 128;
constexpr int kTextLimit = accounts::kTextFieldSize - 1;
constexpr int kPhoneLimit = accounts::kPhoneSize - 1;
constexpr size_t kMinPassword = 6;
constexpr int kMaxFailureShift = 6;  // the delay doubles at most this often
constexpr std::chrono::milliseconds kMaxDelay{60000};
constexpr size_t kMaxRemembered = 10000;  // addresses with failures on record

std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return std::string(s.substr(b, e - b));
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The typed user id as it may appear in the log: its letters of any
// script, but no blank, quote, control or invisible character that could
// make the line read as something it is not, and short.
std::string loggable_id(std::string_view typed) {
  std::string out;
  for (std::string_view rest = host::utf8::cut(typed, kIdLimit); !rest.empty();) {
    host::utf8::Decoded d = host::utf8::decode(rest);
    bool shown = d.valid && d.code != '"' && host::utf8::visible(d.code);
    out.append(shown ? rest.substr(0, d.length) : std::string_view("?"));
    rest.remove_prefix(d.length);
  }
  return out;
}

// The characters of a typed text (its bytes that are no UTF-8 one each).
size_t characters(std::string_view text) {
  size_t n = 0;
  for (; !text.empty(); ++n) text.remove_prefix(host::utf8::decode(text).length);
  return n;
}

// An id that names no account may be a secret typed into the wrong field
// (a password, a card number): the log gets its length and a hash keyed
// afresh by each process, so that repeated tries still correlate while the
// text never reaches the log.
std::string loggable_unknown_id(std::string_view typed) {
  static const std::array<unsigned char, crypto_generichash_KEYBYTES> key = [] {
    std::array<unsigned char, crypto_generichash_KEYBYTES> k{};
    if (sodium_init() < 0) std::abort();
    crypto_generichash_keygen(k.data());
    return k;
  }();
  std::array<unsigned char, crypto_generichash_BYTES_MIN> digest{};
  crypto_generichash(digest.data(), digest.size(),
                     reinterpret_cast<const unsigned char*>(typed.data()), typed.size(), key.data(),
                     key.size());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (size_t i = 0; i < 6; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0xF];
  }
  return out + " (no such account, " + std::to_string(characters(typed)) + " characters)";
}

// A user id as the failure table keys it: in its key form, so that every
// spelling that reaches the account ("zoe" for "Zoë") shares one wait.
std::string failure_id(std::string_view id) {
  return host::utf8::key_form(host::utf8::cut(id, kIdLimit));
}

// The tries of one id from one address, which a right password forgets.
std::string pair_key(std::string_view address, std::string_view id) {
  return std::string(address) + '\n' + failure_id(id);
}

// One to six digits, blanks around them allowed.
bool is_number(std::string_view text) {
  std::string digits = trim(text);
  if (digits.empty() || digits.size() > 6) return false;
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A zero-terminated field of the account record.
std::string field(const accounts::AccountBytes& record, int at, int size) {
  std::string out;
  for (int i = 0; i < size && record[static_cast<size_t>(at + i)] != 0; ++i) {
    out += static_cast<char>(record[static_cast<size_t>(at + i)]);
  }
  return out;
}

// A line of help for each question of log-in and sign-up, by its step; a
// "?" typed there shows it and asks again. No password can be "?", so that
// the password prompts may answer it too.
struct StepHelp {
  HostShell::Step step;
  const char* help;
};
constexpr StepHelp kStepHelp[] = {
    {HostShell::Step::kUserId, "Type your user id, or NEW to make an account.\r\n"},
    {HostShell::Step::kPassword,
     "Type the password of that user id; it is not shown as you type.\r\n"},
    {HostShell::Step::kNewId,
     "The id you will log on with: letters of any script, digits or signs, no blanks, up to 29 "
     "bytes (a letter outside A-Z takes 2 to 4); Enter goes back.\r\n"},
    {HostShell::Step::kNewPassword,
     "A password of at least 6 characters; it is not shown as you type.\r\n"},
    {HostShell::Step::kNewPasswordAgain,
     "The same password once more, to be sure it was typed as meant.\r\n"},
    {HostShell::Step::kFullName, "Your first and last name, as shops are to address you.\r\n"},
    {HostShell::Step::kCompany, "The company you buy for, or Enter for none.\r\n"},
    {HostShell::Step::kAddress, "The street and number orders are sent to.\r\n"},
    {HostShell::Step::kCity, "The city, state and zip code of that address.\r\n"},
    {HostShell::Step::kPhone, "A phone number a shop may call about an order.\r\n"},
    {HostShell::Step::kSex, "M or F, or Enter to say neither.\r\n"},
    {HostShell::Step::kColour,
     "Y shows colours, N plain text; Enter lets your terminal's type decide.\r\n"},
};

const char* step_help(HostShell::Step step) {
  for (const StepHelp& h : kStepHelp) {
    if (h.step == step) return h.help;
  }
  return nullptr;
}

}  // namespace

HostShell::HostShell(core::HostCore& core, ShellHost& host, ShellSettings settings)
    : core_(core),
      host_(host),
      settings_(settings),
      mail_reader_(core, [this](int ch) { show_menu(ch); }) {}

void HostShell::write(int ch, std::string_view text) {
  core_.write(ch, text);
}

void HostShell::connected(int ch) {
  dialogues_[ch] = Dialogue();
  write(ch, "\r\nWelcome to the Quindora shopping mall.\r\n");
  // The slow-down after failures waits at the password of the id that
  // failed, so that calling again does not skip it and other users behind
  // the same address are not slowed.
  ask(ch, Step::kUserId, kIdLimit);
}

void HostShell::connected_quietly(int ch) {
  dialogues_[ch] = Dialogue();
  dialogues_[ch].step = Step::kWaiting;
}

void HostShell::start_logged_in(int ch, const std::string& id) {
  if (dialogues_.count(ch) == 0) return;
  write(ch, "\r\nWelcome to the Quindora shopping mall.\r\n");
  if (!finish_log_on(ch, id)) ask(ch, Step::kUserId, kIdLimit);
}

void HostShell::start_signup(int ch) {
  if (dialogues_.count(ch) == 0) return;
  write(ch, "\r\nWelcome to the Quindora shopping mall.\r\n");
  ask(ch, Step::kNewId, kIdLimit);
}

void HostShell::check_password(int ch, const std::string& typed_id, std::string password,
                               std::function<void(bool ok, bool last)> done) {
  if (dialogues_.count(ch) == 0) return;
  std::string id = host::utf8::nfc(typed_id);
  verify(ch, id, std::move(password), [this, ch, id, done = std::move(done)](bool ok) {
    auto it = dialogues_.find(ch);
    if (it == dialogues_.end()) return;
    if (ok) {
      done(true, false);
      return;
    }
    bool last = note_failure(ch, it->second, id);
    std::chrono::milliseconds delay =
        last ? std::chrono::milliseconds(0) : failure_delay(host_.remote_address(ch), id);
    if (delay.count() <= 0) {
      done(false, last);
      return;
    }
    host_.after(ch, delay, [done, last] { done(false, last); });
  });
}

void HostShell::disconnected(int ch) {
  mail_reader_.closed(ch);
  if (auto it = dialogues_.find(ch); it != dialogues_.end() && it->second.on_line) {
    --core::metrics().users_on_line;
    core_.log_line("logoff " + it->second.id);
    if (!core_.store().presence_table().logged_off(it->second.id)) {
      core_.log_line("the on-line table could not be written for " + it->second.id);
    }
    if (link_ != nullptr && !link_->logged_off(it->second.id)) {
      core_.log_line("the other hosts could not be told of the log-off of " + it->second.id);
    }
  }
  dialogues_.erase(ch);
}

void HostShell::closing(std::string_view why) {
  for (const auto& [ch, d] : dialogues_) {
    (void)d;
    write(ch, std::string("\r\n") + std::string(why) + "\r\n");
  }
}

// Shows the prompt of the step the channel is at.
void HostShell::prompt(int ch) {
  auto it = dialogues_.find(ch);
  if (it == dialogues_.end()) return;
  switch (it->second.step) {
    case Step::kUserId:
      write(ch, "User id (or NEW to sign up): ");
      break;
    case Step::kPassword:
      write(ch, "Password: ");
      break;
    case Step::kWaiting:
      break;
    case Step::kNewId:
      write(ch, "Choose a user id (up to 29 characters; Enter goes back): ");
      break;
    case Step::kNewPassword:
      write(ch, "Choose a password (at least 6 characters): ");
      break;
    case Step::kNewPasswordAgain:
      write(ch, "The password again: ");
      break;
    case Step::kFullName:
      write(ch, "Full name: ");
      break;
    case Step::kCompany:
      write(ch, "Company (may be empty): ");
      break;
    case Step::kAddress:
      write(ch, "Street address: ");
      break;
    case Step::kCity:
      write(ch, "City, state and zip: ");
      break;
    case Step::kPhone:
      write(ch, "Phone: ");
      break;
    case Step::kSex:
      write(ch, "Sex (M, F, or Enter for none): ");
      break;
    case Step::kColour:
      write(ch, "Colour (Y, N, or Enter to go by your terminal): ");
      break;
    case Step::kMenu:
      write(ch, "Your choice: ");
      break;
    case Step::kMail:
      break;
  }
}

void HostShell::ask(int ch, Step step, int limit, bool hidden) {
  auto it = dialogues_.find(ch);
  if (it == dialogues_.end()) return;
  it->second.step = step;
  host_.set_hidden(ch, hidden);
  core_.set_input_limit(ch, limit);
  prompt(ch);
}

void HostShell::line(int ch, std::string_view text) {
  auto it = dialogues_.find(ch);
  if (it == dialogues_.end()) return;
  Dialogue& d = it->second;
  if (const char* help = step_help(d.step); help != nullptr && trim(text) == "?") {
    write(ch, help);
    prompt(ch);
    return;
  }
  switch (d.step) {
    case Step::kUserId:
      on_user_id(ch, d, text);
      return;
    case Step::kPassword:
      on_password(ch, d, text);
      return;
    case Step::kWaiting:
      return;  // typed while slowed down: dropped
    case Step::kMenu:
      on_menu(ch, text);
      return;
    case Step::kMail:
      mail_reader_.line(ch, text);
      return;
    default:
      signup_line(ch, d, text);
      return;
  }
}

void HostShell::on_user_id(int ch, Dialogue& d, std::string_view text) {
  std::string id = host::utf8::nfc(trim(text));
  if (id.empty()) {
    write(ch, "A user id is needed here; ? says more.\r\n");
    prompt(ch);
    return;
  }
  if (upper(id) == "NEW") {
    ask(ch, Step::kNewId, kIdLimit);
    return;
  }
  d.id = id;
  // The password is asked whether or not the id exists, so that a failure
  // does not tell which of the two was wrong.
  ask(ch, Step::kPassword, kPasswordLimit, true);
}

void HostShell::on_password(int ch, Dialogue& d, std::string_view text) {
  host_.set_hidden(ch, false);
  // Lines typed while the hash is checked are dropped.
  d.step = Step::kWaiting;
  verify(ch, d.id, std::string(text), [this, ch](bool ok) {
    auto it = dialogues_.find(ch);
    if (it != dialogues_.end()) logged_in(ch, it->second, ok);
  });
}

// Checks the password off the loop; the answer comes no sooner than the
// back-off of earlier failures for the id from this address allows.
void HostShell::verify(int ch, const std::string& id, std::string password,
                       std::function<void(bool)> done) {
  std::optional<std::string> hash;
  if (accounts::Accounts::valid_id(id)) hash = core_.accounts().password_hash(id);
  bool known = hash.has_value();
  if (auto it = dialogues_.find(ch); it != dialogues_.end()) it->second.id_known = known;
  std::string address = host_.remote_address(ch);
  auto held_until = clock_.now() + remaining_wait(address, id);
  // Counted as a failure from the start, as of when it will be answered,
  // so that tries made in parallel over several connections see each other
  // and wait in turn; a right password takes it back.
  count_attempt(by_address_, address, held_until);
  count_attempt(by_id_, failure_id(id), held_until);
  count_attempt(by_pair_, pair_key(address, id), held_until);
  host_.in_background(
      ch,
      [hash = hash.value_or(""), password = std::move(password), known]() mutable {
        // An unknown id is checked against a hash of its own, so that it
        // takes as long to refuse; made once, here, never on the loop.
        static const std::string unknown_id_hash =
            accounts::Accounts::make_password_hash("-").value_or("");
        bool ok =
            accounts::Accounts::hash_matches(known ? hash : unknown_id_hash, password) && known;
        std::fill(password.begin(), password.end(), '\0');
        return ok;
      },
      [this, ch, held_until, address, id, done = std::move(done)](bool ok) {
        if (ok) forget_failures(address, id);
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(held_until - clock_.now());
        if (wait.count() <= 0) {
          done(ok);
          return;
        }
        host_.after(ch, wait, [done, ok] { done(ok); });
      });
}

void HostShell::logged_in(int ch, Dialogue& d, bool password_ok) {
  if (!password_ok) {
    login_failed(ch, d);
    return;
  }
  if (!finish_log_on(ch, d.id)) ask(ch, Step::kUserId, kIdLimit);
}

bool HostShell::finish_log_on(int ch, const std::string& id) {
  if (core_.channel_of(id) >= 0) {
    write(ch, "That user is already on line.\r\n");
    return false;
  }
  if (!line_free(ch)) return true;
  // On line at another host of the database counts as on line here; the
  // database decides between hosts logging the same user on at once.
  if (HostLink::Claim claim = claim_at_other_hosts(ch, id); claim != HostLink::Claim::kTaken) {
    write(ch, claim == HostLink::Claim::kOnLineElsewhere ? "That user is already on line.\r\n"
                                                         : "That account cannot log on now.\r\n");
    return false;
  }
  if (!core_.log_on(ch, id)) {
    if (link_ != nullptr) (void)link_->logged_off(id);
    write(ch, "That account cannot log on now.\r\n");
    return false;
  }
  core_.log_line("login " + core_.user_of(ch) + " from " + where(ch));
  ++core::metrics().logins;
  ++core::metrics().users_on_line;
  if (auto it = dialogues_.find(ch); it != dialogues_.end()) on_line(ch, it->second);
  welcome(ch);
  return true;
}

bool HostShell::line_free(int ch) {
  if (host_.line_free_for_user(ch)) return true;
  // Told only now: strangers never learn how busy the host is.
  write(ch, "All lines are busy; please call again later.\r\n");
  host_.disconnect(ch);
  if (auto it = dialogues_.find(ch); it != dialogues_.end()) it->second.step = Step::kWaiting;
  return false;
}

bool HostShell::note_failure(int ch, Dialogue& d, const std::string& id) {
  std::string address = host_.remote_address(ch);
  // The address comes before the typed id, so that no id can pose as
  // another address to a log watcher.
  ++core::metrics().logins_failed;
  bool known = d.id_known;
  core_.log_line("login failed from " + address + " for user " +
                 (known ? "\"" + loggable_id(id) + "\"" : loggable_unknown_id(id)) + " via " +
                 host_.transport(ch));
  ++d.failures;
  return d.failures >= settings_.max_login_failures;
}

void HostShell::login_failed(int ch, Dialogue& d) {
  std::string id = d.id;
  d.id.clear();
  d.step = Step::kWaiting;
  if (note_failure(ch, d, id)) {
    write(ch, "Login failed. Too many failures; goodbye.\r\n");
    host_.disconnect(ch);
    return;
  }
  write(ch, "Login failed.\r\n");
  host_.after(ch, failure_delay(host_.remote_address(ch), id), [this, ch] {
    if (dialogues_.count(ch) != 0) ask(ch, Step::kUserId, kIdLimit);
  });
}

std::chrono::milliseconds HostShell::delay_of(const FailureTable& table,
                                              const std::string& key) const {
  auto it = table.find(key);
  if (it == table.end() || it->second.count == 0) return std::chrono::milliseconds(0);
  if (clock_.now() - it->second.last > settings_.failure_memory)
    return std::chrono::milliseconds(0);
  int shift = std::min(it->second.count - 1, kMaxFailureShift);
  return std::min(settings_.login_delay * (1 << shift), kMaxDelay);
}

std::chrono::milliseconds HostShell::failure_delay(const std::string& address,
                                                   std::string_view id) const {
  return std::max(delay_of(by_address_, address), delay_of(by_id_, failure_id(id)));
}

std::chrono::milliseconds HostShell::remaining_wait(const std::string& address,
                                                    std::string_view id) const {
  auto left_of = [&](const FailureTable& table, const std::string& key) {
    auto it = table.find(key);
    if (it == table.end()) return std::chrono::milliseconds(0);
    auto until = it->second.last + delay_of(table, key);
    return std::max(std::chrono::ceil<std::chrono::milliseconds>(until - clock_.now()),
                    std::chrono::milliseconds(0));
  };
  return std::max(left_of(by_address_, address), left_of(by_id_, failure_id(id)));
}

void HostShell::forget_failures(const std::string& address, std::string_view id) {
  // The address keeps the failures of other ids: a caller who knows one
  // password cannot wipe out a spray from the same address with it.
  auto pair = by_pair_.find(pair_key(address, id));
  int own = pair == by_pair_.end() ? 0 : pair->second.count;
  if (pair != by_pair_.end()) by_pair_.erase(pair);
  if (auto it = by_address_.find(address); it != by_address_.end())
    it->second.count -= std::min(own, it->second.count);
  by_id_.erase(failure_id(id));
}

void HostShell::count_attempt(FailureTable& table, const std::string& key,
                              MonotonicClock::time_point answered) {
  auto now = clock_.now();
  if (table.size() >= kMaxRemembered && table.count(key) == 0) {
    // Many have failed: forget those quiet long enough, and when none is,
    // the one quiet longest, so that the table stays bounded.
    std::erase_if(table, [&](const auto& entry) {
      return now - entry.second.last > settings_.failure_memory;
    });
    if (table.size() >= kMaxRemembered) {
      auto oldest = std::min_element(table.begin(), table.end(), [](auto& x, auto& y) {
        return x.second.last < y.second.last;
      });
      table.erase(oldest);
    }
  }
  Failures& f = table[key];
  if (f.count > 0 && now - f.last > settings_.failure_memory) f.count = 0;
  f.count = std::min(f.count + 1, 1000);
  f.last = std::max(f.last, answered);
}

void HostShell::forget_password(Dialogue& d) {
  std::fill(d.password.begin(), d.password.end(), '\0');
  d.password.clear();
}

void HostShell::signup_line(int ch, Dialogue& d, std::string_view text) {
  std::string value = trim(text);
  if (d.step == Step::kNewId) value = host::utf8::nfc(value);
  switch (d.step) {
    case Step::kNewId:
      if (value.empty()) {
        ask(ch, Step::kUserId, kIdLimit);
      } else if (!accounts::Accounts::valid_id(value)) {
        std::string rule = accounts::Accounts::kIdRule;
        rule[0] = 'A';
        write(ch, rule + ".\r\n");
        prompt(ch);
      } else if (core_.accounts().exists(value)) {
        write(ch, "That user id is taken; please choose another.\r\n");
        prompt(ch);
      } else {
        d.id = value;
        ask(ch, Step::kNewPassword, kPasswordLimit, true);
      }
      return;
    case Step::kNewPassword:
      if (characters(text) < kMinPassword) {
        write(ch, "That is too short.\r\n");
        prompt(ch);
        return;
      }
      d.password = std::string(text);
      ask(ch, Step::kNewPasswordAgain, kPasswordLimit, true);
      return;
    case Step::kNewPasswordAgain:
      if (text != d.password) {
        forget_password(d);
        write(ch, "The two passwords differ.\r\n");
        ask(ch, Step::kNewPassword, kPasswordLimit, true);
        return;
      }
      ask(ch, Step::kFullName, kTextLimit);
      return;
    case Step::kFullName:
      if (value.empty()) {
        write(ch, "A full name is needed here.\r\n");
        prompt(ch);
        return;
      }
      d.full_name = value;
      ask(ch, Step::kCompany, kTextLimit);
      return;
    case Step::kCompany:
      d.company = value;
      ask(ch, Step::kAddress, kTextLimit);
      return;
    case Step::kAddress:
      d.address = value;
      ask(ch, Step::kCity, kTextLimit);
      return;
    case Step::kCity:
      d.city = value;
      ask(ch, Step::kPhone, kPhoneLimit);
      return;
    case Step::kPhone:
      d.phone = value;
      ask(ch, Step::kSex, 1);
      return;
    case Step::kSex: {
      std::string sex = upper(value);
      if (sex != "" && sex != "M" && sex != "F") {
        write(ch, "Please type M, F, or press Enter for none.\r\n");
        prompt(ch);
        return;
      }
      d.sex = sex.empty() ? 0 : sex[0];
      ask(ch, Step::kColour, 1);
      return;
    }
    case Step::kColour: {
      std::string yes_no = upper(value);
      if (yes_no != "" && yes_no != "Y" && yes_no != "N") {
        write(ch, "Please type Y, N, or press Enter to go by your terminal.\r\n");
        prompt(ch);
        return;
      }
      if (!yes_no.empty()) d.colour = yes_no == "Y";
      create_account(ch, d, d.sex);
      return;
    }
    default:
      return;
  }
}

// Hashes the new password away from the loop, then makes the account.
void HostShell::create_account(int ch, Dialogue& d, char sex) {
  d.step = Step::kWaiting;
  std::string password = std::move(d.password);
  forget_password(d);
  auto hash = std::make_shared<std::string>();
  host_.in_background(
      ch,
      [hash, password]() mutable {
        std::optional<std::string> made = accounts::Accounts::make_password_hash(password);
        std::fill(password.begin(), password.end(), '\0');
        if (made) *hash = std::move(*made);
        return made.has_value();
      },
      [this, ch, sex, hash](bool ok) {
        auto it = dialogues_.find(ch);
        if (it == dialogues_.end()) return;
        account_hashed(ch, it->second, sex, ok ? *hash : std::string());
      });
}

void HostShell::account_hashed(int ch, Dialogue& d, char sex, const std::string& hash) {
  accounts::AccountData data;
  data.id = d.id;
  data.full_name = d.full_name;
  data.company = d.company;
  data.address = d.address;
  data.city = d.city;
  data.phone = d.phone;
  data.sex = sex;
  data.screen_length = settings_.screen_length;
  std::string error;
  bool created = !hash.empty() && core_.accounts().create(data, &error);
  if (!created || !core_.accounts().store_password_hash(data.id, hash)) {
    // No account without a password; the user is told either way.
    if (created) (void)core_.accounts().remove(data.id);
    write(ch, "The account could not be made" + (error.empty() ? "" : ": " + error) + ".\r\n");
    ask(ch, Step::kNewId, kIdLimit);
    return;
  }
  core_.log_line("new account " + data.id + " from " + where(ch));
  if (d.colour && !core_.accounts().set_colour(data.id, *d.colour)) {
    write(ch, "Your choice of colour could not be kept.\r\n");
  }
  if (!line_free(ch)) return;
  if (claim_at_other_hosts(ch, data.id) != HostLink::Claim::kTaken) {
    write(ch, "That account cannot log on now.\r\n");
    ask(ch, Step::kUserId, kIdLimit);
    return;
  }
  if (!core_.log_on(ch, data.id)) {
    if (link_ != nullptr) (void)link_->logged_off(data.id);
    ask(ch, Step::kUserId, kIdLimit);
    return;
  }
  core_.log_line("login " + core_.user_of(ch) + " from " + where(ch));
  on_line(ch, d);
  welcome(ch);
}

void HostShell::on_line(int ch, Dialogue& d) {
  d.id = core_.user_of(ch);
  d.on_line = true;
  // Kept in the store for the command line's who, delete and broadcast.
  store::OnLineRow row{d.id, ch, where(ch), static_cast<int64_t>(std::time(nullptr))};
  if (!core_.store().presence_table().logged_on(row)) {
    core_.log_line("the on-line table could not be written for " + d.id);
  }
}

HostLink::Claim HostShell::claim_at_other_hosts(int ch, const std::string& id) {
  if (link_ == nullptr) return HostLink::Claim::kTaken;
  // Listed under the account's own spelling of the id, not the typed one.
  std::optional<accounts::AccountBytes> record = core_.accounts().load(id);
  std::string user = record ? field(*record, accounts::kIdAt, host::kUserIdSize) : id;
  int gone_host = 0;
  HostLink::Claim claim = link_->claim_user(
      {user, ch, where(ch), static_cast<int64_t>(std::time(nullptr))}, &gone_host);
  if (claim == HostLink::Claim::kFailed) {
    core_.log_line("the other hosts could not be asked about the log-on of " + id);
  }
  // The user was on line at a host that ended without logging them off:
  // what they left there is finished before they start here.
  if (claim == HostLink::Claim::kTaken && gone_host != 0 && core_.finish_left_over(user) < 0) {
    core_.log_line("what " + user + " left at a host that ended could not be finished");
  }
  return claim;
}

std::string HostShell::where(int ch) {
  return host_.remote_address(ch) + " via " + host_.transport(ch);
}

void HostShell::welcome(int ch) {
  // Logging on loaded the account's screen length; the terminal's window,
  // when it told us, wins for the session.
  if (int height = host_.window_height(ch); height > 0) core_.set_screen_length(ch, height);
  // The user's own choice of colour wins; without one, the terminal's type.
  std::optional<bool> colour = core_.accounts().colour(core_.user_of(ch));
  core_.set_colour(ch, colour ? *colour : core::terminal_shows_colour(host_.terminal_type(ch)));
  if (std::optional<host::Charset> set = core_.accounts().charset(core_.user_of(ch))) {
    host_.choose_character_set(ch, *set);
  }
  std::optional<accounts::AccountBytes> record = core_.accounts().load(core_.user_of(ch));
  std::string name = record ? field(*record, accounts::kFullNameAt, accounts::kTextFieldSize) : "";
  write(ch, "\r\nWelcome, " + (name.empty() ? core_.user_of(ch) : name) + ".\r\n");
  std::string news = MailReader::new_mail_line(core_.mail().unread(core_.user_of(ch)));
  if (!news.empty()) write(ch, news + "\r\n");
  if (settings_.start_in_mall) {
    dialogues_[ch].step = Step::kMenu;
    host_.set_hidden(ch, false);
    core_.enter_module(ch);
    return;
  }
  show_menu(ch);
}

void HostShell::terminal_type_told(int ch) {
  auto it = dialogues_.find(ch);
  // Before the log-on the welcome makes the guess with what is known then.
  if (it == dialogues_.end() || !it->second.on_line || it->second.colour_chosen) return;
  const std::string& id = core_.user_of(ch);
  if (id.empty() || core_.accounts().colour(id)) return;
  core_.set_colour(ch, core::terminal_shows_colour(host_.terminal_type(ch)));
}

void HostShell::show_menu(int ch) {
  int unread = core_.mail().unread(core_.user_of(ch));
  std::string mail = unread > 0 ? " (" + std::to_string(unread) + " new)" : "";
  // The heading is bold; a channel without colour gets it plain.
  write(ch,
        "\r\n\x1b[1;36mHost menu\x1b[0m\r\n"
        "  M  the shopping mall\r\n"
        "  E  e-mail" +
            mail +
            "\r\n"
            "  S  send an e-mail\r\n"
            "  O  your orders\r\n"
            "  W  who is on line\r\n"
            "  C  colour: " +
            (core_.colour(ch) ? "on" : "off") +
            "\r\n"
            "  K  characters: " +
            host::charset_name(host_.character_set(ch)) +
            "\r\n"
            "  G  goodbye\r\n");
  ask(ch, Step::kMenu, 20);
}

void HostShell::to_mail(int ch, bool write_new) {
  auto it = dialogues_.find(ch);
  if (it == dialogues_.end()) return;
  it->second.step = Step::kMail;
  host_.set_hidden(ch, false);
  if (write_new) {
    mail_reader_.write_new(ch);
  } else {
    mail_reader_.open(ch);
  }
}

void HostShell::on_menu(int ch, std::string_view text) {
  std::string choice = upper(trim(text));
  if (choice == "M") {
    core_.enter_module(ch);
  } else if (choice == "E") {
    to_mail(ch, false);
  } else if (choice.size() > 1 && choice[0] == 'E' &&
             is_number(std::string_view(choice).substr(1))) {
    // "E 3", as the order history offers: the mail reader, reading that mail.
    to_mail(ch, false);
    if (mail_reader_.active(ch)) mail_reader_.line(ch, trim(std::string_view(choice).substr(1)));
  } else if (choice == "S") {
    to_mail(ch, true);
  } else if (choice == "W") {
    show_who(ch);
    show_menu(ch);
  } else if (choice == "O") {
    show_orders(ch);
    show_menu(ch);
  } else if (choice == "C") {
    // Kept for the next log-on too; the session follows at once.
    dialogues_[ch].colour_chosen = true;
    bool on = !core_.colour(ch);
    if (!core_.accounts().set_colour(core_.user_of(ch), on)) {
      write(ch, "Your choice could not be kept.\r\n");
    }
    core_.set_colour(ch, on);
    show_menu(ch);
  } else if (choice == "K") {
    // The next set in turn, kept for the next log-on too.
    auto next = static_cast<host::Charset>((static_cast<int>(host_.character_set(ch)) + 1) %
                                           host::kCharsetCount);
    if (!core_.accounts().set_charset(core_.user_of(ch), next)) {
      write(ch, "Your choice could not be kept.\r\n");
    }
    host_.choose_character_set(ch, next);
    show_menu(ch);
  } else if (choice == "G") {
    write(ch, "Goodbye.\r\n");
    host_.disconnect(ch);
  } else {
    write(ch, choice == "?" ? "M enters the mall, E reads your mail, S sends a mail,\r\n"
                              "O lists your orders, W lists who is on line,\r\n"
                              "C turns colour on or off, K changes the character set your\r\n"
                              "terminal shows (UTF-8, CP437, Latin-1, ASCII), G logs off.\r\n"
                            : "Please choose M, E, S, O, W, C, K or G (? explains them).\r\n");
    prompt(ch);
  }
}

void HostShell::show_who(int ch) {
  std::string list = "\r\nOn line:\r\n";
  for (int other = 0; other < core_.channel_count(); ++other) {
    std::string id = core_.user_of(other);
    if (id.empty()) continue;
    char row[64];
    std::snprintf(row, sizeof row, "  %3d  %s", other, id.c_str());
    list += row;
    if (core_.in_module(other)) {
      size_t columns = static_cast<size_t>(host::utf8::width(id));
      list += std::string(columns < 29 ? 29 - columns : 0, ' ') + "  in the mall";
    }
    list += "\r\n";
  }
  if (link_ != nullptr) {
    for (const HostLink::OnLine& u : link_->on_line()) {
      if (u.host == link_->host_number()) continue;
      char row[80];
      std::snprintf(row, sizeof row, "  %3d  %s", u.channel, u.user_id.c_str());
      size_t columns = static_cast<size_t>(host::utf8::width(u.user_id));
      list += row + std::string(columns < 29 ? 29 - columns : 0, ' ') + "  at host " +
              std::to_string(u.host) + "\r\n";
    }
  }
  write(ch, list);
}

void HostShell::show_orders(int ch) {
  // From the order records, so that a receipt deleted from the mail box
  // takes nothing out of the history.
  const host::ModuleEntry& module = core_.settings().module;
  std::string user = core_.user_of(ch);
  std::vector<host::Order> orders;
  if (module.order_records != nullptr) {
    (void)core_.module_call([&] {
      orders = module.order_records(core_.module_context(), {{}, user});
    });
  }
  write(ch, order_history(orders, core_.mail().list(user), core_.screen_width(ch) - 1));
}

void HostShell::left_module(int ch) {
  show_menu(ch);
}

void HostShell::paging_done(int ch) {
  if (mail_reader_.paging_done(ch)) return;
  show_menu(ch);
}

}  // namespace quindora::server
