#include "store/conninfo.h"

#include <libpq-fe.h>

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
    bool plain = !value.empty() && value.find_first_of(" \t\n\r\f\v'\\") == std::string::npos;
    std::string shown;
    for (char c : value) {
      if (c == '\'' || c == '\\') shown += '\\';
      shown += c;
    }
    out += (out.empty() ? "" : " ") + std::string(o->keyword) + "=" +
           (plain ? value : "'" + shown + "'");
  }
  return out;
}

}  // namespace quindora::store
