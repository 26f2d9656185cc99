/*
 * Turns TOML text into a Config and derives what the host needs from it. parse_config fills a
 * working copy through Reader, whose getters leave their target alone when the key or its whole
 * table is absent and which remembers one failure, so the getters run in a row and failed() is
 * asked once at the end. load_config does the file work around that: it writes a sample when no
 * path was given and nothing is there, reads the file, and adds the guide last. module_options and
 * resolve_setting_path work on the finished settings.
 */
#include "server/config.h"

#include <toml++/toml.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quindora::server {

namespace {

// Reads one table of the file, checking every key against what it allows.
class Reader {
 public:
  // Keeps a view of `source` and the bare `error` pointer, so both must outlive the reader.
  Reader(std::string_view source, std::string* error) : source_(source), error_(error) {}

  bool failed() const { return failed_; }

  // Fails for every key of `table` not in `known`.
  void only(const toml::table& table, std::string_view where,
            std::initializer_list<std::string_view> known) {
    for (const auto& [key, node] : table) {
      bool ok = false;
      // A misspelt `prot` under [server] matches none of the names and is reported as
      // "server.prot: unknown setting", at the position of its value.
      for (auto k : known) ok = ok || key.str() == k;
      if (!ok) fail(node, std::string(where) + std::string(key.str()), "unknown setting");
    }
  }

  const toml::table* section(const toml::table& root, std::string_view name) {
    const toml::node* node = root.get(name);
    if (node == nullptr) return nullptr;
    // For `server = 5` the failure is recorded and as_table() then gives null, so the caller goes
    // on as if the section were absent.
    if (!node->is_table()) fail(*node, name, "must be a table [" + std::string(name) + "]");
    return node->as_table();
  }

  void integer(const toml::table* table, std::string_view where, std::string_view key, int min,
               int max, int* out) {
    const toml::node* node = table ? table->get(key) : nullptr;
    if (node == nullptr) return;
    // value_exact does no conversion, so 24.0 or true is refused where a whole number is due; the
    // range check comes before the cast and keeps it from cutting a large value down.
    std::optional<int64_t> v = node->value_exact<int64_t>();
    if (!v || *v < min || *v > max) {
      fail(*node, std::string(where) + std::string(key),
           "must be a whole number from " + std::to_string(min) + " to " + std::to_string(max));
      return;
    }
    *out = static_cast<int>(*v);
  }

  void number(const toml::table* table, std::string_view where, std::string_view key, double min,
              double max, double* out) {
    const toml::node* node = table ? table->get(key) : nullptr;
    if (node == nullptr) return;
    // value<double> also takes an integer, so both 30 and 0.5 are good here.
    std::optional<double> v = node->value<double>();
    // TOML allows nan, for which both comparisons are false; testing for "not inside the range"
    // refuses it, where "below min or above max" would let it through.
    if (!node->is_number() || !v || !(*v >= min && *v <= max)) {
      fail(*node, std::string(where) + std::string(key),
           "must be a number from " + std::to_string(static_cast<int>(min)) + " to " +
               std::to_string(static_cast<int>(max)));
      return;
    }
    *out = *v;
  }

  void boolean(const toml::table* table, std::string_view where, std::string_view key, bool* out) {
    const toml::node* node = table ? table->get(key) : nullptr;
    if (node == nullptr) return;
    std::optional<bool> v = node->value_exact<bool>();
    if (!v) {
      fail(*node, std::string(where) + std::string(key), "must be true or false");
      return;
    }
    *out = *v;
  }

  // "start:rate:full", 1 <= start <= full <= 10000 and rate 0..100.
  void startups(const toml::table* table, std::string_view where, std::string_view key,
                Startups* out) {
    const toml::node* node = table ? table->get(key) : nullptr;
    if (node == nullptr) return;
    std::optional<std::string> v = node->value_exact<std::string>();
    Startups s;
    char rest = 0;
    // The last %c is there to catch leftovers: "200:30:400" fills three fields and passes,
    // "200:30:400x" fills four and "200:30" two, and both fail. The widths keep each number to at
    // most five characters, so it fits an int. Testing v first keeps sscanf from running on a
    // value that is not a text.
    bool ok = v &&
              std::sscanf(v->c_str(), "%5d:%3d:%5d%c", &s.start, &s.rate, &s.full, &rest) == 3 &&
              s.start >= 1 && s.start <= s.full && s.full <= 10000 && s.rate >= 0 && s.rate <= 100;
    if (!ok) {
      fail(*node, std::string(where) + std::string(key),
           "must be \"start:rate:full\", 1 <= start <= full <= 10000, rate 0 to 100");
      return;
    }
    *out = s;
  }

