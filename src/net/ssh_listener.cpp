#include "net/ssh_listener.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/server.h>
#include <sys/stat.h>
#include <unistd.h>

#include "net/acceptor.h"

namespace quindora::server {

using asio::ip::tcp;

namespace {

// What the server offers, strongest first, each list named in full so that
// a library update adds nothing unasked: key exchange on curve25519 (or
// large fixed groups for older clients), the ed25519 host key, AEAD ciphers
// before counter mode, and MACs that authenticate the ciphertext only. The
// banner names the program, not the library or any version.
struct BindText {
  ssh_bind_options_e option;
  const char* value;
};
constexpr BindText kOffers[] = {
    {SSH_BIND_OPTIONS_BANNER, "Quindora"},
    {SSH_BIND_OPTIONS_KEY_EXCHANGE,
     "curve25519-sha256,curve25519-sha256@libssh.org,diffie-hellman-group18-sha512,"
     "diffie-hellman-group16-sha512"},
    {SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, "ssh-ed25519"},
    {SSH_BIND_OPTIONS_CIPHERS_C_S,
     "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,"
     "aes192-ctr,aes128-ctr"},
    {SSH_BIND_OPTIONS_CIPHERS_S_C,
     "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,"
     "aes192-ctr,aes128-ctr"},
    {SSH_BIND_OPTIONS_HMAC_C_S, "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com"},
    {SSH_BIND_OPTIONS_HMAC_S_C, "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com"},
};

}  // namespace

SshListener::SshListener(asio::io_context& io, SshGate& gate, Accepted accepted)
    : acceptor_(io), retry_(io), gate_(gate), accepted_(std::move(accepted)) {}

SshListener::~SshListener() {
  stop();
  if (bind_ != nullptr) ssh_bind_free(bind_);
}

bool SshListener::ensure_host_key(const std::filesystem::path& path, std::string* error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *error = path.string() + ": the SSH host key is not a regular file";
      return false;
    }
    return true;
  }
  ssh_key key = nullptr;
  if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
    *error = "cannot make an SSH host key";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  // Created owner-only before the key goes in, whatever the file mask.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::close(fd) == 0 &&
            ssh_pki_export_privkey_file(key, nullptr, nullptr, nullptr, path.c_str()) == SSH_OK &&
            ::chmod(path.c_str(), 0600) == 0;
  ssh_key_free(key);
  if (!ok) *error = path.string() + ": cannot write the SSH host key";
  return ok;
}

bool SshListener::listen(const std::string& bind, int port, const std::filesystem::path& host_key,
                         std::string* error) {
  if (!ensure_host_key(host_key, error)) return false;
  bind_ = ssh_bind_new();
  int verbosity = SSH_LOG_NOLOG;
  bool process_config = false;  // the system's sshd settings are not ours
  if (bind_ == nullptr ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_PROCESS_CONFIG, &process_config) != SSH_OK ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_LOG_VERBOSITY, &verbosity) != SSH_OK ||
      ssh_bind_options_set(bind_, SSH_BIND_OPTIONS_HOSTKEY, host_key.c_str()) != SSH_OK) {
    *error = host_key.string() + ": cannot read the SSH host key";
    return false;
  }
  for (const BindText& offer : kOffers) {
    if (ssh_bind_options_set(bind_, offer.option, offer.value) != SSH_OK) {
      *error = std::string("the SSH library refuses the algorithms offered: ") + offer.value;
      return false;
    }
  }
  asio::ip::address address;
  if (!bind_address(bind, &address, error) ||
      !open_acceptor(acceptor_, address, port, bind, " (ssh)", error))
    return false;
  accept();
  return true;
}

tcp::endpoint SshListener::local_endpoint() const {
  error_code ec;
  return acceptor_.local_endpoint(ec);
}

void SshListener::stop() {
  stopped_ = true;
  error_code ec;
  acceptor_.close(ec);
  retry_.cancel();
}

void SshListener::serve(tcp::socket socket, const std::string& address) {
  accepted_(std::make_shared<SshLink>(std::move(socket), bind_, gate_), address);
}

void SshListener::accept() {
  acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
    if (stopped_ || !acceptor_.is_open()) return;
    if (!ec) {
      error_code ep_ec;
      socket.set_option(tcp::no_delay(true), ep_ec);
      tcp::endpoint peer = socket.remote_endpoint(ep_ec);
      std::string address = ep_ec ? std::string("unknown") : peer.address().to_string();
      serve(std::move(socket), address);
    } else if (ec != asio::error::operation_aborted) {
      // Out of descriptors or the like: try again shortly rather than spin.
      retry_.expires_after(std::chrono::milliseconds(100));
      retry_.async_wait([this](error_code wait_ec) {
        if (!wait_ec && !stopped_) accept();
      });
      return;
    }
    accept();
  });
}

}  // namespace quindora::server
