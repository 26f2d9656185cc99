// Opening the accounts over a store whose account file cannot be used.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "accounts/accounts.h"

namespace quindora::accounts {
namespace {

namespace fs = std::filesystem;

TEST(AccountsOpen, AnAccountFileOfAnotherLayoutIsReported) {
  fs::path dir = fs::temp_directory_path() / ("accounts_open_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string error;
  {
    std::unique_ptr<store::Store> store =
        store::open_store_of(store::Dialect::kSqlite, dir / "q.db", &error);
    ASSERT_TRUE(store) << error;
    // Records of another length under the account file's name.
    host::FileDefinition other{"accounts", 12, {}};
    ASSERT_NE(store->open_file(other), host::kNoFile);
  }
  std::unique_ptr<store::Store> store =
      store::open_store_of(store::Dialect::kSqlite, dir / "q.db", &error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(Accounts::open(*store, &error), nullptr);
  EXPECT_NE(error.find("account file"), std::string::npos) << error;
  store.reset();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quindora::accounts
