/*
 * Hashes one password, then checks that matching accepts it and refuses a changed letter, an empty
 * hash and an argon2i hash.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "accounts/accounts.h"

namespace quindora::accounts {
namespace {

TEST(PasswordHash, Argon2idOnly) {
  // Returns 1 if already initialised, so only a negative result fails.
  ASSERT_GE(sodium_init(), 0);
  std::optional<std::string> hash = Accounts::make_password_hash("open sesame");
  ASSERT_TRUE(hash);
  // Searching back from position 0 makes this a prefix test.
  EXPECT_EQ(hash->rfind("$argon2id$", 0), 0u) << *hash;
  EXPECT_TRUE(Accounts::hash_matches(*hash, "open sesame"));
  EXPECT_FALSE(Accounts::hash_matches(*hash, "open sesamE"));
  EXPECT_FALSE(Accounts::hash_matches("", ""));
  // A right password under a weaker kind of hash does not log on.
  char weaker[crypto_pwhash_STRBYTES];
  // 11 is the password's length without its terminator.
  ASSERT_EQ(crypto_pwhash_argon2i_str(weaker, "open sesame", 11,
                                      crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE,
                                      crypto_pwhash_argon2i_MEMLIMIT_INTERACTIVE),
            0);
  EXPECT_FALSE(Accounts::hash_matches(weaker, "open sesame"));
}

}  // namespace
}  // namespace quindora::accounts
