// Order attachments at rest: each write is sealed on its own (libsodium
// secretbox, a fresh random nonce each) and appended as one chunk, so a file
// written line by line is readable after every line.
//
// File: the magic "QAT1", then chunks of
//   4 bytes   little-endian length L of the sealed bytes (MAC + text)
//   24 bytes  nonce
//   L bytes   sealed bytes
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindora::mail {

class AttachmentCipher {
 public:
  static constexpr size_t kKeyBytes = 32;  // crypto_secretbox_KEYBYTES
  using Key = std::array<uint8_t, kKeyBytes>;

  // Reads the key file at `path`, or creates it with a new random key
  // (mode 0600) when it is missing. Nothing (and *error set) when the file
  // is readable or writable by anyone but its owner, is not a regular file,
  // has the wrong size, or cannot be read or created.
  static std::optional<Key> load_or_create_key(const std::filesystem::path& path,
                                               std::string* error);

  explicit AttachmentCipher(const Key& key);
  ~AttachmentCipher();
  AttachmentCipher(const AttachmentCipher&) = delete;
  AttachmentCipher& operator=(const AttachmentCipher&) = delete;

  // Empties the file at `path` (creating it, mode 0600): a new attachment.
  // The file is synced; the caller syncs its folder.
  bool create(const std::filesystem::path& path) const;

  // Seals `plain` and appends it as one chunk, creating the file when
  // missing, and syncs the file. False when the file cannot be written or holds something else.
  bool append(const std::filesystem::path& path, std::string_view plain) const;

  // The whole plain text, or nothing when the file is missing, is not ours,
  // or any chunk is cut short or fails its check (tampered or wrong key).
  std::optional<std::string> read_all(const std::filesystem::path& path) const;

  // The same format kept elsewhere than in a file: the bytes a new
  // attachment starts with, `plain` sealed as the chunk append() would add,
  // and the plain text of a whole attachment's bytes (nothing as read_all).
  static std::string new_bytes();
  [[nodiscard]] bool seal_onto(std::string& bytes, std::string_view plain) const;
  std::optional<std::string> open_bytes(std::string_view bytes) const;

  // Longest text one append() takes.
  static constexpr size_t kMaxChunk = 1 << 20;

 private:
  // Seals `plain` into one chunk at the end of `chunk`.
  void seal(std::vector<uint8_t>& chunk, std::string_view plain) const;

  Key key_;
};

}  // namespace quindora::mail
