/*
 * Loads the page's files and an optional TLS context into a shared State, listens, and hands every
 * admitted socket to a page session over TLS or plain TCP. listen() fills State before it starts
 * the accept loop, so sessions find files, names and TLS ready; they share ownership of State,
 * which can therefore outlive the listener. Configured names, Host headers and Origins are all
 * brought to one "name:port" form before they are compared. stop() sets a flag in State that the
 * accept loop, serve() and pending terminal upgrades check.
 */
#include "net/web_listener.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "net/acceptor.h"
#include "net/web_parts.h"

namespace quindora::server {

using asio::ip::tcp;
using web::kPageFiles;
using web::PageFile;

namespace {

// ECDHE with AES-GCM or ChaCha20-Poly1305, for ECDSA and RSA certificates.
constexpr const char* kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

std::string lower(std::string_view text) {
  std::string out(text);
  // The cast matters: std::tolower is undefined for a negative char, which bytes above 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// `text` ("name", "name:port", "[v6]", "[v6]:port", or a bare IPv6
// address) as "name:port" in lower case, with `port` where it names none;
// empty when it is none of those.
std::string authority(std::string_view text, int port) {
  // With port 8080, "LocalHost" becomes "localhost:8080", "::1" becomes "[::1]:8080", and
  // "[::1]:90" keeps its own port.
  std::string t = lower(text);
  std::string name;
  std::string_view port_text;
  bool has_port = false;
  if (!t.empty() && t[0] == '[') {
    size_t close = t.find(']');
    if (close == std::string::npos || close == 1) return {};
    name = t.substr(0, close + 1);
    std::string_view rest = std::string_view(t).substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return {};
    has_port = !rest.empty();
    if (has_port) port_text = rest.substr(1);
  } else if (std::count(t.begin(), t.end(), ':') > 1) {
    // An unbracketed address cannot name a port: "::1:80" is taken whole as an address.
    name = "[" + t + "]";
  } else {
    size_t colon = t.find(':');
    name = t.substr(0, colon);
    has_port = colon != std::string::npos;
    if (has_port) port_text = std::string_view(t).substr(colon + 1);
  }
  std::string_view inner = name;
  if (!inner.empty() && inner[0] == '[') inner = inner.substr(1, inner.size() - 2);
  // Catches stray brackets inside the name, such as "a[b", as well as an empty name like ":80".
  if (inner.empty() || inner.find_first_of("[]") != std::string_view::npos) return {};
  if (has_port) {
    // Overwrites the default port. The whole text must be digits, so "80x" and a bare trailing
    // colon are refused; from_chars accepts a minus sign, hence the check below zero.
    auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || end != port_text.data() + port_text.size() || port_text.empty() ||
        port < 0 || port > 65535)
      return {};
  }
  // Printing the parsed number makes "host:0080" and "host:80" equal.
  return name + ":" + std::to_string(port);
}

bool read_file(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
  // An empty file counts as read; only a stream that fails to open or goes bad is an error.
  return !in.bad();
}

}  // namespace

WebListener::WebListener(asio::io_context& io, Accepted accepted, WebSettings settings)
    : io_(io), settings_(std::move(settings)), acceptor_(io), state_(std::make_shared<State>()) {
  state_->accepted = std::move(accepted);
  state_->per_address = settings_.per_address;
}

WebListener::~WebListener() {
  stop();
  // An upgrade still in flight holds State; finding no callback there, it closes its link instead
  // of reporting a terminal.
  state_->accepted = nullptr;
}

bool WebListener::listen(std::string* error) {
  for (const PageFile& f : kPageFiles) {
    std::filesystem::path file = settings_.files / f.file;
    // Stored under the URL path that sessions look up. Replies come from this copy, so later edits
    // on disk don't show.
    if (!read_file(file, &state_->files[f.path])) {
      *error = "cannot serve the web page: " + file.string() + " is missing";
      return false;
    }
  }
  bool has_certificate = !settings_.certificate.empty(), has_key = !settings_.key.empty();
  if (has_certificate != has_key) {
    *error = "cannot serve the web page over TLS: give both a certificate and a key";
    return false;
  }
  if (has_certificate) {
    state_->ssl.emplace(ssl::context::tls_server);
    ssl::context& context = *state_->ssl;
    error_code ec;
    context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                            ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                            ssl::context::no_tlsv1_1 | ssl::context::single_dh_use,
                        ec);
    // TLS 1.2 only with forward-secret key exchange and AEAD ciphers, in
    // our order rather than the client's; TLS 1.3's own suites are all
    // of that kind already.
    SSL_CTX* native = context.native_handle();
    // These calls return 1 on success and leave the reason in OpenSSL's error queue, which is
    // turned into an error_code here.
    if (!ec && (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
                SSL_CTX_set_cipher_list(native, kTls12Ciphers) != 1 ||
                SSL_CTX_set1_groups_list(native, "X25519:P-256:P-384") != 1))
      ec = error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category());
    SSL_CTX_set_options(
        native, SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
    if (!ec) context.use_certificate_chain_file(settings_.certificate.string(), ec);
    // Loaded after the certificate, so OpenSSL can refuse a key that does not belong to it.
    if (!ec) context.use_private_key_file(settings_.key.string(), ssl::context::pem, ec);
    if (ec) {
      *error = "cannot serve the web page over TLS: " + ec.message();
      state_->ssl.reset();
      return false;
    }
    // Set only once everything loaded: it selects the session type, the Origin scheme and the
    // default port for Host.
    state_->tls = true;
  }

