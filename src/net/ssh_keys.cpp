#include "net/ssh_keys.h"

#include <libssh/libssh.h>

#include <memory>
#include <sstream>

namespace quindora::server {

namespace {

struct KeyFree {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;

Key import(const std::string& type, const std::string& blob) {
  enum ssh_keytypes_e kind = ssh_key_type_from_name(type.c_str());
  if (kind == SSH_KEYTYPE_UNKNOWN) return nullptr;
  ssh_key key = nullptr;
  if (ssh_pki_import_pubkey_base64(blob.c_str(), kind, &key) != SSH_OK) return nullptr;
  return Key(key);
}

}  // namespace

std::optional<accounts::Accounts::SshKey> parse_public_key(std::string_view text,
                                                           std::string* error) {
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string type, blob;
    if (!(words >> type) || type[0] == '#') continue;
    if (!(words >> blob)) break;
    Key key = import(type, blob);
    if (!key) break;
    // Stored as libssh names and encodes it, which is what a log-in offers.
    char* b64 = nullptr;
    const char* name = ssh_key_type_to_char(ssh_key_type(key.get()));
    if (name == nullptr || ssh_pki_export_pubkey_base64(key.get(), &b64) != SSH_OK) break;
    accounts::Accounts::SshKey out{name, b64, ""};
    ssh_string_free_char(b64);
    std::string comment;
    std::getline(words >> std::ws, comment);
    // A comment is shown in lists: printable characters only, and short.
    for (char c : comment.substr(0, 100)) out.comment += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out;
  }
  *error = "no SSH public key there (a line \"TYPE BASE64 [COMMENT]\", as in a .pub file)";
  return std::nullopt;
}

namespace {

std::string sha256_of(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) {
    return "";
  }
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  std::string out = text != nullptr ? text : "";
  ssh_string_free_char(text);
  return out;
}

}  // namespace

std::string host_key_fingerprint(const std::filesystem::path& file, std::string* error) {
  ssh_key raw = nullptr;
  if (ssh_pki_import_privkey_file(file.c_str(), nullptr, nullptr, nullptr, &raw) != SSH_OK) {
    *error = file.string() + ": cannot read the SSH host key";
    return "";
  }
  Key key(raw);
  std::string out = sha256_of(key.get());
  if (out.empty()) *error = file.string() + ": cannot hash the SSH host key";
  return out;
}

std::string key_fingerprint(const accounts::Accounts::SshKey& key) {
  Key k = import(key.type, key.blob);
  if (!k) return "";
  return sha256_of(k.get());
}

}  // namespace quindora::server
