#include "net/web_listener.h"

#include <fstream>
#include <sstream>

#include "net/acceptor.h"
#include "net/web_parts.h"

namespace quindora::server {

using asio::ip::tcp;
using web::kPageFiles;
using web::PageFile;

namespace {

bool read_file(const std::filesystem::path& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  *out = text.str();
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
  state_->accepted = nullptr;
}

bool WebListener::listen(std::string* error) {
  for (const PageFile& f : kPageFiles) {
    std::filesystem::path file = settings_.files / f.file;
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
    if (!ec) context.use_certificate_chain_file(settings_.certificate.string(), ec);
    if (!ec) context.use_private_key_file(settings_.key.string(), ssl::context::pem, ec);
    if (ec) {
      *error = "cannot serve the web page over TLS: " + ec.message();
      state_->ssl.reset();
      return false;
    }
    state_->tls = true;
  }

  asio::ip::address address;
  if (!bind_address(settings_.bind, &address, error)) return false;
  if (!state_->tls && !address.is_loopback()) {
    // Without TLS, passwords and card numbers would cross the network in
    // the clear.
    address = address.is_v6() ? asio::ip::address(asio::ip::address_v6::loopback())
                              : asio::ip::address(asio::ip::address_v4::loopback());
    note_ = "the web page is served on " + address.to_string() +
            " only: no certificate and key are set";
  }
  if (!open_acceptor(acceptor_, address, settings_.port, address.to_string(), "", error))
    return false;
  accept();
  return true;
}

tcp::endpoint WebListener::local_endpoint() const {
  error_code ec;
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
        if (!state_->stopped) accept();
      });
      return;
    }
    error_code ep_ec;
    socket.set_option(tcp::no_delay(true), ep_ec);
    tcp::endpoint peer = socket.remote_endpoint(ep_ec);
    std::string address = ep_ec ? std::string("unknown") : peer.address().to_string();
    auto count = state_->open_by_address.find(address);
    if (count != state_->open_by_address.end() && count->second >= state_->per_address) {
      socket.close(ep_ec);
    } else if (state_->tls) {
      web::serve_page_tls(std::move(socket), state_, address);
    } else {
      web::serve_page(std::move(socket), state_, address);
    }
    accept();
  });
}

void WebListener::stop() {
  if (state_->stopped) return;
  state_->stopped = true;
  error_code ec;
  acceptor_.close(ec);
  // Aborting ends the session, which takes itself out of the map.
  std::map<uint64_t, std::function<void()>> open;
  open.swap(state_->open);
  for (auto& [id, abort] : open) abort();
}

}  // namespace quindora::server
