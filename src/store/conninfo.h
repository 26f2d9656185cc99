// libpq connection strings in messages. A connection string may hold a
// password, and libpq's own complaint about one it cannot parse quotes the
// words it stumbled on, so neither reaches a message as it is.
#pragma once

#include <string>

namespace quindora::store {

// Whether libpq can read `conninfo` (key=value pairs or a URI).
bool conninfo_parses(const std::string& conninfo);

// The connection string as a message may show it: as key=value pairs with
// every password replaced by "***", and nothing of it when it does not
// parse.
std::string redact_conninfo(const std::string& conninfo);

}  // namespace quindora::store
