#include "cli/requests.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "accounts/accounts.h"
#include "cli/order_export.h"
#include "cli/sysop_commands.h"
#include "control/control_socket.h"
#include "host/mail_header.h"
#include "host/utf8.h"
#include "mail/mail_store.h"
#include "net/ssh_keys.h"
#include "runtime/presence.h"
#include "server/server.h"
#include "shell/mail_text.h"

namespace quindora::server {

namespace {

using control::Reply;
using control::Request;

constexpr size_t kBroadcastLimit = 240;
// How long a command waits for a server that holds the folder's lock but
// does not answer yet (it is starting or stopping).
constexpr auto kServerWait = std::chrono::seconds(10);

// What a request's work writes, and how it ends.
struct Said {
  std::ostringstream out;
  std::ostringstream err;
  int fail(const std::string& what) {
    err << "quindora: " << what << "\n";
    return 1;
  }
};

int to_int(const std::string& text, int otherwise) {
  int value = otherwise;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() ? value : otherwise;
}

std::string account_text(const accounts::AccountBytes& record, int at, int size) {
  std::string out;
  for (int i = 0; i < size && record[static_cast<size_t>(at + i)] != 0; ++i) {
    out += static_cast<char>(record[static_cast<size_t>(at + i)]);
  }
  return out;
}

// Line ends of the shared mail text as the terminal's own.
std::string plain_lines(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != '\r') out += c;
  }
  return out;
}

// Only printable characters reach the users' screens (controls, C1 and
// bidi ones included, become blanks; bytes that are no UTF-8, U+FFFD), and
// not too many.
std::string printable(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    host::utf8::Decoded d = host::utf8::decode(text);
    if (!d.valid) {
      out += "\xef\xbf\xbd";
    } else if (host::utf8::is_control(d.code)) {
      out += ' ';
    } else {
      out.append(text.substr(0, d.length));
    }
    text.remove_prefix(d.length);
  }
  out.resize(host::utf8::fit(out, kBroadcastLimit));
  return out;
}

// Who is on line where the folder is served: at every live host of a shared
// database, else in the folder's table while its server runs.
bool on_line_list(RequestHost& h, Said& s, std::vector<HostLink::OnLine>* list, HostLink** link) {
  std::string error;
  *link = h.hosts(&error);
  if (*link == nullptr && !error.empty()) return s.fail(error), false;
  if (*link != nullptr) {
    *list = (*link)->on_line();
  } else if (h.served) {
    for (store::OnLineRow& row : h.core.store().presence_table().on_line()) {
      list->push_back({std::move(row.id), row.channel, std::move(row.address), row.since, 0});
    }
  }
  return true;
}

// ---- accounts -----------------------------------------------------------------

int user_check(RequestHost& h, const Request& r, Said& s) {
  std::string id = r.get("id");
  if (r.get("new") == "1") {
    if (!accounts::Accounts::valid_id(id)) return s.fail(accounts::Accounts::kIdRule);
    if (h.core.accounts().exists(id)) return s.fail("the user id " + id + " is taken");
    return 0;
  }
  if (!h.core.accounts().exists(id)) return s.fail("no such user: " + id);
  return 0;
}

int user_add(RequestHost& h, const Request& r, Said& s) {
  if (int checked = user_check(h, Request{"", {{"id", r.get("id")}, {"new", "1"}}}, s))
    return checked;
  accounts::Accounts& accounts = h.core.accounts();
  accounts::AccountData data;
  data.id = r.get("id");
  data.full_name = r.get("name");
  data.company = r.get("company");
  data.address = r.get("address");
  data.city = r.get("city");
  data.phone = r.get("phone");
  std::string sex = r.get("sex");
  data.sex = sex.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(sex[0])));
  data.screen_length = to_int(r.get("screen-length"), 24);
  std::string error;
  if (!accounts.create(data, &error)) return s.fail(error);
  // A half-made account goes again: everything the call did is undone.
  if (!accounts.store_password_hash(data.id, r.get("hash"))) {
    h.core.store().rollback();
    return s.fail("the password could not be stored");
  }
  for (const std::string& key : r.all("key")) {
    if (!accounts.grant_key(data.id, key)) {
      h.core.store().rollback();
      return s.fail("the key " + key + " could not be given");
    }
  }
  h.core.log_line("account " + data.id + " added from the command line");
  s.out << "added " << data.id << "\n";
  return 0;
}