  asio::ip::address address;
  if (!bind_address(settings_.bind, &address, error)) return false;
  if (!state_->tls && !address.is_loopback()) {
    // Passwords and card numbers would cross the network in the clear.
    if (!settings_.allow_plain_http) {
      *error = "cannot serve the web page on " + settings_.bind +
               " without TLS: set [web] certificate and key, bind a loopback address, or set "
               "[web] allow_plain_http = true";
      return false;
    }
    plain_beyond_loopback_ = true;
  }
  if (!open_acceptor(acceptor_, address, settings_.port, address.to_string(), "", error))
    return false;
  // Asks the socket, since a configured port of 0 lets the system choose one.
  int port = local_endpoint().port();
  std::vector<std::string> names = settings_.hosts;
  if (names.empty()) {
    if (!address.is_unspecified()) names.push_back(address.to_string());
    names.insert(names.end(), {"localhost", "127.0.0.1"});
  }
  for (const std::string& name : names) {
    std::string host = authority(name, port);
    if (host.empty()) {
      *error = "cannot serve the web page: \"" + name + "\" in [web] hosts is not a host name";
      // The socket is already open by now, so a bad name has to release the port.
      acceptor_.close();
      return false;
    }
    state_->hosts.push_back(host);
  }
  accept();
  return true;
}

bool WebListener::State::allows_host(std::string_view host) const {
  // Browsers leave the scheme's default port out of Host. On TLS port 8443, "localhost" therefore
  // means "localhost:443" and does not match "localhost:8443".
  std::string wanted = authority(host, tls ? 443 : 80);
  return !wanted.empty() && std::find(hosts.begin(), hosts.end(), wanted) != hosts.end();
}

bool WebListener::State::allows_origin(std::string_view origin) const {
  std::string_view scheme = tls ? "https://" : "http://";
  // A missing Origin, or the "null" of an opaque one, is too short to pass.
  if (origin.size() <= scheme.size() || lower(origin.substr(0, scheme.size())) != scheme)
    return false;
  return allows_host(origin.substr(scheme.size()));
}

tcp::endpoint WebListener::local_endpoint() const {
  error_code ec;
  // Gives a default endpoint with port 0, rather than throwing, when the acceptor is not open.
  return acceptor_.local_endpoint(ec);
}

bool WebListener::tls() const {
  return state_->tls;
}

void WebListener::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (state_->stopped || !acceptor_.is_open()) return;
    if (ec) {
      if (ec == asio::error::operation_aborted) return;
      // Out of descriptors or the like: the next call may do better.
      asio::post(io_, [this] {
        // stop() may have run between the post and this call.
        if (!state_->stopped) accept();
      });
      return;
    }
    error_code ep_ec;
    socket.set_option(tcp::no_delay(true), ep_ec);
    tcp::endpoint peer = socket.remote_endpoint(ep_ec);
    // The peer may already be gone; all such sockets share one count under "unknown".
    serve(std::move(socket), ep_ec ? std::string("unknown") : peer.address().to_string());
    accept();
  });
}

void WebListener::serve(tcp::socket socket, const std::string& address) {
  // Only read here: a session's constructor raises the count and its destructor lowers it. With
  // per_address 8, a ninth open connection is closed without an HTTP reply.
  auto count = state_->open_by_address.find(address);
  if (state_->stopped ||
      (count != state_->open_by_address.end() && count->second >= state_->per_address)) {
    error_code ec;
    socket.close(ec);
  } else if (state_->tls) {
    web::serve_page_tls(std::move(socket), state_, address);
  } else {
    web::serve_page(std::move(socket), state_, address);
  }
}

void WebListener::stop() {
  if (state_->stopped) return;
  state_->stopped = true;
  error_code ec;
  acceptor_.close(ec);
  // Aborting ends the session, which takes itself out of the map.
  std::map<uint64_t, std::function<void()>> open;
  // A session's destructor erases its entry from state_->open. Iterating over a swapped-out copy
  // keeps that erase from invalidating the loop.
  open.swap(state_->open);
  for (auto& [id, abort] : open) abort();
}

}  // namespace quindora::server
