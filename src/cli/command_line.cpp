#include "cli/command_line.h"

#include <termios.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cctype>
#include <csignal>
#include <exception>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/accounts.h"
#include "cli/backup_commands.h"
#include "cli/check_command.h"
#include "cli/demo.h"
#include "cli/host_command.h"
#include "cli/messages_command.h"
#include "cli/reload_command.h"
#include "cli/requests.h"
#include "cli/sysop_commands.h"
#include "control/control_socket.h"
#include "core/shipped_files.h"
#include "host/utf8.h"
#include "net/ssh_keys.h"
#include "net/ssh_listener.h"
#include "net/web_listener.h"
#include "runtime/presence.h"
#include "runtime/process_guard.h"
#include "server/host_setup.h"
#include "server/metrics_listener.h"
#include "server/reload.h"
#include "server/serve_settings.h"
#include "server/server.h"
#include "shell/mail_text.h"

namespace quindora::server {

namespace {

constexpr size_t kMinPassword = 6;

void fail(const std::string& what) {
  std::cerr << "quindora: " << what << "\n";
}

// Adds --data and --config to a command, whose host will run `module`.
void add_place(CLI::App* command, Place* place, const host::ModuleEntry& module) {
  place->module = module;
  command->add_option("--data", place->data_dir, "Data folder (default ./data)");
  command->add_option("--config", place->config, "Settings file (default DATA/quindora.toml)");
}

// One line from standard input without its line end; false at end of input.
bool read_line(std::string* out) {
  if (!std::getline(std::cin, *out)) return false;
  while (!out->empty() && (out->back() == '\r' || out->back() == '\n')) out->pop_back();
  return true;
}

// A line typed at the terminal without echo.
bool read_hidden(const char* prompt, std::string* out) {
  std::cerr << prompt << std::flush;
  termios saved{};
  bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &saved) == 0;
  if (tty) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  bool ok = read_line(out);
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << "\n";
  }
  return ok;
}

// The new password: one line of standard input, or asked twice.
bool new_password(bool from_stdin, std::string* password) {
  if (from_stdin) {
    if (!read_line(password)) {
      fail("no password on standard input");
      return false;
    }
  } else {
    std::string again;
    if (!read_hidden("Password: ", password) || !read_hidden("The password again: ", &again)) {
      fail("no password given");
      return false;
    }
    if (again != *password) {
      fail("the two passwords differ");
      return false;
    }
  }
  if (password->size() < kMinPassword) {
    fail("a password has at least 6 characters");
    return false;
  }
  return true;
}

// ---- serve -------------------------------------------------------------------

struct ServeArgs {
  Place place;
  std::string bind;
  int port = -1;  // -1: from the settings
  int ssh_port = -1;
  int web_port = -1;
};

// "ADDR:PORT" of a listener, as printed and logged.
std::string endpoint_text(const asio::ip::tcp::endpoint& at) {
  return at.address().to_string() + ":" + std::to_string(at.port());
}