// The account named by the request's id; false (said) when there is none.
bool existing(RequestHost& h, const Request& r, Said& s) {
  return user_check(h, Request{"", {{"id", r.get("id")}}}, s) == 0;
}

int user_passwd(RequestHost& h, const Request& r, Said& s) {
  if (!existing(h, r, s)) return 1;
  std::string id = r.get("id");
  if (!h.core.accounts().store_password_hash(id, r.get("hash"))) {
    return s.fail("the password could not be stored");
  }
  h.core.log_line("password of " + id + " changed from the command line");
  s.out << "password changed for " << id << "\n";
  return 0;
}

int user_key(RequestHost& h, const Request& r, Said& s) {
  if (!existing(h, r, s)) return 1;
  std::string id = r.get("id"), add = r.get("add"), remove = r.get("remove");
  if (add.empty() == remove.empty()) return s.fail("give one of --add KEY and --remove KEY");
  bool ok =
      add.empty() ? h.core.accounts().revoke_key(id, remove) : h.core.accounts().grant_key(id, add);
  if (!ok && !remove.empty()) return s.fail(id + " does not hold " + remove);
  if (!ok) return s.fail("the key could not be granted");
  s.out << (add.empty() ? "removed " + remove + " from " : "granted " + add + " to ") << id << "\n";
  return 0;
}

int user_delete(RequestHost& h, const Request& r, Said& s) {
  if (!existing(h, r, s)) return 1;
  std::string id = r.get("id");
  std::string error;
  HostLink* link = h.hosts(&error);
  if (link == nullptr && !error.empty()) return s.fail(error);
  bool on_line = link != nullptr ? link->is_on_line(id)
                                 : h.served && h.core.store().presence_table().is_on_line(id);
  if (on_line) return s.fail(id + " is on line; try again once they have logged off");
  // For good: the module's records of the user go in the same call.
  const host::ModuleEntry& module = h.core.settings().module;
  bool deleted = h.core.delete_account(id, [&](const std::string& stored) {
    return module.remove_user_records == nullptr ||
           module.remove_user_records(h.core.module_context(), stored.c_str());
  });
  if (!deleted) return s.fail("the account could not be deleted");
  (void)h.core.store().presence_table().forget(id);  // the account is gone either way
  h.core.log_line("account " + id + " deleted from the command line");
  s.out << "deleted " << id << "\n";
  return 0;
}

int user_list(RequestHost& h, const Request&, Said& s) {
  store::PresenceTable& presence = h.core.store().presence_table();
  std::vector<std::string> ids = h.core.accounts().ids();
  if (ids.empty()) s.out << "no accounts\n";
  for (const std::string& id : ids) {
    auto record = h.core.accounts().load(id);
    std::string name =
        record ? account_text(*record, accounts::kFullNameAt, accounts::kTextFieldSize) : "";
    s.out << id << "\t" << name;
    std::vector<std::string> keys = h.core.accounts().keys(id);
    if (!keys.empty()) {
      s.out << "\tkeys:";
      for (const std::string& k : keys) s.out << " " << k;
    }
    std::optional<int64_t> last = presence.last_logon(id);
    s.out << "\tlast log-on: " << (last ? local_time(static_cast<std::time_t>(*last)) : "never")
          << "\n";
  }
  return 0;
}

int ssh_key_add(RequestHost& h, const Request& r, Said& s) {
  if (!existing(h, r, s)) return 1;
  std::string id = r.get("id"), file = r.get("file");
  std::string error;
  std::optional<accounts::Accounts::SshKey> key = parse_public_key(r.get("text"), &error);
  if (!key) return s.fail(file + ": " + error);
  if (!h.core.accounts().add_ssh_key(id, *key)) return s.fail(id + " already holds that SSH key");
  h.core.log_line("ssh key " + key_fingerprint(*key) + " added for " + id +
                  " from the command line");
  s.out << "added " << key_fingerprint(*key) << " for " << id << "\n";
  return 0;
}

