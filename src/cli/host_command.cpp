#include "cli/host_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/config.h"
#include "server/reload.h"
#include "store/conninfo.h"

namespace quindora::server {

namespace {

// How far the new host's ports are from the source's unless given.
constexpr int kPortStep = 10;
// The largest file a settings file, a key or a message file may be here.
constexpr size_t kMaxFile = 4 << 20;

struct HostAddArgs {
  std::filesystem::path dir;
  std::filesystem::path from = "data";
  std::filesystem::path config;  // empty: FROM/quindora.toml
  // -1: the source's plus kPortStep
  int telnet_port = -1;
  int ssh_port = -1;
  int web_port = -1;
  int metrics_port = -1;
};

int fail(const std::string& what) {
  std::cerr << "quindora: " << what << "\n";
  return 1;
}

// A plain file's bytes, never through a link; nullopt (and *error) when it
// cannot be read or is too large.
std::optional<std::string> read_plain(const std::filesystem::path& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot read " + path.string() + ": " +
             (errno == ELOOP ? std::string("it is a symbolic link") : std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  std::string bytes;
  bool ok =
      ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kMaxFile;
  char buf[8192];
  ssize_t n = 0;
  while (ok && (n = ::read(fd, buf, sizeof buf)) > 0) {
    bytes.append(buf, static_cast<size_t>(n));
    ok = bytes.size() <= kMaxFile;
  }
  ::close(fd);
  if (!ok || n < 0) {
    *error = "cannot read " + path.string() + ": not a plain file of at most 4 MB";
    return std::nullopt;
  }
  return bytes;
}

// Writes a new owner-only file; never replaces one, never through a link.
bool write_new(const std::filesystem::path& path, const std::string& bytes, std::string* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot make " + path.string() + ": " + std::strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok) *error = "cannot write " + path.string();
  return ok;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

// The settings text with `key` of [section] set to `value`: the line that
// sets it replaced, or one added at the section's head (the section at the
// end when the file has none). Comments and every other line stay.
std::string set_setting(const std::string& text, const std::string& section, const std::string& key,
                        int value) {
  std::string line = key + " = " + std::to_string(value);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  auto trimmed = [](const std::string& s) {
    size_t a = s.find_first_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a);
  };
  std::string current;
  std::optional<size_t> head;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string t = trimmed(lines[i]);
    if (t.rfind("[", 0) == 0 && t.rfind("[[", 0) != 0) {
      current = t.substr(1, t.find(']') == std::string::npos ? 0 : t.find(']') - 1);
      if (current == section) head = i;
      continue;
    }
    if (current != section || t.rfind(key, 0) != 0) continue;
    std::string rest = trimmed(t.substr(key.size()));
    if (rest.rfind("=", 0) != 0) continue;
    lines[i] = line;
    return joined(lines);
  }
  if (head) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*head + 1), line);
  } else {
    lines.push_back("");
    lines.push_back("[" + section + "]");
    lines.push_back(line);
  }
  return joined(lines);
}

// The port given, or the source's moved by the step (0, any free one, stays).
bool choose_port(int given, int source, const char* flag, int* out, std::string* error) {
  if (given >= 0) {
    *out = given;
    return true;
  }
  *out = source == 0 ? 0 : source + kPortStep;
  if (*out > 65535) {
    *error = "the source's port " + std::to_string(source) + " has no room above it; give " + flag;
    return false;
  }
  return true;
}

