#include "cli/sysop_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <memory>
#include <utility>

#include "accounts/accounts.h"
#include "cli/order_export.h"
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
  std::string to;  // store copy: the target's connection string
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

// The shop's orders from its owner's order mails, oldest first, each form
// read by the module that wrote it.
std::vector<Order> shop_orders(core::HostCore& core, const host::ModuleEntry& module,
                               const std::string& shop) {
  std::vector<Order> orders;
  if (module.read_order_form == nullptr) return orders;
  for (const mail::MailStore::Entry& m : core.mail().list(shop)) {
    if ((m.flags & host::kMailFlagOrder) != host::kMailFlagOrder || m.attachment.empty()) continue;
    std::optional<std::string> form = core.read_text_file(m.attachment);
    if (!form) {
      std::cerr << "quindora: the order form of the mail from " << m.from << " of "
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

int orders(const SysopArgs& a, bool as_list) {
  Config config;
  std::string error;
  auto core = start_host(a.place, &config, &error);
  if (!core) return std::cerr << "quindora: " << error << "\n", 1;
  if (!core->accounts().exists(a.shop)) {
    return std::cerr << "quindora: no such user: " << a.shop << "\n", 1;
  }
  std::vector<Order> list = shop_orders(*core, a.place.module, core->accounts().stored_id(a.shop));
  if (!as_list) {
    if (a.format == "json") {
      write_json(std::cout, list);
    } else {
      write_csv(std::cout, list);
    }
    return 0;
  }
  if (list.empty()) std::cout << "no orders for " << a.shop << "\n";
  for (const Order& o : list) {
    std::cout << o.number << "\t" << o.date << "\t" << o.shopper << "\t" << o.lines.size()
              << (o.lines.size() == 1 ? " line" : " lines") << "\t" << o.total << "\t" << o.payment
              << "\n";
  }
  return 0;
}

// "store copy": the folder's SQLite database into an empty PostgreSQL
// database, the way a mall moves up to several hosts.
int store_copy(const SysopArgs& a) {
  auto fail = [](const std::string& what) {
    std::cerr << "quindora: " << what << "\n";
    return 1;
  };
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
  std::cout << "every record and row read back the same\n"
            << "to serve from the copy, set postgresql in the [store] section of the settings\n";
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

  CLI::App* o = app.add_subcommand("orders", "A shop's orders, from its owner's order mails");
  o->require_subcommand(1);
  CLI::App* list = o->add_subcommand("list", "One line per order");
  add_place(list, &a->place, module);
  list->add_option("--shop", a->shop, "The shop's owner's user id")->required();
  list->callback([a, exit_code] { *exit_code = orders(*a, true); });
  CLI::App* out = o->add_subcommand("export", "Every order with its lines, for bookkeeping");
  add_place(out, &a->place, module);
  out->add_option("--shop", a->shop, "The shop's owner's user id")->required();
  out->add_option("--format", a->format, "csv (a row per order line) or json")
      ->check(CLI::IsMember({"csv", "json"}));
  out->callback([a, exit_code] { *exit_code = orders(*a, false); });

  CLI::App* store = app.add_subcommand("store", "The folder's database");
  store->require_subcommand(1);
  CLI::App* copy = store->add_subcommand(
      "copy", "Copy the folder's SQLite database into an empty PostgreSQL database");
  add_place(copy, &a->place, module);
  copy->add_option("--to", a->to, "The target's libpq connection string")->required();
  copy->callback([a, exit_code] { *exit_code = store_copy(*a); });
}

}  // namespace quindora::server
