// The PostgreSQL store's tables, made inside a transaction the caller
// holds: the store's own start-up commits them at once, a copy into a new
// database only with everything else it writes.
#pragma once

#include <string>

#include "host/record_files.h"

namespace quindora::store {

class PgConnection;

// Takes the lock that hosts starting at once make the tables under; held
// until the transaction ends.
[[nodiscard]] bool lock_pg_schema(PgConnection& db);

// Takes that lock and makes, where missing, the table of record file
// definitions and the host's tables. False (and *error) when they cannot be.
[[nodiscard]] bool create_pg_host_tables(PgConnection& db, std::string* error);

// Makes the table of a record file not yet known, with its key columns and
// indexes, and records its definition. Needs the schema lock.
[[nodiscard]] bool create_pg_file_table(PgConnection& db, const host::FileDefinition& def);

}  // namespace quindora::store