  void text(const toml::table* table, std::string_view where, std::string_view key,
            std::string* out, bool allow_empty = true) {
    const toml::node* node = table ? table->get(key) : nullptr;
    if (node == nullptr) return;
    std::optional<std::string> v = node->value_exact<std::string>();
    if (!v || (!allow_empty && v->empty())) {
      fail(*node, std::string(where) + std::string(key),
           allow_empty ? "must be a text in quotes" : "must be a text that is not empty");
      return;
    }
    *out = *v;
  }

  // A list of texts, each holding only the characters of a host name, an
  // address or a port.
  void host_list(const toml::table* table, std::string_view where, std::string_view key,
                 std::vector<std::string>* out) {
    const toml::node* node = table ? table->get(key) : nullptr;
    if (node == nullptr) return;
    const toml::array* list = node->as_array();
    const char* what = "must be a list of host names, such as [\"mall.example.com\"]";
    if (list == nullptr) return fail(*node, std::string(where) + std::string(key), what);
    // Names gather here and reach *out after the last one passes, so a bad entry leaves the old
    // list whole.
    std::vector<std::string> names;
    for (const toml::node& entry : *list) {
      std::optional<std::string> v = entry.value_exact<std::string>();
      bool ok = v && !v->empty() && v->size() <= 255;
      // When the entry is not a text this loops over nothing and `ok` is already false. The cast
      // matters because isalnum is undefined for a negative char, which a byte of UTF-8 can be.
      for (char c : v.value_or("")) {
        ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                    c == '_' || c == ':' || c == '[' || c == ']');
      }
      if (!ok) return fail(entry, std::string(where) + std::string(key), what);
      names.push_back(*v);
    }
    *out = names;
  }

  void fail(const toml::node& node, std::string_view key, std::string_view what) {
    if (failed_) return;  // the first problem is the one reported
    failed_ = true;
    const auto& at = node.source().begin;
    *error_ = std::string(source_) + ":" + std::to_string(at.line) + ":" +
              std::to_string(at.column) + ": " + std::string(key) + ": " + std::string(what);
  }

 private:
  std::string_view source_;
  std::string* error_;
  bool failed_ = false;
};

// Fills config->card_types from the list or records a failure through `r`; without the key the
// list stays as it was. Entries keep their order, which decides their option numbers in
// module_options.
void read_card_types(Reader& r, const toml::table& mall, Config* config) {
  const toml::node* node = mall.get("card_types");
  if (node == nullptr) return;
  const toml::array* list = node->as_array();
  if (list == nullptr || list->size() > Config::kMaxCardTypes) {
    r.fail(*node, "mall.card_types", "must be a list of at most six card types");
    return;
  }
  std::vector<CardType> types;
  for (const toml::node& entry : *list) {
    const toml::table* t = entry.as_table();
    if (t == nullptr) {
      r.fail(entry, "mall.card_types",
             "each card type is { name = ..., lengths = [...], prefix = ... }");
      return;
    }
    r.only(*t, "mall.card_types.", {"name", "lengths", "prefix"});
    CardType type;
    r.text(t, "mall.card_types.", "name", &type.name, false);
    // text() passes over an absent key in silence, so a missing name needs this check of its own;
    // a missing prefix just stays 0.
    if (t->get("name") == nullptr) r.fail(entry, "mall.card_types.name", "is missing");
    r.integer(t, "mall.card_types.", "prefix", 0, 32767, &type.prefix);
    const toml::node* lengths = t->get("lengths");
    const toml::array* pair = lengths ? lengths->as_array() : nullptr;
    if (pair == nullptr || pair->size() != 2) {
      // With no `lengths` there is no node to take a position from, so the error points at the
      // entry itself.
      r.fail(lengths ? *lengths : entry, "mall.card_types.lengths",
             "must be two numbers of digits, [first, second]");
      return;
    }
    // Lets one loop store both lengths: [13, 16] puts 13 in first_length and 16 in second_length.
    // Nothing here asks for the first to be the smaller.
    int* out[2] = {&type.first_length, &type.second_length};
    for (size_t i = 0; i < 2; ++i) {
      std::optional<int64_t> v = (*pair)[i].value_exact<int64_t>();
      if (!v || *v < 0 || *v > 19) {
        r.fail((*pair)[i], "mall.card_types.lengths", "each must be a number from 0 to 19");
        return;
      }
      *out[i] = static_cast<int>(*v);
    }
    types.push_back(type);
  }
  config->card_types = types;
}

}  // namespace

