/*
 * Compares freshly loaded settings with those in force, hands the changes a running server can
 * take to it, and logs the rest as waiting for a start. One table drives the comparison while a
 * separate step copies the live values, so the two have to agree. The work runs at the core's
 * gate, and running_ carries the outcome of one reload into the next as the base to compare with.
 */
#include "server/reload.h"

#include <iterator>

#include "core/shipped_files.h"
#include "server/serve_settings.h"

namespace quindora::server {

namespace {

// The member pointer is a template argument, so each instance is a plain function of one shared
// type and the table can hold one per field, whatever that field's own type.
template <auto Field>
bool same(const Config& a, const Config& b) {
  return a.*Field == b.*Field;
}

// Every setting of the file, and whether a running server can take its
// change: the listeners, the channels (which size the core), the store, the
// keys and the module's options (read once by the module) cannot.
struct Setting {
  const char* name;
  // True puts a changed setting in the list logged as in force now; the value itself moves only
  // through take_live or, for the message file, in reload_now.
  bool live;
  bool (*same)(const Config&, const Config&);
};
constexpr Setting kSettings[] = {
    {"server.bind", false, same<&Config::bind>},
    {"server.port", false, same<&Config::port>},
    {"server.telnet", false, same<&Config::telnet>},
    {"server.channels", false, same<&Config::channels>},
    {"server.startups", false, same<&Config::startups>},
    {"server.per_address", true, same<&Config::per_address>},
    {"server.idle_minutes", true, same<&Config::idle_minutes>},
    {"server.login_minutes", true, same<&Config::login_minutes>},
    {"server.cards_over_telnet", true, same<&Config::cards_over_telnet>},
    {"ssh.enabled", false, same<&Config::ssh>},
    {"ssh.port", false, same<&Config::ssh_port>},
    {"ssh.host_key", false, same<&Config::ssh_host_key>},
    {"metrics.enabled", false, same<&Config::metrics>},
    {"metrics.bind", false, same<&Config::metrics_bind>},
    {"metrics.port", false, same<&Config::metrics_port>},
    {"web.enabled", false, same<&Config::web>},
    {"web.port", false, same<&Config::web_port>},
    {"web.files", false, same<&Config::web_files>},
    {"web.certificate", false, same<&Config::web_certificate>},
    {"web.key", false, same<&Config::web_key>},
    {"web.hosts", false, same<&Config::web_hosts>},
    {"web.allow_plain_http", false, same<&Config::web_allow_plain_http>},
    {"host.start_in_mall", true, same<&Config::start_in_mall>},
    {"host.screen_length", true, same<&Config::screen_length>},
    {"host.login_delay_seconds", true, same<&Config::login_delay_seconds>},
    {"mall.message_file", true, same<&Config::message_file>},
    {"mall.attachment_key", false, same<&Config::attachment_key>},
    {"mall.channel_option", false, same<&Config::channel_option>},
    {"mall.manager_key", false, same<&Config::manager_key>},
    {"mall.ask_tax_exemption", false, same<&Config::ask_tax_exemption>},
    {"mall.card_types", false, same<&Config::card_types>},
    {"store.postgresql", false, same<&Config::postgresql>},
    {"store.wait limits", false, same<&Config::wait_limits>},
};

// The settings of `from` a running server takes, into `into`.
void take_live(const Config& from, Config* into) {
  // Covers the fields marked live in kSettings except message_file, which reload_now takes only
  // once the core has accepted the file. A setting newly marked live needs a line here too, or the
  // log would call it in force while the old value stayed.
  into->per_address = from.per_address;
  into->idle_minutes = from.idle_minutes;
  into->login_minutes = from.login_minutes;
  into->cards_over_telnet = from.cards_over_telnet;
  into->start_in_mall = from.start_in_mall;
  into->screen_length = from.screen_length;
  into->login_delay_seconds = from.login_delay_seconds;
}

}  // namespace

Reloader::Reloader(Server& server, core::HostCore& core, Place place, Config running)
    : server_(server), core_(core), place_(std::move(place)), running_(std::move(running)) {}

void Reloader::differences(const Config& a, const Config& b, std::vector<std::string>* restart,
                           std::vector<std::string>* live) {
  for (const Setting& s : kSettings) {
    if (!s.same(a, b)) (s.live ? live : restart)->push_back(s.name);
  }
}

void Reloader::reload() {
  // The lambda holds a bare this, so the Reloader has to outlive a call still waiting at the gate.
  server_.at_gate([this] { reload_now(); });
}

void Reloader::reload_now() {
  Config fresh;
  std::string error;
  if (!load_config(place_.data_dir, place_.config, &fresh, &error)) {
    core_.log_line("reload: the settings are refused, nothing changed: " + error);
    return;
  }
  std::vector<std::string> restart, live;
  // Has to come before running_ is updated below, or the live changes would compare equal and go
  // unreported.
  differences(running_, fresh, &restart, &live);

  // The message file is read again even when its setting is the same: its
  // texts are what a sysop edits.
  std::filesystem::path messages =
      resolve_setting_path(fresh.message_file, place_.data_dir, core::shipped_dir());
  std::vector<std::string> problems;
  if (core_.reload_messages(messages, &problems)) {
    running_.message_file = fresh.message_file;
    core_.log_line("reload: message file " + messages.string() + " read again");
  } else {
    // Three problems log the first and "(and 2 more problems)"; an empty list logs "unreadable".
    std::string first = problems.empty() ? std::string("unreadable") : problems.front();
    std::string more = problems.size() > 1
                           ? " (and " + std::to_string(problems.size() - 1) + " more problems)"
                           : "";
    core_.log_line("reload: message file refused, the old texts stay: " + first + more);
    // running_ keeps the old name, so this change must not be logged as in force; the next reload
    // finds the difference again.
    std::erase(live, std::string("mall.message_file"));
  }

  // Settings that need a restart keep their old values in running_, so later reloads name them
  // again until the file is set back or the server restarts.
  take_live(fresh, &running_);
  server_.change_settings(server_settings(running_, place_.data_dir), shell_settings(running_));
  for (const std::string& name : live) core_.log_line("reload: " + name + " changed, in force now");
  for (const std::string& name : restart)
    core_.log_line("reload: " + name + " changed; it takes effect at the next start");
  core_.log_line("reload done: " + std::to_string(live.size()) + " changed now, " +
                 std::to_string(restart.size()) + " need a restart");
}

}  // namespace quindora::server
