// Order attachments sealed at rest and their key file.
#include "mail/attachment_cipher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace quindora::mail {
namespace {

namespace fs = std::filesystem;

// Runs the attachment cipher against real files in a directory of each test's own. SetUp has
// load_or_create_key make attachment.key there and builds cipher_ from the result, so the key file
// stays on disk for the tests that open or change it. The tests write through create() and
// append() and compare what read_all() gives back, while bytes_of() and put() go round the cipher
// to look at or alter the stored bytes.
class CipherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("cipher_test_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids are used again, so a directory left by an aborted run could bear the same name;
    // an old key or attachment in it would change the results.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::string error;
    auto key = AttachmentCipher::load_or_create_key(dir_ / "attachment.key", &error);
    // A fatal failure in SetUp keeps the test body from running, so no test uses cipher_ while it
    // is null.
    ASSERT_TRUE(key) << error;
    cipher_ = std::make_unique<AttachmentCipher>(*key);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void put(const fs::path& p, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next read sees all the bytes.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
  }

  fs::path dir_;
  std::unique_ptr<AttachmentCipher> cipher_;
};

TEST_F(CipherTest, LinesAppendedOneByOneReadBackWhole) {
  fs::path f = dir_ / "1.ATT";
  EXPECT_FALSE(cipher_->read_all(f));
  ASSERT_TRUE(cipher_->create(f));
  EXPECT_EQ(cipher_->read_all(f), "");
  std::string expected;
  // The explicit length keeps the zero byte and what follows it: 9 characters of text, then 0x00,
  // 0xff and the newline make 12. The empty line must be accepted too and add nothing to the text.
  const std::string lines[] = {"ORDER 17\n", "", std::string("card 4111\0\xff\n", 12), "TOTAL\n"};
  for (const std::string& line : lines) {
    ASSERT_TRUE(cipher_->append(f, line));
    expected += line;
    EXPECT_EQ(cipher_->read_all(f), expected);  // readable after every line
  }
  EXPECT_EQ(bytes_of(f).find("4111"), std::string::npos);  // nothing in the clear
  // append() creates a missing file; create() empties an old one.
  fs::path g = dir_ / "2.ATT";
  ASSERT_TRUE(cipher_->append(g, "x"));
  EXPECT_EQ(cipher_->read_all(g), "x");
  ASSERT_TRUE(cipher_->create(g));
  EXPECT_EQ(cipher_->read_all(g), "");
}

TEST_F(CipherTest, DamagedOrForeignFilesAreRefused) {
  fs::path f = dir_ / "1.ATT";
  ASSERT_TRUE(cipher_->append(f, "first line\n"));
  ASSERT_TRUE(cipher_->append(f, "second line\n"));
  const std::string good = bytes_of(f);
  // Offsets in the first chunk: length at 4, nonce at 8, sealed bytes at 32.
  for (size_t at : {size_t{4}, size_t{7}, size_t{8}, size_t{31}, size_t{32}, good.size() - 1}) {
    SCOPED_TRACE("byte " + std::to_string(at));
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x01);
    put(f, bad);
    EXPECT_FALSE(cipher_->read_all(f));
  }
  put(f, good.substr(0, good.size() - 1));  // cut short
  EXPECT_FALSE(cipher_->read_all(f));
  // The undamaged bytes go back first, so the refusal below can come only from the different key.
  put(f, good);
  AttachmentCipher::Key other{};
  EXPECT_FALSE(AttachmentCipher(other).read_all(f));
  EXPECT_EQ(cipher_->read_all(f), "first line\nsecond line\n");

  fs::path plain = dir_ / "plain.ATT";
  put(plain, "an order written in the clear\n");
  EXPECT_FALSE(cipher_->read_all(plain));
  // Appending must fail as well, and the byte comparison shows that the refused call left the file
  // as it was.
  EXPECT_FALSE(cipher_->append(plain, "more"));
  EXPECT_EQ(bytes_of(plain), "an order written in the clear\n");
}

TEST_F(CipherTest, KeyFileIsPrivateAndLasts) {
  fs::path key = dir_ / "attachment.key";
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, static_cast<off_t>(AttachmentCipher::kKeyBytes));

  std::string error;
  auto first = AttachmentCipher::load_or_create_key(key, &error);
  ASSERT_TRUE(first) << error;
  auto again = AttachmentCipher::load_or_create_key(key, &error);
  ASSERT_TRUE(again) << error;
  // Equal keys show that an existing file is loaded and not replaced by a new key, which would
  // make earlier attachments unreadable.
  EXPECT_EQ(*first, *again);
  fs::path f = dir_ / "1.ATT";
  ASSERT_TRUE(cipher_->append(f, "kept"));
  EXPECT_EQ(AttachmentCipher(*again).read_all(f), "kept");

  for (mode_t mode : {0640, 0604, 0660}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(key.c_str(), mode), 0);
    // Cleared so that a message from the previous mode cannot satisfy the search for 0600.
    error.clear();
    EXPECT_FALSE(AttachmentCipher::load_or_create_key(key, &error));
    EXPECT_NE(error.find("0600"), std::string::npos) << error;
  }
  // With the mode right again, the link further down is refused for being a link and not for its
  // target's permissions.
  ASSERT_EQ(::chmod(key.c_str(), 0600), 0);

  fs::path short_key = dir_ / "short.key";
  put(short_key, "abc");
  ::chmod(short_key.c_str(), 0600);
  EXPECT_FALSE(AttachmentCipher::load_or_create_key(short_key, &error));
  fs::path link = dir_ / "link.key";
  fs::create_symlink(key, link);
  EXPECT_FALSE(AttachmentCipher::load_or_create_key(link, &error));
  EXPECT_FALSE(AttachmentCipher::load_or_create_key(dir_ / "no" / "such.key", &error));
}

}  // namespace
}  // namespace quindora::mail