bool parse_config(std::string_view text, std::string_view source, Config* config,
                  std::string* error) {
  toml::table root;
  try {
    root = toml::parse(text, source);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    *error = std::string(source) + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
             ": " + std::string(e.description());
    return false;
  }
  // Keys absent from the text keep what *config held on entry, which is the defaults just when the
  // caller passes a fresh Config.
  Config c = *config;
  Reader r(source, error);
  r.only(root, "", {"server", "ssh", "web", "host", "mall", "store", "metrics"});

  const toml::table* server = r.section(root, "server");
  // only() needs a real table, hence the test; the getters below take null and do nothing, so a
  // missing section needs no branch of its own.
  if (server)
    r.only(*server, "server.",
           {"bind", "port", "telnet", "channels", "per_address", "idle_minutes", "login_minutes",
            "startups", "cards_over_telnet"});
  r.text(server, "server.", "bind", &c.bind, false);
  r.integer(server, "server.", "port", 0, 65535, &c.port);
  r.integer(server, "server.", "channels", 1, 10000, &c.channels);
  r.integer(server, "server.", "per_address", 1, 1024, &c.per_address);
  r.number(server, "server.", "idle_minutes", 0, 10080, &c.idle_minutes);
  r.number(server, "server.", "login_minutes", 0, 60, &c.login_minutes);
  r.startups(server, "server.", "startups", &c.startups);
  r.boolean(server, "server.", "telnet", &c.telnet);
  r.boolean(server, "server.", "cards_over_telnet", &c.cards_over_telnet);

  const toml::table* ssh = r.section(root, "ssh");
  if (ssh) r.only(*ssh, "ssh.", {"enabled", "port", "host_key"});
  r.boolean(ssh, "ssh.", "enabled", &c.ssh);
  r.integer(ssh, "ssh.", "port", 0, 65535, &c.ssh_port);
  r.text(ssh, "ssh.", "host_key", &c.ssh_host_key, false);

  const toml::table* metrics = r.section(root, "metrics");
  if (metrics) r.only(*metrics, "metrics.", {"enabled", "bind", "port"});
  r.boolean(metrics, "metrics.", "enabled", &c.metrics);
  r.text(metrics, "metrics.", "bind", &c.metrics_bind, false);
  r.integer(metrics, "metrics.", "port", 0, 65535, &c.metrics_port);
  const toml::table* web = r.section(root, "web");
  if (web)
    r.only(*web, "web.",
           {"enabled", "port", "files", "certificate", "key", "hosts", "allow_plain_http"});
  r.boolean(web, "web.", "enabled", &c.web);
  r.integer(web, "web.", "port", 0, 65535, &c.web_port);
  r.text(web, "web.", "files", &c.web_files, false);
  r.text(web, "web.", "certificate", &c.web_certificate);
  r.text(web, "web.", "key", &c.web_key);
  r.host_list(web, "web.", "hosts", &c.web_hosts);
  r.boolean(web, "web.", "allow_plain_http", &c.web_allow_plain_http);

  const toml::table* host = r.section(root, "host");
  if (host) r.only(*host, "host.", {"start_in_mall", "screen_length", "login_delay_seconds"});
  r.boolean(host, "host.", "start_in_mall", &c.start_in_mall);
  r.integer(host, "host.", "screen_length", 16, 255, &c.screen_length);
  r.integer(host, "host.", "login_delay_seconds", 0, 60, &c.login_delay_seconds);

  const toml::table* mall = r.section(root, "mall");
  if (mall) {
    r.only(*mall, "mall.",
           {"message_file", "attachment_key", "channel_option", "manager_key", "ask_tax_exemption",
            "card_types"});
    read_card_types(r, *mall, &c);
  }
  r.text(mall, "mall.", "message_file", &c.message_file, false);
  r.text(mall, "mall.", "attachment_key", &c.attachment_key, false);
  r.integer(mall, "mall.", "channel_option", -32767, 32767, &c.channel_option);
  r.text(mall, "mall.", "manager_key", &c.manager_key);
  r.boolean(mall, "mall.", "ask_tax_exemption", &c.ask_tax_exemption);

  const toml::table* store = r.section(root, "store");
  if (store) {
    r.only(*store, "store.",
           {"postgresql", "lock_timeout_seconds", "statement_timeout_seconds",
            "idle_transaction_timeout_seconds", "network_timeout_seconds"});
  }
  // SQLite is chosen by leaving this line out: an empty text is refused, though it is the default.
  r.text(store, "store.", "postgresql", &c.postgresql, false);
  r.integer(store, "store.", "lock_timeout_seconds", 0, 3600, &c.wait_limits.lock);
  r.integer(store, "store.", "statement_timeout_seconds", 0, 3600, &c.wait_limits.statement);
  r.integer(store, "store.", "idle_transaction_timeout_seconds", 0, 3600,
            &c.wait_limits.idle_transaction);
  r.integer(store, "store.", "network_timeout_seconds", 0, 3600, &c.wait_limits.network);

  // Until here *config is untouched, so a refused file changes nothing the caller holds.
  if (r.failed()) return false;
  *config = c;
  return true;
}