int ssh_key_remove(RequestHost& h, const Request& r, Said& s) {
  if (!existing(h, r, s)) return 1;
  std::string id = r.get("id"), which = r.get("key");
  std::vector<accounts::Accounts::SshKey> keys = h.core.accounts().ssh_keys(id);
  for (size_t i = 0; i < keys.size(); ++i) {
    std::string fingerprint = key_fingerprint(keys[i]);
    if (which != std::to_string(i + 1) && which != fingerprint) continue;
    if (!h.core.accounts().remove_ssh_key(id, keys[i].blob)) break;
    h.core.log_line("ssh key " + fingerprint + " removed for " + id + " from the command line");
    s.out << "removed " << fingerprint << " from " << id << "\n";
    return 0;
  }
  return s.fail(id + " holds no SSH key " + which);
}

int ssh_key_list(RequestHost& h, const Request& r, Said& s) {
  if (!existing(h, r, s)) return 1;
  std::string id = r.get("id");
  std::vector<accounts::Accounts::SshKey> keys = h.core.accounts().ssh_keys(id);
  if (keys.empty()) s.out << "no SSH keys for " << id << "\n";
  for (size_t i = 0; i < keys.size(); ++i) {
    s.out << (i + 1) << "\t" << keys[i].type << "\t" << key_fingerprint(keys[i]) << "\t"
          << keys[i].comment << "\n";
  }
  return 0;
}

// ---- mail -----------------------------------------------------------------------

int mail_list(RequestHost& h, const Request& r, Said& s) {
  if (!existing(h, r, s)) return 1;
  std::string id = r.get("id");
  auto list = h.core.mail().list(h.core.accounts().stored_id(id));
  if (list.empty()) s.out << "no mail for " << id << "\n";
  for (size_t i = 0; i < list.size(); ++i) {
    s.out << mail_summary(static_cast<int>(i + 1), list[i]) << "\n";
  }
  return 0;
}

int mail_show(RequestHost& h, const Request& r, Said& s) {
  if (!existing(h, r, s)) return 1;
  std::string id = r.get("id");
  int number = to_int(r.get("number"), 0);
  const std::string stored = h.core.accounts().stored_id(id);
  auto list = h.core.mail().list(stored);
  if (number < 1 || static_cast<size_t>(number) > list.size()) {
    return s.fail(id + " has no mail " + std::to_string(number));
  }
  // Only the recipient's own mail is read, and so only its attachment
  // opened. The sysop looking leaves the mail new for its owner unless
  // asked.
  auto mail = h.core.mail().read(list[static_cast<size_t>(number - 1)].id, stored,
                                 r.get("mark-read") == "1");
  if (!mail) return s.fail(id + " has no mail " + std::to_string(number));
  s.out << plain_lines(mail_text(h.core, *mail));
  return 0;
}

// ---- who is on line -----------------------------------------------------------

int who(RequestHost& h, const Request&, Said& s) {
  std::vector<HostLink::OnLine> list;
  HostLink* link = nullptr;
  if (!on_line_list(h, s, &list, &link)) return 1;
  if (list.empty()) s.out << "nobody is on line\n";
  for (const HostLink::OnLine& e : list) {
    s.out << e.user_id << "\tchannel " << e.channel << "\tfrom " << e.address << "\tsince "
          << local_time(static_cast<std::time_t>(e.since));
    // Channel numbers are each host's own.
    if (link != nullptr) s.out << "\thost " << e.host;
    s.out << "\n";
  }
  return 0;
}

int broadcast(RequestHost& h, const Request& r, Said& s) {
  std::string text = printable(r.get("text"));
  if (text.find_first_not_of(' ') == std::string::npos) return s.fail("the text is empty");
  if (!h.served) return s.fail("no server is serving " + h.data_dir);
  std::vector<HostLink::OnLine> list;
  HostLink* link = nullptr;
  if (!on_line_list(h, s, &list, &link)) return 1;
  if (list.empty()) {
    s.out << "nobody is on line\n";
    return 0;
  }
  // Every host sharing the database shows it; a folder's server takes it
  // from the folder's queue.
  if (link != nullptr ? !link->broadcast(text)
                      : !h.core.store().presence_table().post_broadcast(text)) {
    return s.fail("the broadcast could not be queued");
  }
  h.core.log_line("broadcast queued from the command line");
  s.out << "sent to " << list.size() << (list.size() == 1 ? " user" : " users") << " on line\n";
  return 0;
}

