#include "cli/requests.h"

#include <charconv>
#include <iostream>
#include <sstream>
#include <thread>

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
  auto list = h.core.mail().list(id);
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
  auto list = h.core.mail().list(id);
  if (number < 1 || static_cast<size_t>(number) > list.size()) {
    return s.fail(id + " has no mail " + std::to_string(number));
  }
  // Only the recipient's own mail is read, and so only its attachment
  // opened. The sysop looking leaves the mail new for its owner unless
  // asked.
  auto mail =
      h.core.mail().read(list[static_cast<size_t>(number - 1)].id, id, r.get("mark-read") == "1");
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

// The shop's orders from its owner's order mails, oldest first, each form
// read by the module that wrote it.
std::vector<Order> shop_orders(core::HostCore& core, const std::string& shop, Said& s) {
  std::vector<Order> orders;
  const host::ModuleEntry& module = core.settings().module;
  if (module.read_order_form == nullptr) return orders;
  for (const mail::MailStore::Entry& m : core.mail().list(shop)) {
    if ((m.flags & host::kMailFlagOrder) != host::kMailFlagOrder || m.attachment.empty()) continue;
    std::optional<std::string> form = core.read_text_file(m.attachment);
    if (!form) {
      s.err << "quindora: the order form of the mail from " << m.from << " of "
            << mail_date(m.date, m.time) << " cannot be read\n";
      continue;
    }
    Order o = module.read_order_form(*form);
    o.date = mail_date(m.date, m.time);
    o.shopper = m.from;
    orders.push_back(std::move(o));
  }
  return orders;
}

int orders(RequestHost& h, const Request& r, Said& s, bool as_list) {
  std::string shop = r.get("shop");
  if (!h.core.accounts().exists(shop)) return s.fail("no such user: " + shop);
  std::vector<Order> list = shop_orders(h.core, shop, s);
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
          << "\n";
  }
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
  static constexpr const char* kReads[] = {"user.list", "user.ssh-key.list", "who",
                                           "mail.list", "orders.list",       "orders.export"};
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
