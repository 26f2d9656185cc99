#include "cli/sysop_commands.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <unordered_map>
#include <utility>

#include "accounts/accounts.h"
#include "cli/order_export.h"
#include "cli/store_copy_back.h"
#include "core/text_file.h"
#include "host/mail_header.h"
#include "host/utf8.h"
#include "mail/mail_store.h"
#include "runtime/presence.h"
#include "server/host_setup.h"
#include "shell/mail_text.h"
#include "store/conninfo.h"
#include "store/store_copy.h"
#include "store/text_table.h"

namespace quindora::server {

namespace {

constexpr size_t kBroadcastLimit = 240;

struct SysopArgs {
  Place place;
  std::string text;
  std::string shop;
  std::string format = "csv";
  std::string since;   // orders: placed on or after this day, YYYY-MM-DD
  std::string status;  // orders: only these statuses, comma-separated
  std::string to;      // store copy: the target's connection string
  std::string from;    // store copy back: the source's
};

void add_place(CLI::App* command, Place* place, const host::ModuleEntry& module) {
  place->module = module;
  command->add_option("--data", place->data_dir, "Data folder (default ./data)");
  command->add_option("--config", place->config, "Settings file (default DATA/quindora.toml)");
}

int who(const SysopArgs& a) {
  Config config;
  std::string error;
  auto core = start_host(a.place, &config, &error);
  if (!core) return std::cerr << "quindora: " << error << "\n", 1;
  std::unique_ptr<HostLink> link = link_to_hosts(*core, &error);
  if (!link && !error.empty()) return std::cerr << "quindora: " << error << "\n", 1;
  std::vector<HostLink::OnLine> list = users_on_line(*core, a.place, link.get());
  if (list.empty()) std::cout << "nobody is on line\n";
  for (const HostLink::OnLine& e : list) {
    std::cout << e.user_id << "\tchannel " << e.channel << "\tfrom " << e.address << "\tsince "
              << local_time(static_cast<std::time_t>(e.since));
    // Channel numbers are each host's own.
    if (link) std::cout << "\thost " << e.host;
    std::cout << "\n";
  }
  return 0;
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

int broadcast(const SysopArgs& a) {
  Config config;
  std::string error;
  auto core = start_host(a.place, &config, &error);
  if (!core) return std::cerr << "quindora: " << error << "\n", 1;
  std::string text = printable(a.text);
  if (text.find_first_not_of(' ') == std::string::npos) {
    return std::cerr << "quindora: the text is empty\n", 1;
  }
  if (!server_running(*core, a.place)) {
    return std::cerr << "quindora: no server is serving " << a.place.data_dir.string() << "\n", 1;
  }
  std::unique_ptr<HostLink> link = link_to_hosts(*core, &error);
  if (!link && !error.empty()) return std::cerr << "quindora: " << error << "\n", 1;
  size_t users = users_on_line(*core, a.place, link.get()).size();
  if (users == 0) {
    std::cout << "nobody is on line\n";
    return 0;
  }
  // Every host sharing the database shows it; a folder's server takes it
  // from the folder's queue.
  if (link ? !link->broadcast(text) : !core->store().presence_table().post_broadcast(text)) {
    return std::cerr << "quindora: the broadcast could not be queued\n", 1;
  }
  core->log_line("broadcast queued from the command line");
  std::cout << "sent to " << users << (users == 1 ? " user" : " users") << " on line\n";
  return 0;
}

// Every shop, numbered from 1 as the mall's list of every shop has them.
std::vector<host::ShopEntry> shops_of(core::HostCore& core, const host::ModuleEntry& module) {
  std::vector<host::ShopEntry> shops;
  if (module.shop_list == nullptr) return shops;
  (void)core.module_call([&] { shops = module.shop_list(core.module_context()); });
  return shops;
}

bool same_id(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The owner's id of the shop `given` names: a shop's owner's id first (it
// never changes), else its number in the list of every shop, said on the
// error stream so that the books show which shop they are. A user without
// a shop stands for themselves, with no orders. False with *error.
bool resolve_shop(core::HostCore& core, const host::ModuleEntry& module, const std::string& given,
                  std::string* key, std::string* error) {
  std::vector<host::ShopEntry> shops = shops_of(core, module);
  for (const host::ShopEntry& s : shops) {
    if (same_id(s.key, given)) return *key = s.key, true;
  }
  bool number = !given.empty() && given.size() <= 6 &&
                given.find_first_not_of("0123456789") == std::string::npos;
  if (number) {
    size_t n = std::stoul(given);
    if (n >= 1 && n <= shops.size()) {
      const host::ShopEntry& s = shops[n - 1];
      std::cerr << "shop " << n << " is " << s.name << " (owner " << s.key << ")\n";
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
                               const std::string& shop) {
  std::vector<Order> kept;
  if (module.order_records != nullptr) {
    (void)core.module_call([&] { kept = module.order_records(core.module_context(), {shop, {}}); });
  }
  std::vector<bool> with_form(kept.size(), false);
  std::unordered_map<std::string, size_t> by_attachment;
  for (size_t i = 0; i < kept.size(); ++i) by_attachment.emplace(kept[i].attachment, i);
  auto form_of = [&](const std::string& attachment, const std::string& about) {
    std::optional<std::string> form = core.read_text_file(attachment);
    if (!form) std::cerr << "quindora: the order form of " << about << " cannot be read\n";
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

int orders(const SysopArgs& a, bool as_list) {
  Config config;
  std::string error;
  auto core = start_host(a.place, &config, &error);
  if (!core) return std::cerr << "quindora: " << error << "\n", 1;
  if (!a.since.empty() && !is_date(a.since)) {
    return std::cerr << "quindora: --since wants a date as YYYY-MM-DD: " << a.since << "\n", 1;
  }
  std::vector<std::string> statuses;
  if (!status_filter(a.status, &statuses, &error))
    return std::cerr << "quindora: " << error << "\n", 1;
  std::string shop;
  if (!resolve_shop(*core, a.place.module, a.shop, &shop, &error)) {
    return std::cerr << "quindora: " << error << "\n", 1;
  }
  std::vector<Order> list;
  for (Order& o : shop_orders(*core, a.place.module, shop)) {
    // The date's own text compares as the day does.
    if (!a.since.empty() && o.date.substr(0, 10) < a.since) continue;
    if (!statuses.empty() &&
        std::find(statuses.begin(), statuses.end(), o.status) == statuses.end())
      continue;
    list.push_back(std::move(o));
  }
  if (!as_list) {
    if (a.format == "json") {
      write_json(std::cout, list);
    } else {
      write_csv(std::cout, list);
    }
    return 0;
  }
  if (list.empty()) std::cout << "no orders for " << shop << "\n";
  for (const Order& o : list) {
    std::cout << o.number << "\t" << o.date << "\t" << o.shopper << "\t" << o.lines.size()
              << (o.lines.size() == 1 ? " line" : " lines") << "\t" << o.total << "\t" << o.payment
              << "\t" << (o.status.empty() ? "-" : o.status) << "\n";
  }
  return 0;
}

int list_shops(const SysopArgs& a) {
  Config config;
  std::string error;
  auto core = start_host(a.place, &config, &error);
  if (!core) return std::cerr << "quindora: " << error << "\n", 1;
  std::vector<host::ShopEntry> shops = shops_of(*core, a.place.module);
  if (shops.empty()) std::cout << "no shops\n";
  for (size_t i = 0; i < shops.size(); ++i)
    std::cout << i + 1 << "\t" << shops[i].key << "\t" << shops[i].name << "\n";
  return 0;
}

// "store copy": the folder's SQLite database into an empty PostgreSQL
// database, the way a mall moves up to several hosts.
int store_copy(const SysopArgs& a) {
  auto fail = [](const std::string& what) {
    std::cerr << "quindora: " << what << "\n";
    return 1;
  };
  if (a.to.empty() == a.from.empty()) return fail("give one of --to CONNINFO and --from CONNINFO");
  if (!a.from.empty()) return store_copy_back(a.place.data_dir, a.place.config, a.from);
  const std::filesystem::path& dir = a.place.data_dir;
  std::filesystem::path database = dir / "quindora.db";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(database, ec)) {
    return fail("there is no database in " + dir.string());
  }
  Config config;
  std::string error;
  if (!load_config(dir, a.place.config, &config, &error)) return fail(error);
  if (!config.postgresql.empty()) {
    return fail(dir.string() + " is served from PostgreSQL already; the copy reads a folder's " +
                "own SQLite database");
  }
  // A server starting meanwhile would change what is being copied.
  ServerLock lock;
  if (!lock.acquire(dir.string(), &error)) return fail(error + "; stop it to copy the database");
  std::string target = store::redact_conninfo(a.to);
  // Forms and descriptions written before the store kept them, which
  // another host's folder would not have.
  core::FolderTextFiles found = core::mall_text_files_in(dir, store::kMaxTextFileBytes);
  store::FolderFiles files{found.names, [&](const std::string& name) {
                             return core::read_text_beneath(dir, name,
                                                            store::kMaxTextFileBytes + 1);
                           }};
  store::CopyResult r = store::copy_to_postgresql(database, a.to, files);
  if (!r.error.empty()) {
    return fail("nothing was copied to " + target + ": " + r.error);
  }
  if (!r.copied) {
    for (const std::string& m : r.mismatches) std::cerr << "quindora: " << m << "\n";
    if (r.mismatch_count > static_cast<int64_t>(r.mismatches.size())) {
      std::cerr << "quindora: and " << r.mismatch_count - static_cast<int64_t>(r.mismatches.size())
                << " more differences\n";
    }
    return fail("the copy read back differently, so nothing of it was kept in " + target);
  }
  std::cout << "copied " << database.string() << " to " << target << "\n";
  for (const store::CopiedTable& t : r.tables) {
    std::cout << "  " << (t.record_file ? "record file " : "table ") << t.name << ": " << t.rows
              << (t.record_file ? (t.rows == 1 ? " record" : " records")
                                : (t.rows == 1 ? " row" : " rows"))
              << "\n";
  }
  std::cout << "  text files from the folder: " << r.folder_files
            << (r.folder_files == 1 ? " file\n" : " files\n");
  for (const std::string& s : found.skipped) std::cout << "  not copied: " << s << "\n";
  std::cout << "every record and row read back the same\n";
  set_aside_copied_database(database);
  std::cout << "to serve from the copy, set postgresql in the [store] section of the settings\n";
  return 0;
}

}  // namespace

std::string local_time(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm) == 0) return "?";
  return text;
}

void add_sysop_commands(CLI::App& app, int* exit_code, const host::ModuleEntry& module) {
  auto a = std::make_shared<SysopArgs>();
  CLI::App* w = app.add_subcommand("who", "List who is on line on the running server");
  add_place(w, &a->place, module);
  w->callback([a, exit_code] { *exit_code = who(*a); });

  CLI::App* b = app.add_subcommand("broadcast", "Show a line to everyone on line");
  add_place(b, &a->place, module);
  b->add_option("TEXT", a->text, "The line to show")->required();
  b->callback([a, exit_code] { *exit_code = broadcast(*a); });

  CLI::App* o = app.add_subcommand("orders", "A shop's orders, with their status and addresses");
  o->require_subcommand(1);
  auto add_filters = [&](CLI::App* command) {
    add_place(command, &a->place, module);
    command->add_option("--shop", a->shop, "The shop: its owner's user id or its number")
        ->required();
    command->add_option("--since", a->since, "Only orders placed on or after YYYY-MM-DD");
    command->add_option("--status", a->status,
                        "Only orders of these statuses (placed,accepted,shipped,delivered,"
                        "cancelled,refunded)");
  };
  CLI::App* list = o->add_subcommand("list", "One line per order");
  add_filters(list);
  list->callback([a, exit_code] { *exit_code = orders(*a, true); });
  CLI::App* out = o->add_subcommand("export", "Every order with its lines, for books and shipping");
  add_filters(out);
  out->add_option("--format", a->format, "csv (a row per order line) or json")
      ->check(CLI::IsMember({"csv", "json"}));
  out->callback([a, exit_code] { *exit_code = orders(*a, false); });
  CLI::App* shops = o->add_subcommand("shops", "Every shop with its number and owner's id");
  add_place(shops, &a->place, module);
  shops->callback([a, exit_code] { *exit_code = list_shops(*a); });

  CLI::App* store = app.add_subcommand("store", "The folder's database");
  store->require_subcommand(1);
  CLI::App* copy = store->add_subcommand(
      "copy", "Copy the folder's SQLite database into an empty PostgreSQL database, or back");
  add_place(copy, &a->place, module);
  CLI::Option* to = copy->add_option("--to", a->to, "The target's libpq connection string");
  copy->add_option("--from", a->from, "A PostgreSQL mall to copy into the folder's new database")
      ->excludes(to);
  copy->callback([a, exit_code] { *exit_code = store_copy(*a); });
}

}  // namespace quindora::server