// ---- orders ---------------------------------------------------------------------

// Every shop, numbered from 1 as the mall's list of every shop has them.
std::vector<host::ShopEntry> shops_of(core::HostCore& core, const host::ModuleEntry& module) {
  std::vector<host::ShopEntry> shops;
  if (module.shop_list == nullptr) return shops;
  (void)core.module_call([&] { shops = module.shop_list(core.module_context()); });
  return shops;
}

// The owner's id of the shop `given` names: a shop's owner's id first (it
// never changes), else its number in the list of every shop, said on the
// error stream so that the books show which shop they are. A user without
// a shop stands for themselves, with no orders. False with *error.
bool resolve_shop(core::HostCore& core, const host::ModuleEntry& module, const std::string& given,
                  std::string* key, std::string* error, Said& said) {
  std::vector<host::ShopEntry> shops = shops_of(core, module);
  for (const host::ShopEntry& s : shops) {
    if (host::utf8::same_key(s.key, given)) return *key = s.key, true;
  }
  bool number = !given.empty() && given.size() <= 6 &&
                given.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    size_t n = std::stoul(given);
    if (n >= 1 && n <= shops.size()) {
      const host::ShopEntry& s = shops[n - 1];
      said.err << "shop " << n << " is " << s.name << " (owner " << s.key << ")\n";
      return *key = s.key, true;
    }
  }
  if (core.accounts().exists(given)) return *key = core.accounts().stored_id(given), true;
  *error = "no shop has the owner id or number " + given + " (quindora orders shops lists them)";
  return false;
}

// Fills what only the form has (options, totals, the lines as written)
// into an order read from the records, keeping its status and addresses.
void take_from_form(Order& o, const Order& form) {
  o.shipping = form.shipping;
  o.payment = form.payment;
  if (!form.shop.empty()) o.shop = form.shop;
  if (!form.lines.empty()) o.lines = form.lines;
  o.merchandise = form.merchandise;
  o.discount = form.discount;
  o.shipping_charge = form.shipping_charge;
  o.payment_charge = form.payment_charge;
  o.tax = form.tax;
  if (!form.total.empty()) o.total = form.total;
}