bool load_config(const std::filesystem::path& data_dir, const std::filesystem::path& path,
                 Config* config, std::string* error) {
  std::filesystem::path file = path.empty() ? data_dir / "quindora.toml" : path;
  std::error_code ec;
  // The sample is written just for the default place; an explicit path that is missing falls
  // through to the read below and fails there.
  if (path.empty() && !std::filesystem::exists(file, ec)) {
    std::filesystem::create_directories(data_dir, ec);
    std::ofstream out(file, std::ios::binary);
    out << sample_config();
    // Closing first flushes the buffer, so a full disk shows in the test of `out` that follows.
    out.close();
    if (!out) {
      *error = file.string() + ": cannot write the settings file";
      return false;
    }
  }
  std::ifstream in(file, std::ios::binary);
  // A folder opens like a file and reads as empty, which would leave every
  // default in force without a word.
  if (!in || std::filesystem::is_directory(file, ec)) {
    *error = file.string() + ": cannot read the settings file";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // On a first start this reads back the sample just written, so it meets the same checks as an
  // operator's file. The guide comes after, so refused settings leave no guide behind.
  if (!parse_config(text.str(), file.string(), config, error)) return false;
  // The main menu's guide is a text file of the data folder, so that the
  // operator may rewrite it; a missing one would leave G with nothing.
  std::filesystem::path guide = data_dir / "kovord.ins";
  if (!std::filesystem::exists(guide, ec)) {
    std::filesystem::create_directories(data_dir, ec);
    std::ofstream out(guide, std::ios::binary);
    out << shipped_instructions();
    out.close();
    if (!out) {
      *error = guide.string() + ": cannot write the guide to the mall";
      // *config already holds the new settings at this point, though the call reports failure.
      return false;
    }
  }
  return true;
}

std::map<int, std::string> module_options(const Config& config) {
  std::map<int, std::string> options;
  options[1] = std::to_string(config.channel_option);
  options[2] = config.manager_key;
  options[4] = config.ask_tax_exemption ? "YES" : "NO";
  // Each type takes four numbers: the first has 5 to 8, the second 9 to 12, a sixth 25 to 28. A
  // first type with lengths 13 and 16 and prefix 4 gives 6 = "13", 7 = "16", 8 = "4". Number 3 is
  // not set.
  int option = 5;
  for (const CardType& type : config.card_types) {
    options[option] = type.name;
    options[option + 1] = std::to_string(type.first_length);
    options[option + 2] = std::to_string(type.second_length);
    options[option + 3] = std::to_string(type.prefix);
    option += 4;
  }
  return options;
}

std::filesystem::path resolve_setting_path(const std::string& name,
                                           const std::filesystem::path& data_dir,
                                           const std::filesystem::path& shipped_dir) {
  std::filesystem::path p(name);
  if (p.is_absolute()) return p;
  std::filesystem::path in_data = data_dir / p;
  std::error_code ec;
  // The data folder wins when the file is there, so an operator's copy hides the shipped one. With
  // an empty shipped_dir the result is the data folder's path even for a missing file. A name
  // found in neither place gives the shipped path, so the caller must be ready for a file that
  // does not exist.
  if (shipped_dir.empty() || std::filesystem::exists(in_data, ec)) return in_data;
  return shipped_dir / p;
}

}  // namespace quindora::server