int serve(const ServeArgs& args) {
  Config config;
  std::string error;
  // One server per folder, the lock taken before anything starts: a second
  // server's start-up would take the first one's shoppers for gone and clear
  // their carts. Refused after the settings are read, so that their errors
  // still come first, and before any port is opened, whose refusal would
  // hide the reason.
  std::error_code made;
  std::filesystem::create_directories(args.place.data_dir, made);
  // `quindora reload` may signal as soon as the lock names this process;
  // until the loop takes SIGHUP, one must not end it.
  std::signal(SIGHUP, SIG_IGN);
  ServerLock lock;
  std::string busy;
  Place place = args.place;
  place.serving = lock.acquire(args.place.data_dir.string(), &busy);
  // Outlives the server, which watches it.
  HostLink link;
  place.link = &link;
  std::unique_ptr<core::HostCore> core = start_host(place, &config, &error);
  if (!core) {
    fail(error);
    return 1;
  }
  // The on-line table is the server's alone.
  if (!place.serving) {
    fail(busy);
    return 1;
  }
  // Every connection holds a descriptor; the store, the log and the
  // listeners a few more.
  long wanted = static_cast<long>(config.channels) + config.startups.full + 128;
  if (allow_descriptors(wanted) < wanted) {
    core->log_line("the limit on open files is below what " + std::to_string(config.channels) +
                   " channels need");
  }
  // Only a matter of speed: an allocator that refuses costs nothing else.
  (void)keep_heap_in_place();
  ServerSettings s = server_settings(config, args.place.data_dir);
  if (!args.bind.empty()) s.bind = args.bind;
  if (args.port >= 0 && s.port >= 0) s.port = args.port;
  if (args.ssh_port >= 0 && s.ssh_port >= 0) s.ssh_port = args.ssh_port;
  if (s.port < 0 && s.ssh_port < 0 && !config.web) {
    fail("no listener is switched on in the settings");
    return 1;
  }
  ShellSettings shell = shell_settings(config);

  asio::io_context io;
  Server server(io, *core, s, shell);
  if (!server.listen(&error)) {
    fail(error);
    return 1;
  }
  // On a shared database only a host that is alone may: the others' users
  // are on line.
  bool shared = !config.postgresql.empty();
  if ((!shared || link.alone()) && !core->store().presence_table().clear()) {
    fail("the on-line table could not be emptied");
    return 1;
  }
  if (shared) {
    if (!link.join(&error)) {
      fail(error);
      return 1;
    }
    server.join_hosts(&link);
  }
  // Standard output is the listeners' lines alone (scripts read them);
  // which store and host this is goes to the log, where `make run` finds it.
  core->log_line(store_line(config, args.place.data_dir, link.host_number()));
  std::unique_ptr<WebListener> web;
  if (config.web) {
    WebSettings w;
    w.bind = s.bind;
    w.port = args.web_port >= 0 ? args.web_port : config.web_port;
    w.files = resolve_setting_path(config.web_files, args.place.data_dir, core::shipped_dir());
    if (!config.web_certificate.empty())
      w.certificate = resolve_setting_path(config.web_certificate, args.place.data_dir, {});
    if (!config.web_key.empty())
      w.key = resolve_setting_path(config.web_key, args.place.data_dir, {});
    w.per_address = config.per_address;
    w.hosts = config.web_hosts;
    w.allow_plain_http = config.web_allow_plain_http;
    web = std::make_unique<WebListener>(
        io,
        [&server](std::shared_ptr<Link> terminal, const std::string& address) {
          server.attach(std::move(terminal), address);
        },
        w);
    if (!web->listen(&error)) {
      fail(error);
      return 1;
    }
  }
  // The sysop's commands reach a folder's own database through the server
  // (requests.h); a shared database takes them itself.
  std::unique_ptr<control::ControlListener> control;
  if (config.postgresql.empty()) {
    control = std::make_unique<control::ControlListener>(
        io,
        [&server](control::Request request, std::function<void(control::Reply)> answer) {
          serve_requests(server, request, std::move(answer));
        },
        [&core](std::string_view line) { core->log_line(line); });
    if (!control->listen(args.place.data_dir, &error)) {
      fail(error);
      return 1;
    }
  }
  std::unique_ptr<MetricsListener> metrics;
  if (config.metrics) {
    metrics = std::make_unique<MetricsListener>(io);
    if (!metrics->listen(config.metrics_bind, config.metrics_port, &error)) {
      fail(error);
      return 1;
    }
  }
  // Set before anything is printed: a caller may signal as soon as it reads.
  // SIGHUP reads the settings and messages again, on the loop.
  asio::signal_set hangups(io, SIGHUP);
  Reloader reloader(server, *core, place, config);
  std::function<void()> await_hangup = [&] {
    hangups.async_wait([&](error_code ec, int) {
      if (ec) return;
      reloader.reload();
      await_hangup();
    });
  };
  await_hangup();
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](error_code ec, int) {
    if (ec) return;
    if (web) web->stop();
    if (metrics) metrics->stop();
    hangups.cancel();
    if (control) control->stop();
    server.stop("The mall is closing now. Goodbye.");
  });
  // One line per listener, telnet's first, written at once so that a
  // reader sees them all together.
  std::string lines;
  auto listening = [&](const asio::ip::tcp::endpoint& at, const char* kind) {
    lines += "listening on " + endpoint_text(at) + " (" + kind + ")\n";
    core->log_line("serving " + std::string(kind) + " on " + endpoint_text(at));
  };
  if (s.port >= 0) listening(server.local_endpoint(), "telnet");
  if (s.ssh_port >= 0) listening(server.ssh_endpoint(), "ssh");
  if (web)
    listening(web->local_endpoint(), web->plain_beyond_loopback() ? "web, plain http" : "web");
  if (metrics) listening(metrics->local_endpoint(), "metrics");
  std::cout << lines << std::flush;
  if (s.ssh_port >= 0) {
    std::string fingerprint = host_key_fingerprint(s.ssh_host_key, &error);
    core->log_line(fingerprint.empty() ? error : "ssh host key " + fingerprint);
  }
  io.run();
  core->log_line("stopped");
  return 0;
}

