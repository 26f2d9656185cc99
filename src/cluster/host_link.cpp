#include "cluster/host_link.h"

#include <cstdlib>
#include <vector>

namespace quindora::server {

namespace {

// Every advisory lock the hosts take has the first key 1364544068; the
// second is 0 for the lease and a host's number for its own lock.
constexpr const char* kChannel = "quindora_notices";
// NOTIFY's payload must stay under 8000 bytes.
constexpr size_t kMaxPayload = 7990;

// Whether a row's host still holds its own lock, i.e. is live.
constexpr const char* kHostLive =
    "EXISTS (SELECT 1 FROM pg_locks l WHERE l.locktype = 'advisory' AND l.granted"
    " AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())"
    " AND l.classid = 1364544068 AND l.objsubid = 2 AND l.objid = ";

std::string key_of(std::string_view user_id) {
  std::string key(user_id);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

// Payloads are hex: a notice may hold bytes the database's encoding refuses.
std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

bool from_hex(std::string_view hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

}  // namespace

HostLink::~HostLink() {
  // The database frees a closed session's locks only once it has seen the
  // session go, after this process may have ended: a command run next
  // would take the lone claim for a live host's lease.
  if (claimed_ && connected()) release_claim();
}

store::SqlRows HostLink::run(const char* sql, std::initializer_list<std::string> params) {
  if (db_ == nullptr) return {};
  finish_publish(true);
  store::SqlRows rows = db_->run(sql, params);
  collect();
  return rows;
}

bool HostLink::ok(const char* sql, std::initializer_list<std::string> params) {
  return run(sql, params).ok();
}

void HostLink::collect() {
  size_t before = pending_.size();
  std::string payload;
  bool own = false;
  while (db_->next_notification(&payload, &own)) {
    size_t space = payload.find(' ');
    Notice notice;
    if (!own && payload.starts_with("* ") &&
        from_hex(std::string_view(payload).substr(2), &notice.text)) {
      notice.everyone = true;
      pending_.push_back(std::move(notice));
      continue;
    }
    if (own || space == std::string::npos ||
        !from_hex(std::string_view(payload).substr(0, space), &notice.user_id) ||
        !from_hex(std::string_view(payload).substr(space + 1), &notice.text)) {
      continue;
    }
    pending_.push_back(std::move(notice));
  }
  if (pending_.size() > before && wake_) wake_();
}

bool HostLink::connect(const std::string& conninfo, std::string* error) {
  conninfo_ = conninfo;
  std::string why;
  db_ = store::SqlSession::open(conninfo, &why);
  if (db_ == nullptr) {
    *error = "cannot connect to the database: " + why;
    return false;
  }
  // Hosts starting together must not race to create the same tables.
  bool made = ok("SET application_name = 'quindora link'") && ok("BEGIN") &&
              ok("SELECT pg_advisory_xact_lock(1364544068, -1)") &&
              ok("CREATE TABLE IF NOT EXISTS link_hosts (number serial PRIMARY KEY)") &&
              ok("CREATE TABLE IF NOT EXISTS link_users (user_key text PRIMARY KEY,"
                 " host integer NOT NULL, user_id text NOT NULL, channel integer NOT NULL,"
                 " address text NOT NULL, since bigint NOT NULL)") &&
              // Rewritten at every call that changes a session, and worthless
              // after a crash of the database: kept out of its log. `session`
              // holds only the stretch of the record the module shares.
              ok("CREATE UNLOGGED TABLE IF NOT EXISTS link_sessions (host integer NOT NULL,"
                 " channel integer NOT NULL, user_id text NOT NULL, in_module boolean NOT NULL,"
                 " in_editor boolean NOT NULL, session bytea NOT NULL,"
                 " PRIMARY KEY (host, channel))") &&
              ok("COMMIT");
  if (!made) {
    *error = std::string("cannot create the hosts' tables: ") + db_->error();
    ok("ROLLBACK");
    return false;
  }
  return true;
}

bool HostLink::claim_alone() {
  store::SqlRows res = run("SELECT pg_try_advisory_lock(1364544068, 0)", {});
  claimed_ = res.rows() == 1 && res.text(0, 0)[0] == 't';
  return claimed_;
}

void HostLink::release_claim() {
  if (claimed_) ok("SELECT pg_advisory_unlock(1364544068, 0)");
  claimed_ = false;
}

bool HostLink::join(std::string* error) {
  // The lease waits for a host that is starting, however long that takes:
  // the session's wait limits are for calls.
  if (!ok("SET lock_timeout = 0") || !ok("SET statement_timeout = 0") ||
      !ok("SELECT pg_advisory_lock_shared(1364544068, 0)")) {
    *error = std::string("cannot take the hosts' lease: ") + db_->error();
    return false;
  }
  store::SqlRows res = run("INSERT INTO link_hosts DEFAULT VALUES RETURNING number", {});
  if (res.rows() != 1) {
    *error = std::string("cannot register the host: ") + db_->error();
    return false;
  }
  number_ = std::atoi(res.text(0, 0));
  std::string n = std::to_string(number_);
  // Rows of hosts that ended without saying so go now.
  std::string sweep_users =
      std::string("DELETE FROM link_users u WHERE NOT ") + kHostLive + "u.host)";
  std::string sweep_sessions =
      std::string("DELETE FROM link_sessions s WHERE NOT ") + kHostLive + "s.host)";
  std::string sweep_hosts =
      std::string("DELETE FROM link_hosts h WHERE h.number <> $1 AND NOT ") + kHostLive +
      "h.number) AND NOT EXISTS (SELECT 1 FROM link_users u WHERE u.host = h.number)";
  // A host that starts alone has finished every dead host's work; beside
  // live ones, the rows of a dead host's users stay until a live host has
  // finished what those users left (hosts_gone()).
  if (!ok("SELECT pg_advisory_lock(1364544068, $1::int)", {n}) ||
      (claimed_ && !ok(sweep_users.c_str())) || !ok(sweep_sessions.c_str()) ||
      !ok(sweep_hosts.c_str(), {n}) || !db_->listen(kChannel) || !ok("RESET lock_timeout") ||
      !ok("RESET statement_timeout")) {
    *error = std::string("cannot join the hosts: ") + db_->error();
    return false;
  }
  release_claim();
  return true;
}

bool HostLink::rejoin(std::string* error) {
  if (number_ == 0 || connected()) return connected();
  std::string why;
  std::unique_ptr<store::SqlSession> fresh = store::SqlSession::open(conninfo_, &why, true);
  if (fresh == nullptr) {
    *error = "cannot connect to the database: " + why;
    return false;
  }
  db_ = std::move(fresh);
  publishing_ = false;
  resend_in_flight();
  std::string n = std::to_string(number_);
  auto yes = [this](const char* sql, std::initializer_list<std::string> params) {
    store::SqlRows res = run(sql, params);
    return res.rows() == 1 && res.text(0, 0)[0] == 't';
  };
  // The old session may live on at the server, cut off from this side;
  // its lock on the number, in this database, tells it apart from any other.
  (void)ok(
      "SELECT pg_terminate_backend(l.pid, 5000) FROM pg_locks l WHERE"
      " l.locktype = 'advisory' AND l.granted AND l.classid = 1364544068"
      " AND l.objsubid = 2 AND l.objid = $1::int AND l.pid <> pg_backend_pid()"
      // pg_locks shows every database of the server: only this mall's.
      " AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database())"
      // A live host finishing this one's work holds a number of its own too.
      " AND NOT EXISTS (SELECT 1 FROM pg_locks o WHERE o.pid = l.pid"
      " AND o.locktype = 'advisory' AND o.classid = 1364544068 AND o.objsubid = 2"
      " AND o.objid NOT IN (0, $1::int))",
      {n});
  if (!ok("SET application_name = 'quindora link'") ||
      !yes("SELECT pg_try_advisory_lock_shared(1364544068, 0)", {})) {
    *error = "the hosts' lease is held by a host that is starting";
    db_.reset();
    return false;
  }
  if (!yes("SELECT pg_try_advisory_lock(1364544068, $1::int)", {n}) ||
      !ok("INSERT INTO link_hosts (number) VALUES ($1::int) ON CONFLICT DO NOTHING", {n}) ||
      !db_->listen(kChannel)) {
    *error = std::string("cannot join the hosts again: ") + db_->error();
    db_.reset();
    return false;
  }
  // What the others were shown may be gone (the database restarted, or a
  // host swept the rows it took for a dead host's): all of it again.
  for (auto& [channel, session] : shown_) unsent_.try_emplace(channel, std::move(session));
  shown_.clear();
  std::map<std::string, OnLine> users;
  users.swap(users_here_);
  for (const auto& [key, user] : users) (void)claim_user(user);
  (void)send_sessions();
  return true;
}

bool HostLink::any_host_live(const std::string& conninfo) {
  HostLink probe;
  std::string why;
  probe.db_ = store::SqlSession::open(conninfo, &why);
  if (probe.db_ == nullptr) return false;
  // Free for the taking only when no host holds the lease in any mode.
  if (!probe.claim_alone()) return true;
  probe.release_claim();
  return false;
}

HostLink::Claim HostLink::claim_user(const OnLine& user, int* gone_host) {
  if (gone_host != nullptr) *gone_host = 0;
  if (number_ == 0) return Claim::kFailed;
  // The unique key decides between hosts claiming at once: the later one
  // waits for the first to commit, then finds its row live and takes nothing.
  // The row's host before, read in the same statement, tells a dead host's.
  std::string sql = std::string(
                        "WITH before AS (SELECT host FROM link_users WHERE user_key = $1)"
                        " INSERT INTO link_users (user_key, host, user_id, channel, address, since)"
                        " VALUES ($1, $2::int, $3, $4::int, $5, $6::bigint)"
                        " ON CONFLICT (user_key) DO UPDATE SET host = EXCLUDED.host,"
                        " user_id = EXCLUDED.user_id, channel = EXCLUDED.channel,"
                        " address = EXCLUDED.address, since = EXCLUDED.since"
                        " WHERE link_users.host = EXCLUDED.host OR NOT ") +
                    kHostLive + "link_users.host) RETURNING host, (SELECT host FROM before)";
  store::SqlRows res =
      run(sql.c_str(), {key_of(user.user_id), std::to_string(number_), user.user_id,
                        std::to_string(user.channel), user.address, std::to_string(user.since)});
  if (!res.ok()) return Claim::kFailed;
  if (res.rows() != 1) return Claim::kOnLineElsewhere;
  if (int was = std::atoi(res.text(0, 1)); gone_host != nullptr && was != number_) *gone_host = was;
  users_here_[key_of(user.user_id)] = user;
  return Claim::kTaken;
}

bool HostLink::logged_off(std::string_view user_id) {
  if (number_ == 0) return false;
  users_here_.erase(key_of(user_id));
  return ok("DELETE FROM link_users WHERE user_key = $1 AND host = $2::int",
            {key_of(user_id), std::to_string(number_)});
}

bool HostLink::on_line_elsewhere(std::string_view user_id) {
  std::string sql = std::string("SELECT 1 FROM link_users u WHERE u.user_key = $1") +
                    " AND u.host <> $2::int AND " + kHostLive + "u.host)";
  return run(sql.c_str(), {key_of(user_id), std::to_string(number_)}).rows() > 0;
}

std::vector<HostLink::OnLine> HostLink::on_line() {
  std::vector<OnLine> out;
  std::string sql =
      std::string("SELECT user_id, channel, address, since, host FROM link_users u WHERE ") +
      kHostLive + "u.host) ORDER BY host, channel";
  store::SqlRows res = run(sql.c_str(), {});
  for (int i = 0; i < res.rows(); ++i) {
    OnLine row;
    row.user_id = res.text(i, 0);
    row.channel = std::atoi(res.text(i, 1));
    row.address = res.text(i, 2);
    row.since = std::strtoll(res.text(i, 3), nullptr, 10);
    row.host = std::atoi(res.text(i, 4));
    out.push_back(std::move(row));
  }
  return out;
}

bool HostLink::is_on_line(std::string_view user_id) {
  std::string sql =
      std::string("SELECT 1 FROM link_users u WHERE u.user_key = $1 AND ") + kHostLive + "u.host)";
  return run(sql.c_str(), {key_of(user_id)}).rows() > 0;
}

bool HostLink::broadcast(std::string_view text) {
  std::string payload = "* " + to_hex(text);
  if (payload.size() > kMaxPayload) return false;
  return ok("SELECT pg_notify($1, $2)", {kChannel, payload});
}

bool HostLink::publish_sessions(const std::vector<Session>& changed) {
  if (number_ == 0) return false;
  for (const Session& s : changed) unsent_[s.channel] = s;
  // They go once the link is back (rejoin()).
  if (!connected()) return true;
  bool sent = send_sessions();
  bool failed = publish_failed_;
  publish_failed_ = false;
  return sent && !failed;
}

bool HostLink::flush_sessions() {
  while ((publishing_ || !unsent_.empty()) && !publish_failed_) {
    finish_publish(true);
    if (publish_failed_ || !send_sessions()) break;
  }
  bool failed = publish_failed_;
  publish_failed_ = false;
  return !failed && unsent_.empty();
}

bool HostLink::send_sessions() {
  if (publishing_ || unsent_.empty() || db_ == nullptr) return true;
  // One statement for them all, the arrays as text: channels, flags and
  // hex (user ids may hold what an array literal would have to quote). A
  // session the database holds goes as the stretch from its first changed
  // byte to its last.
  struct List {
    std::string text = "{";
    bool empty = true;
    // Quoted, so that an empty stretch is an element too.
    void add(std::string_view item) {
      if (!empty) text += ',';
      empty = false;
      text += '"';
      text += item;
      text += '"';
    }
  };
  List channels, users, modules, editors, bytes, gone, at_channels, offsets, stretches, at_modules,
      at_editors;
  in_flight_.clear();
  for (auto& [channel, s] : unsent_) {
    in_flight_.push_back(channel);
    auto shown = shown_.find(channel);
    if (!s.in_module && !s.in_editor) {
      gone.add(std::to_string(channel));
      if (shown != shown_.end()) shown_.erase(shown);
      continue;
    }
    if (shown != shown_.end() && shown->second.bytes.size() == s.bytes.size() &&
        shown->second.user_id == s.user_id) {
      const std::string& was = shown->second.bytes;
      size_t first = 0, last = s.bytes.size();
      while (first < last && was[first] == s.bytes[first]) ++first;
      while (last > first && was[last - 1] == s.bytes[last - 1]) --last;
      at_channels.add(std::to_string(channel));
      offsets.add(std::to_string(first));
      stretches.add(to_hex(std::string_view(s.bytes).substr(first, last - first)));
      at_modules.add(s.in_module ? "t" : "f");
      at_editors.add(s.in_editor ? "t" : "f");
    } else {
      channels.add(std::to_string(channel));
      users.add(to_hex(s.user_id));
      modules.add(s.in_module ? "t" : "f");
      editors.add(s.in_editor ? "t" : "f");
      bytes.add(to_hex(s.bytes));
    }
    shown_[channel] = std::move(s);
  }
  unsent_.clear();
  std::string number = std::to_string(number_);
  std::vector<std::string> texts = {number};
  for (List* list : {&channels, &users, &modules, &editors, &bytes, &gone, &at_channels, &offsets,
                     &stretches, &at_modules, &at_editors}) {
    texts.push_back(list->text + '}');
  }
  publishing_ = db_->send(
      "WITH gone AS (DELETE FROM link_sessions WHERE host = $1::int"
      " AND channel = ANY($7::int[])),"
      " patched AS (UPDATE link_sessions s SET in_module = p.m, in_editor = p.e,"
      " session = overlay(s.session PLACING decode(p.b, 'hex') FROM p.o + 1)"
      " FROM unnest($8::int[], $9::int[], $10::text[], $11::bool[], $12::bool[])"
      " AS p(c, o, b, m, e) WHERE s.host = $1::int AND s.channel = p.c)"
      " INSERT INTO link_sessions (host, channel, user_id, in_module, in_editor, session)"
      " SELECT $1::int, c, convert_from(decode(u, 'hex'), 'UTF8'), m, e, decode(b, 'hex')"
      " FROM unnest($2::int[], $3::text[], $4::bool[], $5::bool[], $6::text[])"
      " AS t(c, u, m, e, b)"
      " ON CONFLICT (host, channel) DO UPDATE SET user_id = EXCLUDED.user_id,"
      " in_module = EXCLUDED.in_module, in_editor = EXCLUDED.in_editor,"
      " session = EXCLUDED.session",
      texts);
  if (!publishing_) resend_in_flight();
  return publishing_;
}

void HostLink::resend_in_flight() {
  for (int channel : in_flight_) {
    // Whole next time (or gone again), unless something newer is waiting.
    auto shown = shown_.find(channel);
    if (shown == shown_.end()) {
      Session gone;
      gone.channel = channel;
      unsent_.try_emplace(channel, std::move(gone));
      continue;
    }
    unsent_.try_emplace(channel, std::move(shown->second));
    shown_.erase(shown);
  }
  in_flight_.clear();
}

void HostLink::finish_publish(bool wait) {
  while (publishing_) {
    if (!wait && !db_->answer_ready()) {
      if (!db_->connected()) {
        publishing_ = false;
        publish_failed_ = true;
        resend_in_flight();
      }
      return;
    }
    if (wait) (void)db_->await_answer();
    store::SqlSession::Answer answer = db_->take_answer();
    if (answer == store::SqlSession::Answer::kNone) {
      publishing_ = false;
      break;
    }
    if (answer == store::SqlSession::Answer::kFailed) {
      publish_failed_ = true;
      resend_in_flight();
    }
  }
  collect();
}

std::vector<HostLink::Session> HostLink::sessions_elsewhere() {
  std::vector<Session> out;
  std::string sql = std::string(
                        "SELECT channel, user_id, in_module, in_editor, encode(session, 'hex')"
                        " FROM link_sessions s WHERE s.host <> $1::int AND ") +
                    kHostLive + "s.host) ORDER BY host, channel";
  store::SqlRows res = run(sql.c_str(), {std::to_string(number_)});
  for (int i = 0; i < res.rows(); ++i) {
    Session row;
    row.channel = std::atoi(res.text(i, 0));
    row.user_id = res.text(i, 1);
    row.in_module = res.text(i, 2)[0] == 't';
    row.in_editor = res.text(i, 3)[0] == 't';
    if (!from_hex(res.text(i, 4), &row.bytes)) continue;
    out.push_back(std::move(row));
  }
  return out;
}

bool HostLink::send_notice(std::string_view user_id, std::string_view text) {
  std::string payload = to_hex(user_id) + " " + to_hex(text);
  if (payload.size() > kMaxPayload) return false;
  return ok("SELECT pg_notify($1, $2)", {kChannel, payload});
}

std::vector<int> HostLink::hosts_gone() {
  std::vector<int> out;
  if (number_ == 0) return out;
  std::string sql = std::string(
                        "SELECT DISTINCT host FROM link_users u WHERE u.host <> $1::int"
                        " AND NOT ") +
                    kHostLive + "u.host) ORDER BY host";
  store::SqlRows res = run(sql.c_str(), {std::to_string(number_)});
  for (int i = 0; i < res.rows(); ++i) out.push_back(std::atoi(res.text(i, 0)));
  return out;
}

bool HostLink::take_over(int number, std::vector<std::string>* users) {
  users->clear();
  if (number_ == 0 || number == number_) return false;
  std::string n = std::to_string(number);
  store::SqlRows got = run("SELECT pg_try_advisory_lock(1364544068, $1::int)", {n});
  if (got.rows() != 1 || got.text(0, 0)[0] != 't') return false;
  // Locked, the rows wait for a host taking one over in this moment; what
  // it took is not listed.
  store::SqlRows res = run("SELECT user_id FROM link_users WHERE host = $1::int FOR UPDATE", {n});
  if (!res.ok()) {
    let_go(number);
    return false;
  }
  for (int i = 0; i < res.rows(); ++i) users->push_back(res.text(i, 0));
  return true;
}

bool HostLink::finished_gone(int number) {
  std::string n = std::to_string(number);
  bool done = ok("BEGIN") && ok("DELETE FROM link_users WHERE host = $1::int", {n}) &&
              ok("DELETE FROM link_sessions WHERE host = $1::int", {n}) &&
              ok("DELETE FROM link_hosts WHERE number = $1::int", {n}) && ok("COMMIT");
  if (!done) ok("ROLLBACK");
  let_go(number);
  return done;
}

void HostLink::let_go(int number) {
  (void)ok("SELECT pg_advisory_unlock(1364544068, $1::int)", {std::to_string(number)});
}

int HostLink::socket() const {
  return db_ != nullptr ? db_->socket() : -1;
}

bool HostLink::take_notices(
    const std::function<void(std::string_view user_id, std::string_view text)>& take,
    const std::function<void(std::string_view text)>& everyone) {
  if (db_ == nullptr) return false;
  bool alive = db_->read_input();
  std::function<void()> wake = std::move(wake_);
  // The sessions' statement may have been answered: the next goes.
  finish_publish(false);
  if (!send_sessions()) publish_failed_ = true;
  collect();  // no wake-up: the notices are taken here
  wake_ = std::move(wake);
  std::vector<Notice> notices = std::move(pending_);
  pending_.clear();
  for (const Notice& n : notices) {
    if (!n.everyone) {
      take(n.user_id, n.text);
    } else if (everyone) {
      everyone(n.text);
    }
  }
  return alive && db_->connected();
}

}  // namespace quindora::server
