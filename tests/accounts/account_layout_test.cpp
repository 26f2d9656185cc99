#include <gtest/gtest.h>

#include "accounts/accounts.h"
#include "host/account.h"

namespace quindora::host {
namespace {

// The record the host writes is the record the module reads.
TEST(AccountLayout, TheHostsRecordReadsBackThroughTheLayout) {
  accounts::AccountData data{.id = "ann",
                             .full_name = std::string(40, 'N'),
                             .company = "Ann's Antiques",
                             .address = "1 High St",
                             .city = "Leeds",
                             .phone = "555-0100",
                             .sex = 'F',
                             .screen_length = 2};
  accounts::AccountBytes bytes = accounts::Accounts::make_record(data);
  AccountRecord a = account_from(bytes.data());
  EXPECT_EQ(account_text(a.user_id), "ann");
  EXPECT_EQ(account_text(a.full_name), std::string(29, 'N'));
  EXPECT_EQ(account_text(a.company), "Ann's Antiques");
  EXPECT_EQ(account_text(a.address), "1 High St");
  EXPECT_EQ(account_text(a.city), "Leeds");
  EXPECT_EQ(account_text(a.phone), "555-0100");
  EXPECT_EQ(a.sex, 'F');
  EXPECT_EQ(screen_lines(a), 24);
}

}  // namespace
}  // namespace quindora::host