// The shop's orders, oldest first: those of the order records with their
// status and addresses, their forms read by the module that wrote them
// (also after the owner deleted the mail), and the orders from before the
// records as the owner's order mails hold them, with no status.
std::vector<Order> shop_orders(core::HostCore& core, const host::ModuleEntry& module,
                               const std::string& shop, Said& s) {
  std::vector<Order> kept;
  if (module.order_records != nullptr) {
    (void)core.module_call([&] { kept = module.order_records(core.module_context(), {shop, {}}); });
  }
  std::vector<bool> with_form(kept.size(), false);
  std::unordered_map<std::string, size_t> by_attachment;
  for (size_t i = 0; i < kept.size(); ++i) by_attachment.emplace(kept[i].attachment, i);
  auto form_of = [&](const std::string& attachment, const std::string& about) {
    std::optional<std::string> form = core.read_text_file(attachment);
    if (!form) s.err << "quindora: the order form of " << about << " cannot be read\n";
    return form;
  };
  std::vector<Order> orders;
  if (module.read_order_form != nullptr) {
    for (const mail::MailStore::Entry& m : core.mail().list(shop)) {
      if ((m.flags & host::kMailFlagOrder) != host::kMailFlagOrder || m.attachment.empty())
        continue;
      auto found = by_attachment.find(m.attachment);
      size_t at = found == by_attachment.end() ? kept.size() : found->second;
      if (at < kept.size() && with_form[at]) continue;
      std::optional<std::string> form =
          form_of(m.attachment, "the mail from " + m.from + " of " + mail_date(m.date, m.time));
      if (!form) continue;
      Order o = module.read_order_form(*form);
      if (at < kept.size()) {
        take_from_form(kept[at], o);
        with_form[at] = true;
        continue;
      }
      o.date = mail_date(m.date, m.time);
      o.shopper = m.from;
      orders.push_back(std::move(o));
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    if (!with_form[i] && module.read_order_form != nullptr && !kept[i].attachment.empty()) {
      if (std::optional<std::string> form = form_of(kept[i].attachment, "order " + kept[i].number))
        take_from_form(kept[i], module.read_order_form(*form));
    }
    orders.push_back(std::move(kept[i]));
  }
  std::stable_sort(orders.begin(), orders.end(),
                   [](const Order& a, const Order& b) { return a.date < b.date; });
  return orders;
}

// "YYYY-MM-DD" with a month and day that can be.
bool is_date(const std::string& d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (d[i] < '0' || d[i] > '9') return false;
  int month = std::stoi(d.substr(5, 2)), day = std::stoi(d.substr(8, 2));
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

constexpr const char* kStatusWords[] = {"placed",    "accepted",  "shipped",
                                        "delivered", "cancelled", "refunded"};

// The statuses of --status, comma-separated; false with *error for a word
// that is none.
bool status_filter(const std::string& text, std::vector<std::string>* into, std::string* error) {
  size_t at = 0;
  while (at <= text.size() && !text.empty()) {
    size_t comma = text.find(',', at);
    std::string word = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    bool known = false;
    for (const char* w : kStatusWords) known = known || word == w;
    if (!known) {
      *error = "no such status: " + word +
               " (placed, accepted, shipped, delivered, cancelled or refunded)";
      return false;
    }
    into->push_back(word);
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return true;
}

int orders(RequestHost& h, const Request& r, Said& s, bool as_list) {
  const host::ModuleEntry& module = h.core.settings().module;
  std::string since = r.get("since");
  if (!since.empty() && !is_date(since))
    return s.fail("--since wants a date as YYYY-MM-DD: " + since);
  std::vector<std::string> statuses;
  std::string error;
  if (!status_filter(r.get("status"), &statuses, &error)) return s.fail(error);
  std::string shop;
  if (!resolve_shop(h.core, module, r.get("shop"), &shop, &error, s)) return s.fail(error);
  std::vector<Order> list;
  for (Order& o : shop_orders(h.core, module, shop, s)) {
    // The date's own text compares as the day does.
    if (!since.empty() && o.date.substr(0, 10) < since) continue;
    if (!statuses.empty() &&
        std::find(statuses.begin(), statuses.end(), o.status) == statuses.end())
      continue;
    list.push_back(std::move(o));
  }
  if (!as_list) {
    if (r.get("format") == "json") {
      write_json(s.out, list);
    } else {
      write_csv(s.out, list);
    }
    return 0;
  }
  if (list.empty()) s.out << "no orders for " << shop << "\n";
  for (const Order& o : list) {
    s.out << o.number << "\t" << o.date << "\t" << o.shopper << "\t" << o.lines.size()
          << (o.lines.size() == 1 ? " line" : " lines") << "\t" << o.total << "\t" << o.payment
          << "\t" << (o.status.empty() ? "-" : o.status) << "\n";
  }
  return 0;
}

int orders_shops(RequestHost& h, const Request&, Said& s) {
  std::vector<host::ShopEntry> shops = shops_of(h.core, h.core.settings().module);
  if (shops.empty()) s.out << "no shops\n";
  for (size_t i = 0; i < shops.size(); ++i)
    s.out << i + 1 << "\t" << shops[i].key << "\t" << shops[i].name << "\n";
  return 0;
}

int orders_list(RequestHost& h, const Request& r, Said& s) {
  return orders(h, r, s, true);
}
int orders_export(RequestHost& h, const Request& r, Said& s) {
  return orders(h, r, s, false);
}

struct Verb {
  const char* name;
  int (*run)(RequestHost&, const Request&, Said&);
};

constexpr Verb kVerbs[] = {
    {"user.check", user_check},
    {"user.add", user_add},
    {"user.passwd", user_passwd},
    {"user.key", user_key},
    {"user.delete", user_delete},
    {"user.list", user_list},
    {"user.ssh-key.add", ssh_key_add},
    {"user.ssh-key.remove", ssh_key_remove},
    {"user.ssh-key.list", ssh_key_list},
    {"mail.list", mail_list},
    {"mail.show", mail_show},
    {"who", who},
    {"broadcast", broadcast},
    {"orders.list", orders_list},
    {"orders.export", orders_export},
    {"orders.shops", orders_shops},
};

Reply failed(const std::string& what) {
  Reply r;
  r.exit_code = 1;
  r.err = "quindora: " + what + "\n";
  return r;
}

}  // namespace

Reply run_request(RequestHost& host, const Request& request) {
  for (const Verb& v : kVerbs) {
    if (request.verb != v.name) continue;
    Said s;
    Reply r;
    r.exit_code = v.run(host, request, s);
    r.out = s.out.str();
    r.err = s.err.str();
    return r;
  }
  return failed("the server does not know the command " + request.verb);
}

Reply undone_reply(core::HostCore& core) {
  store::Store& store = core.store();
  return failed(store.call_disk_full() || store.failed_for_disk_full()
                    ? "the mall cannot save anything just now; please try again later"
                    : "that could not be done just now; please try again");
}

// ---- the command line's side ---------------------------------------------------

Mall::Mall(Place place) : place_(std::move(place)) {}

Mall::~Mall() = default;

// Whether the request only reads: beside a server it is then read from the
// database directly, read-only, and costs the server nothing.
bool only_reads(const Request& r) {
  // The orders commands read the module's own records, which only a host
  // with the module started can: they go to the serving host.
  static constexpr const char* kReads[] = {"user.list", "user.ssh-key.list", "who", "mail.list"};
  for (const char* verb : kReads) {
    if (r.verb == verb) return true;
  }
  return r.verb == "mail.show" && r.get("mark-read") != "1";
}

Reply Mall::ask(const Request& request) {
  if (!core_) {
    std::string error;
    if (!load_config(place_.data_dir, place_.config, &config_, &error)) return failed(error);
    if (config_.postgresql.empty() && only_reads(request) &&
        ServerLock::held(place_.data_dir.string())) {
      return read_beside_server(request);
    }
    // A shared database takes every host's writers itself; the socket is
    // for the folder's own database, which only its server may write.
    auto until = std::chrono::steady_clock::now() + kServerWait;
    while (config_.postgresql.empty()) {
      Reply reply;
      switch (control::ask_server(place_.data_dir, request, &reply, &error)) {
        case control::Asked::kAnswered:
          return reply;
        case control::Asked::kFailed:
          return failed(error);
        case control::Asked::kNoServer:
          break;
      }
      if (!ServerLock::held(place_.data_dir.string())) break;
      // Starting, or stopping: it answers, or lets the folder go, shortly.
      if (std::chrono::steady_clock::now() >= until) {
        return failed("the server serving " + place_.data_dir.string() +
                      " does not answer on its control socket");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  return ask_here(request);
}

Reply Mall::read_beside_server(const Request& request) {
  std::string error;
  std::unique_ptr<core::HostCore> reader = start_reader(place_, &config_, &error);
  if (!reader) return failed(error);
  RequestHost host{*reader, true, [](std::string*) -> HostLink* { return nullptr; },
                   place_.data_dir.string()};
  // Outside any call: each statement reads what is committed as it runs.
  return run_request(host, request);
}

Reply Mall::ask_here(const Request& request) {
  if (!core_) {
    std::string error;
    core_ = start_host(place_, &config_, &error);
    if (!core_) return failed(error);
  }
  RequestHost host{*core_, server_running(*core_, place_),
                   [this](std::string* error) -> HostLink* {
                     if (!linked_) {
                       linked_ = true;
                       link_ = link_to_hosts(*core_, error);
                     }
                     return link_.get();
                   },
                   place_.data_dir.string()};
  Reply reply;
  // Without a serving loop the call commits and syncs before this returns.
  core_->sysop_call([&] { reply = run_request(host, request); },
                    [&](bool kept) {
                      if (!kept) reply = undone_reply(*core_);
                    });
  return reply;
}

int print_reply(const Reply& reply) {
  std::cout << reply.out << std::flush;
  std::cerr << reply.err << std::flush;
  return reply.exit_code;
}

void serve_requests(Server& server, const Request& request, std::function<void(Reply)> answer) {
  auto reply = std::make_shared<Reply>();
  core::HostCore& core = server.core();
  server.sysop_call(
      [&core, reply, request] {
        RequestHost host{core, true, [](std::string*) -> HostLink* { return nullptr; }, {}};
        *reply = run_request(host, request);
      },
      [&core, reply, answer = std::move(answer)](bool kept) {
        answer(kept ? std::move(*reply) : undone_reply(core));
      });
}

}  // namespace quindora::server