void add_serve_command(CLI::App& app, int* exit_code, const host::ModuleEntry& module) {
  auto args = std::make_shared<ServeArgs>();
  CLI::App* cmd = app.add_subcommand("serve", "Serve the mall over telnet, SSH and the web");
  add_place(cmd, &args->place, module);
  cmd->add_option("--bind", args->bind, "Address to listen on (default from the settings)");
  cmd->add_option("--port", args->port, "Telnet port (0 picks a free one)")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--ssh-port", args->ssh_port, "SSH port (0 picks a free one)")
      ->check(CLI::Range(0, 65535));
  cmd->add_option("--web-port", args->web_port, "Port of the web terminal (0 picks a free one)")
      ->check(CLI::Range(0, 65535));
  cmd->callback([args, exit_code] { *exit_code = serve(*args); });
}

// ---- user ------------------------------------------------------------------

// Ids are kept composed (NFC), as every log-in looks them up.
std::string as_stored_id(std::string id) {
  return host::utf8::nfc(id);
}

struct UserArgs {
  Place place;
  std::string id;
  accounts::AccountData data;
  std::string sex;
  int screen_length = 24;
  std::vector<std::string> keys;
  bool password_stdin = false;
  std::string add_key, remove_key;
};

// Each command below asks the folder's mall (see requests.h): its serving
// host when there is one, else a host of its own.

int user_add(UserArgs& a) {
  Mall mall(a.place);
  control::Reply checked =
      mall.ask(control::Request{"user.check", {}}.set("id", a.id).set("new", "1"));
  if (checked.exit_code != 0) return print_reply(checked);
  std::string password;
  if (!new_password(a.password_stdin, &password)) return 1;
  // Made here: the password itself never leaves this process.
  std::optional<std::string> hash = accounts::Accounts::make_password_hash(password);
  std::fill(password.begin(), password.end(), '\0');
  if (!hash) return fail("the password could not be stored"), 1;
  control::Request r{"user.add", {}};
  r.set("id", a.id)
      .set("name", a.data.full_name)
      .set("company", a.data.company)
      .set("address", a.data.address)
      .set("city", a.data.city)
      .set("phone", a.data.phone)
      .set("sex", a.sex)
      .set("screen-length", std::to_string(a.screen_length));
  for (const std::string& key : a.keys) r.set("key", key);
  r.set("hash", *hash);
  return print_reply(mall.ask(r));
}

int user_passwd(UserArgs& a) {
  Mall mall(a.place);
  control::Reply checked = mall.ask(control::Request{"user.check", {}}.set("id", a.id));
  if (checked.exit_code != 0) return print_reply(checked);
  std::string password;
  if (!new_password(a.password_stdin, &password)) return 1;
  std::optional<std::string> hash = accounts::Accounts::make_password_hash(password);
  std::fill(password.begin(), password.end(), '\0');
  if (!hash) return fail("the password could not be stored"), 1;
  return print_reply(
      mall.ask(control::Request{"user.passwd", {}}.set("id", a.id).set("hash", *hash)));
}

int user_key(UserArgs& a) {
  control::Request r{"user.key", {}};
  r.set("id", a.id);
  if (!a.add_key.empty()) r.set("add", a.add_key);
  if (!a.remove_key.empty()) r.set("remove", a.remove_key);
  return print_reply(Mall(a.place).ask(r));
}

int user_delete(UserArgs& a) {
  return print_reply(Mall(a.place).ask(control::Request{"user.delete", {}}.set("id", a.id)));
}

int user_list(UserArgs& a) {
  return print_reply(Mall(a.place).ask(control::Request{"user.list", {}}));
}

// ---- user ssh-key ------------------------------------------------------------

struct SshKeyArgs {
  Place place;
  std::string id;
  std::string file;  // add: the .pub file
  std::string key;   // remove: its number in the list, or its fingerprint
};

int ssh_key_add(const SshKeyArgs& a) {
  Mall mall(a.place);
  control::Reply checked = mall.ask(control::Request{"user.check", {}}.set("id", a.id));
  if (checked.exit_code != 0) return print_reply(checked);
  // Read here: the file is named as this process sees it.
  std::ifstream in(a.file, std::ios::binary);
  if (!in) return fail(a.file + ": cannot read the key file"), 1;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  control::Request r{"user.ssh-key.add", {}};
  r.set("id", a.id).set("file", a.file).set("text", text.substr(0, 65536));
  return print_reply(mall.ask(r));
}

