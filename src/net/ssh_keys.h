// SSH public keys as an operator hands them over: one line of an
// authorized-keys or .pub file, checked and put in the form the SSH link
// compares against.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/accounts.h"

namespace quindora::server {

// The key on the first line of `text` that holds one ("TYPE BASE64
// [COMMENT]"); nothing, with *error one line, when there is none or it is
// not a key libssh can use.
std::optional<accounts::Accounts::SshKey> parse_public_key(std::string_view text,
                                                           std::string* error);

// The key's SHA256 fingerprint as OpenSSH prints it ("SHA256:..."), empty
// when the key cannot be read.
std::string key_fingerprint(const accounts::Accounts::SshKey& key);

// The SHA256 fingerprint of the private key in `file` (the server's host
// key), as a client shows it at its first connection; empty, with *error
// one line, when the file holds no key libssh can read.
std::string host_key_fingerprint(const std::filesystem::path& file, std::string* error);

}  // namespace quindora::server
