/*
 * Pins down how account passwords are hashed and matched, and which account ids are accepted. The
 * password tests start libsodium, then pass the text from make_password_hash() to hash_matches(),
 * along with hashes made directly by libsodium. The id test runs a table of byte strings through
 * valid_id().
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "accounts/accounts.h"

namespace quindora::accounts {
namespace {

TEST(PasswordHash, Argon2idOnly) {
  // sodium_init() returns 1 when the library is already set up and -1 on failure, so the tests can
  // share a process in any order.
  ASSERT_GE(sodium_init(), 0);
  std::optional<std::string> hash = Accounts::make_password_hash("open sesame");
  ASSERT_TRUE(hash);
  EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u) << *hash;
  EXPECT_TRUE(Accounts::hash_matches(*hash, "open sesame"));
  EXPECT_FALSE(Accounts::hash_matches(*hash, "open sesamE"));
  // An empty stored hash matches nothing, not even an empty password.
  EXPECT_FALSE(Accounts::hash_matches("", ""));
  // A right password under a weaker kind of hash does not log on.
  char weaker[crypto_pwhash_STRBYTES];
  ASSERT_EQ(crypto_pwhash_argon2i_str(weaker, "open sesame", 11,
                                      crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE,
                                      crypto_pwhash_argon2i_MEMLIMIT_INTERACTIVE),
            0);
  EXPECT_FALSE(Accounts::hash_matches(weaker, "open sesame"));
}

TEST(PasswordHash, ComposedSoThatEveryWayOfTypingALetterMatches) {
  ASSERT_GE(sodium_init(), 0);
  // The same word in two encodings: ä is the two bytes C3 A4 when composed, or a plain a followed
  // by the combining mark CC 88.
  const std::string composed = "p\xc3\xa4ssw\xc3\xb6rd1", decomposed = "pa\xcc\x88sswo\xcc\x88rd1";
  std::optional<std::string> hash = Accounts::make_password_hash(decomposed);
  ASSERT_TRUE(hash);
  EXPECT_TRUE(Accounts::hash_matches(*hash, composed));
  EXPECT_TRUE(Accounts::hash_matches(*hash, decomposed));
  EXPECT_FALSE(Accounts::hash_matches(*hash, "passwrd1")) << "letters are not dropped";
  // A hash made of the bytes as typed, before passwords were composed.
  char before[crypto_pwhash_STRBYTES];
  // hash_matches() must therefore also accept the raw typed bytes, not just their composed form.
  ASSERT_EQ(crypto_pwhash_argon2id_str(before, decomposed.data(), decomposed.size(),
                                       crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                       crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE),
            0);
  EXPECT_TRUE(Accounts::hash_matches(before, decomposed));
}

TEST(AccountIds, LettersOfAnyScriptNothingInvisibleAndAtMost29Bytes) {
  struct Case {
    std::string id;
    bool valid;
  };
  // The limit counts bytes, not letters: 27 x's plus the two-byte ë make 29 and pass. Literals are
  // split before "b" because b is a hex digit and would be read into the escape.
  const Case cases[] = {
      {"alice", true},
      {"zo\xc3\xab", true},                        // zoë
      {"\xd0\xb8\xd0\xb2\xd0\xb0\xd0\xbd", true},  // иван
      {"\xe5\xb0\x8f\xe6\x9e\x97", true},          // CJK
      {"o'neil\"x", true},                         // signs, as before
      {"zoe\xcc\x88", false},                      // not composed
      {"a b", false},
      {"a\xc2\xa0"
       "b",
       false},  // no-break space
      {"a\xe2\x80\x8b"
       "b",
       false},  // zero-width space
      {"a\xe2\x80\xae"
       "b",
       false},  // bidi override
      {"a\x1b"
       "b",
       false},
      {"a\xff", false},
      {"", false},
      {"nEw", false},  // asks to sign up
      {"news", true},
      {std::string(29, 'x'), true},
      {std::string(30, 'x'), false},
      {std::string(27, 'x') + "\xc3\xab", true},
      {std::string(28, 'x') + "\xc3\xab", false},  // 30 bytes
  };
  for (const Case& c : cases) EXPECT_EQ(Accounts::valid_id(c.id), c.valid) << c.id;
}

}  // namespace
}  // namespace quindora::accounts
