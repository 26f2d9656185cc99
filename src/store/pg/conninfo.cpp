#include "store/conninfo.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace quindora::store {

namespace {

// libpq's parse of the string, freed with the holder; null when it does
// not parse (its reason is dropped: it may quote the string).
struct Options {
  explicit Options(const std::string& conninfo) {
    char* error = nullptr;
    list = PQconninfoParse(conninfo.c_str(), &error);
    if (error != nullptr) PQfreemem(error);
  }
  ~Options() {
    if (list != nullptr) PQconninfoFree(list);
  }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  PQconninfoOption* list = nullptr;
};

// A value as a key=value string takes it: quoted when it holds blanks or
// quotes.
std::string quoted(const std::string& value) {
  bool plain = !value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos;
  if (plain) return value;
  std::string shown = "'";
  for (char c : value) {
    if (c == '\'' || c == '\\') shown += '\\';
    shown += c;
  }
  return shown + "'";
}

}  // namespace

bool conninfo_parses(const std::string& conninfo) {
  return Options(conninfo).list != nullptr;
}

std::string redact_conninfo(const std::string& conninfo) {
  Options options(conninfo);
  if (options.list == nullptr) return "(a connection string that does not parse)";
  std::string out;
  for (const PQconninfoOption* o = options.list; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    std::string value = o->val;
    // password, and sslpassword for a client key
    if (std::string_view(o->keyword).find("password") != std::string_view::npos) value = "***";
    out += (out.empty() ? "" : " ") + std::string(o->keyword) + "=" + quoted(value);
  }
  return out;
}

std::string conninfo_place(const std::string& conninfo) {
  Options options(conninfo);
  if (options.list == nullptr) return "(a connection string that does not parse)";
  std::string out;
  for (std::string_view key : {"host", "hostaddr", "port", "dbname"}) {
    for (const PQconninfoOption* o = options.list; o->keyword != nullptr; ++o) {
      if (o->val == nullptr || key != o->keyword) continue;
      out += (out.empty() ? "" : " ") + std::string(key) + "=" + quoted(o->val);
    }
  }
  return out.empty() ? "(the defaults)" : out;
}

std::string bounded_conninfo(const std::string& conninfo, const WaitLimits& limits) {
  Options options(conninfo);
  if (options.list == nullptr) return conninfo;
  auto ms = [](int seconds) { return std::to_string(int64_t{seconds} * 1000); };
  std::string server = "-c lock_timeout=" + ms(limits.lock) +
                       " -c statement_timeout=" + ms(limits.statement) +
                       " -c idle_in_transaction_session_timeout=" + ms(limits.idle_transaction);
  std::string out;
  if (limits.network > 0) {
    // The server's side too: a client that vanished holds its session (and
    // its session locks) only until the keep-alives go unanswered.
    int idle = std::max(1, limits.network / 2);
    server += " -c tcp_keepalives_idle=" + std::to_string(idle) +
              " -c tcp_keepalives_interval=1 -c tcp_keepalives_count=" +
              std::to_string(std::max(1, limits.network - idle)) +
              " -c tcp_user_timeout=" + ms(limits.network);
    out = "keepalives=1 keepalives_idle=" + std::to_string(idle) +
          " keepalives_interval=1 keepalives_count=" +
          std::to_string(std::max(1, limits.network - idle)) +
          " tcp_user_timeout=" + ms(limits.network) +
          " connect_timeout=" + std::to_string(std::max(2, limits.network));
  }
  std::string own_options;
  for (const PQconninfoOption* o = options.list; o->keyword != nullptr; ++o) {
    if (o->val == nullptr) continue;
    std::string_view key = o->keyword;
    if (key == "options") {
      own_options = o->val;
      continue;
    }
    // Ours are defaults: libpq takes the last value of a key given twice.
    out += (out.empty() ? "" : " ") + std::string(key) + "=" + quoted(o->val);
  }
  std::string all = own_options.empty() ? server : server + " " + own_options;
  return out + " options=" + quoted(all);
}

}  // namespace quindora::store