int ssh_key_remove(const SshKeyArgs& a) {
  return print_reply(Mall(a.place).ask(
      control::Request{"user.ssh-key.remove", {}}.set("id", a.id).set("key", a.key)));
}

int ssh_key_list(const SshKeyArgs& a) {
  return print_reply(Mall(a.place).ask(control::Request{"user.ssh-key.list", {}}.set("id", a.id)));
}

void add_ssh_key_command(CLI::App* user, int* exit_code, const host::ModuleEntry& module) {
  CLI::App* keys = user->add_subcommand("ssh-key", "SSH public keys a user logs in with");
  keys->require_subcommand(1);
  auto a = std::make_shared<SshKeyArgs>();
  CLI::App* add = keys->add_subcommand("add", "Add the public key in FILE (a .pub file)");
  add_place(add, &a->place, module);
  add->add_option("USERID", a->id, "User id")->transform(as_stored_id)->required();
  add->add_option("FILE", a->file, "Public key file")->required();
  add->callback([a, exit_code] { *exit_code = ssh_key_add(*a); });
  CLI::App* remove = keys->add_subcommand("remove", "Remove a key");
  add_place(remove, &a->place, module);
  remove->add_option("USERID", a->id, "User id")->transform(as_stored_id)->required();
  remove->add_option("KEY", a->key, "Its number in the list, or its SHA256 fingerprint")
      ->required();
  remove->callback([a, exit_code] { *exit_code = ssh_key_remove(*a); });
  CLI::App* list = keys->add_subcommand("list", "List a user's keys, numbered");
  add_place(list, &a->place, module);
  list->add_option("USERID", a->id, "User id")->transform(as_stored_id)->required();
  list->callback([a, exit_code] { *exit_code = ssh_key_list(*a); });
}

void add_user_command(CLI::App& app, int* exit_code, const host::ModuleEntry& module) {
  CLI::App* user = app.add_subcommand("user", "User accounts");
  user->require_subcommand(1);
  auto a = std::make_shared<UserArgs>();

  CLI::App* add = user->add_subcommand("add", "Add an account");
  add_place(add, &a->place, module);
  add->add_option("USERID", a->id, "User id (1 to 29 bytes of UTF-8, no blanks)")
      ->transform(as_stored_id)
      ->required();
  add->add_option("--name", a->data.full_name, "Full name")->required();
  add->add_option("--company", a->data.company, "Company");
  add->add_option("--address", a->data.address, "Street address");
  add->add_option("--city", a->data.city, "City, state and zip");
  add->add_option("--phone", a->data.phone, "Phone");
  add->add_option("--sex", a->sex, "M or F")->check(CLI::IsMember({"M", "F", "m", "f"}));
  add->add_option("--screen-length", a->screen_length, "Screen length")->check(CLI::Range(16, 255));
  add->add_option("--key", a->keys, "Access key to grant (repeatable)");
  add->add_flag("--password-stdin", a->password_stdin, "Read the password from standard input");
  add->callback([a, exit_code] { *exit_code = user_add(*a); });

  CLI::App* passwd = user->add_subcommand("passwd", "Set an account's password");
  add_place(passwd, &a->place, module);
  passwd->add_option("USERID", a->id, "User id")->transform(as_stored_id)->required();
  passwd->add_flag("--password-stdin", a->password_stdin, "Read the password from standard input");
  passwd->callback([a, exit_code] { *exit_code = user_passwd(*a); });

  CLI::App* key = user->add_subcommand("key", "Grant or remove an access key");
  add_place(key, &a->place, module);
  key->add_option("USERID", a->id, "User id")->transform(as_stored_id)->required();
  auto* add_opt = key->add_option("--add", a->add_key, "Key to grant");
  auto* remove_opt = key->add_option("--remove", a->remove_key, "Key to remove");
  add_opt->excludes(remove_opt);
  key->callback([a, exit_code] { *exit_code = user_key(*a); });

  CLI::App* del = user->add_subcommand("delete", "Delete an account");
  add_place(del, &a->place, module);
  del->add_option("USERID", a->id, "User id")->transform(as_stored_id)->required();
  del->callback([a, exit_code] { *exit_code = user_delete(*a); });

  add_ssh_key_command(user, exit_code, module);

  CLI::App* list = user->add_subcommand("list", "List the accounts");
  add_place(list, &a->place, module);
  list->callback([a, exit_code] { *exit_code = user_list(*a); });
}

