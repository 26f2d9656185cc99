/*
 * Encrypts attachments as separately sealed chunks behind a four-byte magic, in a file or in a
 * string. One helper builds the chunk for both forms and one parser opens both: the file reader
 * only loads the bytes and hands them over. The key is read or created by a static function,
 * copied into the object and used by its const methods until the destructor wipes that copy.
 * Opening is all or nothing.
 */
#include "mail/attachment_cipher.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace quindora::mail {
namespace {

// Lets the header state the key size without including libsodium; the build stops if the two
// differ.
static_assert(AttachmentCipher::kKeyBytes == crypto_secretbox_KEYBYTES);

constexpr char kMagic[4] = {'Q', 'A', 'T', '1'};
constexpr size_t kLengthBytes = 4;
constexpr size_t kNonceBytes = crypto_secretbox_NONCEBYTES;
constexpr size_t kMacBytes = crypto_secretbox_MACBYTES;

// Closes the descriptor on leaving scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor number twice, the second time perhaps after its reuse.
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

// write() may take fewer bytes than asked, so the loop goes on from where it stopped. A result of
// 0 counts as failure, as retrying could spin forever.
bool write_all(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

bool read_all_fd(int fd, std::vector<uint8_t>& out) {
  uint8_t buf[65536];
  for (;;) {
    ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    out.insert(out.end(), buf, buf + r);
  }
}

bool fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

bool sodium_ready() {
  // sodium_init() gives 1 when the library is already set up, so only a negative result is a
  // failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::optional<AttachmentCipher::Key> AttachmentCipher::load_or_create_key(
    const std::filesystem::path& path, std::string* error) {
  if (!sodium_ready()) {
    fail(error, "the crypto library failed to start");
    return std::nullopt;
  }
  Key key;
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // Only a missing file leads to a new key. Other failures, such as a symbolic link refused by
  // O_NOFOLLOW, end in the error below.
  if (!fd.ok() && errno == ENOENT) {
    // O_EXCL: a file that appears meanwhile is read, not overwritten.
    Fd out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok()) {
      fail(error, path.string() + ": cannot create the key file: " + std::strerror(errno));
      return std::nullopt;
    }
    randombytes_buf(key.data(), key.size());
    // The umask can take bits from the mode given to open(); fchmod() sets exactly 0600.
    bool ok = ::fchmod(out.get(), 0600) == 0 && write_all(out.get(), key.data(), key.size()) &&
              ::fsync(out.get()) == 0;
    if (!ok) {
      // A partly written file would be refused for its size at the next start.
      sodium_memzero(key.data(), key.size());
      ::unlink(path.c_str());
      fail(error, path.string() + ": cannot write the key file");
      return std::nullopt;
    }
    return key;
  }
  if (!fd.ok()) {
    fail(error, path.string() + ": cannot open the key file: " + std::strerror(errno));
    return std::nullopt;
  }
  struct stat st {};
  // Checked on the open descriptor, not the path, so the answers hold for the very file read
  // below.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(error, path.string() + ": the key file is not a regular file");
    return std::nullopt;
  }
  // No group or other bit may be set: 0600 passes, 0640 leaves 040 and is refused.
  if ((st.st_mode & 077) != 0) {
    fail(error,
         path.string() + ": the key file may be read by others; allow its owner only (0600)");
    return std::nullopt;
  }
  std::vector<uint8_t> bytes;
  if (!read_all_fd(fd.get(), bytes) || bytes.size() != key.size()) {
    sodium_memzero(bytes.data(), bytes.size());
    fail(error, path.string() + ": the key file does not hold a key of " +
                    std::to_string(kKeyBytes) + " bytes");
    return std::nullopt;
  }
  std::memcpy(key.data(), bytes.data(), key.size());
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

AttachmentCipher::AttachmentCipher(const Key& key) : key_(key) {
  sodium_ready();
}

AttachmentCipher::~AttachmentCipher() {
  sodium_memzero(key_.data(), key_.size());
}

bool AttachmentCipher::create(const std::filesystem::path& path) const {
  Fd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  return fd.ok() && write_all(fd.get(), reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic) &&
         ::fsync(fd.get()) == 0;
}

// Adds after what `chunk` already holds, so append() can put the magic first. For 2 bytes of text
// the sealed part is 2 + 16 = 18 bytes and the chunk 4 + 24 + 18 = 46. Callers check kMaxChunk
// first, which keeps the length within its four bytes.
void AttachmentCipher::seal(std::vector<uint8_t>& chunk, std::string_view plain) const {
  size_t sealed = plain.size() + kMacBytes;
  size_t at = chunk.size();
  chunk.resize(at + kLengthBytes + kNonceBytes + sealed);
  uint8_t* p = chunk.data() + at;
  for (size_t i = 0; i < kLengthBytes; ++i) p[i] = static_cast<uint8_t>(sealed >> (8 * i));
  uint8_t* nonce = p + kLengthBytes;
  // A nonce must not repeat under one key. It is stored in clear, as opening needs it.
  randombytes_buf(nonce, kNonceBytes);
  crypto_secretbox_easy(nonce + kNonceBytes, reinterpret_cast<const uint8_t*>(plain.data()),
                        plain.size(), nonce, key_.data());
}

bool AttachmentCipher::append(const std::filesystem::path& path, std::string_view plain) const {
  if (plain.size() > kMaxChunk || !sodium_ready()) return false;
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;

  std::vector<uint8_t> chunk;
  if (st.st_size == 0) {
    chunk.insert(chunk.end(), kMagic, kMagic + sizeof kMagic);
  } else {
    // Never append to a file of another kind: it would stay unreadable.
    char magic[sizeof kMagic];
    if (::pread(fd.get(), magic, sizeof magic, 0) != static_cast<ssize_t>(sizeof magic) ||
        std::memcmp(magic, kMagic, sizeof magic) != 0) {
      return false;
    }
  }
  seal(chunk, plain);
  // One write per chunk: O_APPEND keeps chunks whole and in order. Synced,
  // as the call that wrote it commits on the strength of it.
  return write_all(fd.get(), chunk.data(), chunk.size()) && ::fsync(fd.get()) == 0;
}

std::optional<std::string> AttachmentCipher::read_all(const std::filesystem::path& path) const {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return std::nullopt;
  std::vector<uint8_t> bytes;
  if (!read_all_fd(fd.get(), bytes)) return std::nullopt;
  return open_bytes({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
}

std::string AttachmentCipher::new_bytes() {
  return std::string(kMagic, sizeof kMagic);
}

// Adds no magic: `bytes` must have begun as new_bytes(). On false it is unchanged.
bool AttachmentCipher::seal_onto(std::string& bytes, std::string_view plain) const {
  if (plain.size() > kMaxChunk || !sodium_ready()) return false;
  std::vector<uint8_t> chunk;
  seal(chunk, plain);
  bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  return true;
}

std::optional<std::string> AttachmentCipher::open_bytes(std::string_view text) const {
  if (!sodium_ready()) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  size_t total = text.size();
  if (total < sizeof kMagic || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    return std::nullopt;
  }
  std::string plain;
  size_t at = sizeof kMagic;
  // The magic alone skips the loop and gives an empty text, not a failure.
  while (at < total) {
    size_t left = total - at;
    if (left < kLengthBytes + kNonceBytes) return std::nullopt;
    size_t sealed = 0;
    for (size_t i = 0; i < kLengthBytes; ++i) sealed |= size_t{bytes[at + i]} << (8 * i);
    left -= kLengthBytes + kNonceBytes;
    // Checked before use: below 16 the text size would wrap around, and above `left` the read
    // would pass the end. A lone 46-byte chunk has 46 - 28 = 18 left, so a length of 18 passes and
    // 19 fails.
    if (sealed < kMacBytes || sealed > left || sealed > kMaxChunk + kMacBytes) return std::nullopt;
    const uint8_t* nonce = bytes + at + kLengthBytes;
    size_t size = plain.size();
    plain.resize(size + sealed - kMacBytes);
    if (crypto_secretbox_open_easy(reinterpret_cast<uint8_t*>(plain.data()) + size,
                                   nonce + kNonceBytes, sealed, nonce, key_.data()) != 0) {
      return std::nullopt;
    }
    at += kLengthBytes + kNonceBytes + sealed;
  }
  return plain;
}

}  // namespace quindora::mail