int host_add(const HostAddArgs& a) {
  std::filesystem::path source_settings = a.config.empty() ? a.from / "quindora.toml" : a.config;
  std::string error;
  std::optional<std::string> text = read_plain(source_settings, &error);
  if (!text) return fail(error);
  Config source;
  if (!parse_config(*text, source_settings.string(), &source, &error)) return fail(error);
  if (source.postgresql.empty()) {
    return fail(a.from.string() +
                " serves from its own SQLite database, which a second host cannot share; copy "
                "the store to PostgreSQL first: quindora store copy --to CONNINFO --data " +
                a.from.string());
  }

  Config wanted = source;
  if (!choose_port(a.telnet_port, source.port, "--telnet-port", &wanted.port, &error) ||
      !choose_port(a.ssh_port, source.ssh_port, "--ssh-port", &wanted.ssh_port, &error) ||
      !choose_port(a.web_port, source.web_port, "--web-port", &wanted.web_port, &error) ||
      !choose_port(a.metrics_port, source.metrics_port, "--metrics-port", &wanted.metrics_port,
                   &error))
    return fail(error);
  std::string settings = *text;
  settings = set_setting(settings, "server", "port", wanted.port);
  settings = set_setting(settings, "ssh", "port", wanted.ssh_port);
  settings = set_setting(settings, "web", "port", wanted.web_port);
  settings = set_setting(settings, "metrics", "port", wanted.metrics_port);
  // What is written must read back as the source's settings but the ports.
  Config written;
  std::vector<std::string> restart, live;
  if (!parse_config(settings, "the new settings", &written, &error)) return fail(error);
  Reloader::differences(wanted, written, &restart, &live);
  if (!restart.empty() || !live.empty())
    return fail("the new settings would differ from " + source_settings.string() + " in " +
                (restart.empty() ? live : restart).front());

  std::error_code ec;
  if (std::filesystem::is_symlink(a.dir, ec)) return fail(a.dir.string() + " is a symbolic link");
  if (std::filesystem::exists(a.dir, ec)) {
    if (!std::filesystem::is_directory(a.dir, ec) || !std::filesystem::is_empty(a.dir, ec))
      return fail(a.dir.string() + " exists and is not an empty folder");
  } else if (::mkdir(a.dir.c_str(), 0700) != 0) {
    return fail("cannot make " + a.dir.string() + ": " + std::strerror(errno));
  }
  std::filesystem::permissions(a.dir, std::filesystem::perms::owner_all, ec);

  // The key the order forms are sealed with: every host reads them.
  std::string key_line;
  std::filesystem::path key_name = source.attachment_key;
  if (key_name.is_absolute()) {
    key_line = key_name.string() + " (named by both hosts' settings, not copied)";
  } else {
    std::optional<std::string> key = read_plain(a.from / key_name, &error);
    if (!key) return fail(error + " (start a host on " + a.from.string() + " once to make it)");
    if (key_name.has_parent_path())
      std::filesystem::create_directories(a.dir / key_name.parent_path(), ec);
    if (!write_new(a.dir / key_name, *key, &error)) return fail(error);
    key_line = (a.dir / key_name).string() + " (copied, owner-only)";
  }
  // The source's own message file, when it has one: the same texts at both.
  std::string messages_line = "the shipped one";
  std::filesystem::path messages = source.message_file;
  if (!messages.is_absolute() && !messages.has_parent_path() &&
      std::filesystem::is_regular_file(a.from / messages, ec)) {
    std::optional<std::string> bytes = read_plain(a.from / messages, &error);
    if (!bytes || !write_new(a.dir / messages, *bytes, &error)) return fail(error);
    messages_line = (a.dir / messages).string() + " (copied)";
  } else if (messages.is_absolute()) {
    messages_line = messages.string();
  }
  std::filesystem::path settings_path = a.dir / "quindora.toml";
  if (!write_new(settings_path, settings, &error)) return fail(error);

  auto port = [](bool on, int p) { return on ? std::to_string(p) : std::string("off"); };
  bool moved = a.telnet_port < 0 || a.ssh_port < 0 || a.web_port < 0 || a.metrics_port < 0;
  std::cout << "made " << a.dir.string() << " for another host on PostgreSQL "
            << store::conninfo_place(source.postgresql) << "\n"
            << "  settings: " << settings_path.string() << " (those of " << source_settings.string()
            << " but the ports)\n"
            << "  ports: telnet " << port(source.telnet, wanted.port) << ", ssh "
            << port(source.ssh, wanted.ssh_port) << ", web " << port(source.web, wanted.web_port)
            << ", metrics " << port(source.metrics, wanted.metrics_port);
  if (moved)
    std::cout << " (" << a.from.string() << "'s plus " << kPortStep
              << " where no --telnet-port, --ssh-port, --web-port or --metrics-port was given)";
  std::cout << "\n"
            << "  attachment key: " << key_line << "\n"
            << "  message file: " << messages_line << "\n";
  if (!source.web_certificate.empty() &&
      !std::filesystem::path(source.web_certificate).is_absolute())
    std::cout << "  not copied: the web certificate and key; put this host's own in "
              << a.dir.string() << "\n";
  if (store::redact_conninfo(source.postgresql).find("password=***") != std::string::npos)
    std::cout << "  note: the store line holds a password, now in both settings files "
                 "(owner-only); ~/.pgpass or PGPASSWORD keeps it out of them\n";
  std::cout << "  host number: taken when it joins the others (serve logs it)\n"
            << "serve it with: quindora serve --data " << a.dir.string() << "\n";
  return 0;
}

}  // namespace

void add_host_command(CLI::App& app, int* exit_code) {
  CLI::App* host = app.add_subcommand("host", "The hosts sharing a PostgreSQL database");
  host->require_subcommand(1);
  auto a = std::make_shared<HostAddArgs>();
  CLI::App* add = host->add_subcommand(
      "add", "Make the folder of another host on the database of --from's settings");
  add->add_option("DIR", a->dir, "The new host's data folder (new or empty)")->required();
  add->add_option("--from", a->from, "The data folder whose settings name the database")
      ->required();
  add->add_option("--config", a->config, "Its settings file (default FROM/quindora.toml)");
  add->add_option("--telnet-port", a->telnet_port, "Telnet port (default the source's plus 10)")
      ->check(CLI::Range(0, 65535));
  add->add_option("--ssh-port", a->ssh_port, "SSH port (default the source's plus 10)")
      ->check(CLI::Range(0, 65535));
  add->add_option("--web-port", a->web_port, "Web port (default the source's plus 10)")
      ->check(CLI::Range(0, 65535));
  add->add_option("--metrics-port", a->metrics_port, "Metrics port (default the source's plus 10)")
      ->check(CLI::Range(0, 65535));
  add->callback([a, exit_code] { *exit_code = host_add(*a); });
}

}  // namespace quindora::server