// ---- mail ------------------------------------------------------------------

struct MailArgs {
  Place place;
  std::string id;
  int number = 0;
  bool mark_read = false;
};

int mail_list(const MailArgs& a) {
  return print_reply(Mall(a.place).ask(control::Request{"mail.list", {}}.set("id", a.id)));
}

int mail_show(const MailArgs& a) {
  control::Request r{"mail.show", {}};
  r.set("id", a.id)
      .set("number", std::to_string(a.number))
      .set("mark-read", a.mark_read ? "1" : "0");
  return print_reply(Mall(a.place).ask(r));
}

void add_mail_command(CLI::App& app, int* exit_code, const host::ModuleEntry& module) {
  CLI::App* mail = app.add_subcommand("mail", "A user's e-mail");
  mail->require_subcommand(1);
  auto a = std::make_shared<MailArgs>();
  CLI::App* list = mail->add_subcommand("list", "List a user's mail, numbered");
  add_place(list, &a->place, module);
  list->add_option("USERID", a->id, "User id")->transform(as_stored_id)->required();
  list->callback([a, exit_code] { *exit_code = mail_list(*a); });
  CLI::App* show = mail->add_subcommand("show", "Show one mail with its attachment");
  add_place(show, &a->place, module);
  show->add_option("USERID", a->id, "User id")->transform(as_stored_id)->required();
  show->add_option("NUMBER", a->number, "Number in the user's list")->required();
  show->add_flag("--mark-read", a->mark_read, "Mark the mail read (it is left as it was)");
  show->callback([a, exit_code] { *exit_code = mail_show(*a); });
}

// "ssh fingerprint": what callers should see at their first connection,
// the key made now if the server has not made it yet.
void add_ssh_command(CLI::App& app, int* exit_code, const host::ModuleEntry& module) {
  auto place = std::make_shared<Place>();
  CLI::App* ssh = app.add_subcommand("ssh", "The SSH listener's host key");
  ssh->require_subcommand(1);
  CLI::App* fp = ssh->add_subcommand("fingerprint", "Print the host key's SHA256 fingerprint");
  add_place(fp, place.get(), module);
  fp->callback([place, exit_code] {
    Config config;
    std::string error;
    if (!load_config(place->data_dir, place->config, &config, &error)) {
      fail(error);
      *exit_code = 1;
      return;
    }
    std::filesystem::path key = resolve_setting_path(config.ssh_host_key, place->data_dir, {});
    std::string fingerprint;
    if (SshListener::ensure_host_key(key, &error)) fingerprint = host_key_fingerprint(key, &error);
    if (fingerprint.empty()) {
      fail(error);
      *exit_code = 1;
      return;
    }
    std::cout << fingerprint << "\n";
    *exit_code = 0;
  });
}

void add_demo_command(CLI::App& app, int* exit_code, const host::ModuleEntry& module) {
  auto place = std::make_shared<Place>();
  CLI::App* demo = app.add_subcommand("demo", "Fill a new data folder with a demo mall");
  add_place(demo, place.get(), module);
  demo->callback([place, exit_code] { *exit_code = run_demo(*place, std::cout, std::cerr); });
}

}  // namespace

int run_command_line(int argc, char** argv, const host::ModuleEntry& module) {
  CLI::App app{"Quindora mall host"};
  app.require_subcommand(1);
  // Bad arguments give one line, not a page.
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return "quindora: " + std::string(e.what()) + " (see --help)\n";
  });
  int exit_code = 0;
  add_serve_command(app, &exit_code, module);
  add_user_command(app, &exit_code, module);
  add_mail_command(app, &exit_code, module);
  add_demo_command(app, &exit_code, module);
  add_ssh_command(app, &exit_code, module);
  add_messages_command(app, &exit_code, module.catalogue());
  add_check_command(app, &exit_code, module);
  add_sysop_commands(app, &exit_code, module);
  add_backup_commands(app, &exit_code);
  add_reload_command(app, &exit_code);
  add_host_command(app, &exit_code);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  } catch (const std::exception& e) {
    // Out of memory, a file system refusing: one line and a failure, not
    // an abort with a core dump.
    fail(e.what());
    return 1;
  }
  return exit_code;
}

}  // namespace quindora::server
