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

// Where the connection string points, for a line that names the store:
// only host, hostaddr, port and dbname, in that order, so that nothing of a
// password or a URI's user part shows; "(a connection string that does not
// parse)" when it does not.
std::string conninfo_place(const std::string& conninfo);

// How long a host lets the database keep it waiting, in seconds; 0 leaves
// that wait unbounded. A stalled or cut-off host then holds no lock past
// idle_transaction (the server ends its session), and a call waiting on
// one gives up after lock (and is run again).
struct WaitLimits {
  int lock = 2;
  int statement = 10;
  int idle_transaction = 5;
  // TCP keep-alives and user timeout on both ends, and the connect timeout.
  int network = 5;
  bool operator==(const WaitLimits&) const = default;
};

// `conninfo` as key=value pairs with the limits added as the session's
// defaults; what the string itself sets wins (its options follow ours).
// A string that does not parse comes back as it is.
std::string bounded_conninfo(const std::string& conninfo, const WaitLimits& limits);

}  // namespace quindora::store
