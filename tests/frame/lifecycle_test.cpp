// Start-up, hang-up and account deletion.
#include <strings.h>

#include <cstring>
#include <string>

#include "core/host_core.h"
#include "frame/frame.h"
#include "frame/module.h"
#include "frame_fixture.h"
#include "support/said.h"

namespace quindora::frame::test {
namespace {

// One set of card options and the table it must produce. The names are listed without holes,
// whatever option numbers they came from.
struct CardCase {
  const char* name;
  std::map<int, std::string> options;
  std::vector<std::string> names;  // the table, in order
};

TEST(StartUp, CardTypeTableFollowsTheOptionsWithoutGaps) {
  std::map<int, std::string> none;
  for (int o = 5; o <= 25; o += 4) none[o] = "";
  auto with = [&](std::map<int, std::string> set) {
    std::map<int, std::string> m = none;
    for (auto& [k, v] : set) m[k] = v;
    return m;
  };
  const CardCase cases[] = {
      {"none", with({}), {}},
      {"second only", with({{9, "VISA"}, {10, "16"}, {11, "13"}, {12, "4"}}), {"VISA"}},
      {"six",
       with({{5, "A"}, {9, "B"}, {13, "C"}, {17, "D"}, {21, "E"}, {25, "F"}}),
       {"A", "B", "C", "D", "E", "F"}},
      {"gaps", with({{13, "C"}, {25, "F"}}), {"C", "F"}},
  };
  for (const CardCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TestHost host({.options = c.options});
    const Options& o = options();
    ASSERT_EQ(o.card_type_count, static_cast<int16_t>(c.names.size()));
    for (size_t i = 0; i < c.names.size(); ++i)
      EXPECT_STREQ(o.card_types[i].name, c.names[i].c_str());
    if (std::string(c.name) == "second only") {
      EXPECT_EQ(o.card_types[0].first_length, 16);
      EXPECT_EQ(o.card_types[0].second_length, 13);
      EXPECT_EQ(o.card_types[0].prefix, 4);
    }
    EXPECT_EQ(host.core().session_size(), 3682);
  }
}

// A number outside its range is moved to the nearest limit, not refused: length 40 becomes 19,
// length -3 becomes 0, and 99999 becomes 32767.
TEST(StartUp, OptionsAreReadWithinTheirRanges) {
  testing::TestHost host(
      {.options = {
           {1, "99999"}, {2, "BOSS"}, {4, "YES"}, {5, "X"}, {6, "40"}, {7, "-3"}, {8, "99999"}}});
  const Options& o = options();
  EXPECT_EQ(o.channel_option, 32767);
  EXPECT_STREQ(o.manager_key, "BOSS");
  EXPECT_TRUE(o.ask_tax_exemption);
  EXPECT_EQ(o.card_types[0].first_length, 19);
  EXPECT_EQ(o.card_types[0].second_length, 0);
  EXPECT_EQ(o.card_types[0].prefix, 32767);
}

// Two hosts in one process, each on its own data folder, with the module
// started in both: each keeps its own options and files, however their
// calls interleave and whichever goes first.
TEST(StartUp, TwoHostsInOneProcessKeepTheirOwnModuleState) {
  auto boss =
      std::make_unique<testing::TestHost>(testing::TestHostOptions{.options = {{2, "BOSS"}}});
  testing::TestHost mall;  // the manager key is MALLMGR
  testing::TestUser mia{.id = "mia"};
  mia.keys = {testing::kManagerKey};
  for (testing::TestHost* h : {boss.get(), &mall}) h->add_user(mia);
  boss->add_user({.id = "ann"});

  int in_mall = mall.enter_mall("mia");
  int in_boss = boss->enter_mall("mia");
  EXPECT_HAS(mall.read(in_mall), said_with_args(State::kManagerMainMenu));   // a manager here
  EXPECT_HAS(boss->read(in_boss), said_with_args(State::kShopperMainMenu));  // a shopper there
  int ann = boss->enter_mall("ann");
  EXPECT_HAS(boss->read(ann), said_with_args(State::kShopperMainMenu));
  EXPECT_HAS(mall.type(in_mall, "?"), said_with_args(State::kManagerMainMenu));
  EXPECT_HAS(boss->type(in_boss, "?"), said_with_args(State::kShopperMainMenu));

  boss->hang_up(ann);
  boss.reset();  // its shutdown and release leave the other host whole
  EXPECT_HAS(mall.type(in_mall, "?"), said_with_args(State::kManagerMainMenu));
  EXPECT_TRUE(mall.in_mall(in_mall));
}

using Lifecycle = FrameTest;

// Three lines make sure the deletion goes on past the first match, and owen's line shows that it
// stops at the user's own.
TEST_F(Lifecycle, HangUpDeletesTheUsersCartLinesOnly) {
  for (const char* item : {"Kite", "Yoyo", "Ball"}) add_cart_line("ann", item);
  add_cart_line("owen", "Drum");
  int ch = host_.enter_mall("ann");
  host_.hang_up(ch);
  EXPECT_EQ(count_key0(records::kCart, "ann"), 0);
  EXPECT_EQ(count_key0(records::kCart, "owen"), 1);
}

// Logging on and entering are separate steps here so that the flag can be raised between them.
TEST_F(Lifecycle, EntryGivesTheChannelTheOptionWordAndClearsTheQuietFlag) {
  int ch = host_.log_on("ann");
  host_.core().channel_record(ch).flags |= host::kChanQuietEntry;
  host_.enter_mall_on(ch);
  EXPECT_EQ(host_.core().channel_record(ch).flags & host::kChanQuietEntry, 0);
  EXPECT_EQ(host_.core().channel_record(ch).option, options().channel_option);
}

// The cart line and the shop carry the same user name as the customer record, so a deletion by
// name across the files would show in the counts.
TEST_F(Lifecycle, AccountDeletionRemovesOnlyTheCustomerRecord) {
  records::Customer c = testing::customer_record("owen");
  insert(records::kCustomers, &c);
  add_cart_line("owen", "Drum");
  add_shop("owen", "Owen's Oddments");
  host_.delete_account("owen");
  EXPECT_EQ(count_key0(records::kCustomers, "owen"), 0);
  EXPECT_EQ(count_key0(records::kCart, "owen"), 1);
  EXPECT_EQ(count_key0(records::kShops, "owen"), 1);
  // No customer record: nothing else changes.
  host_.delete_account("ann");
  EXPECT_EQ(count_key0(records::kCart, "owen"), 1);
}

// Records of the file whose 30-byte text field at `at` holds `user`, in any
// letter case.
int count_owned(testing::TestHost& host, int file_index, size_t at, const char* user) {
  auto& f = host.files();
  f.select_file(host.file(file_index));
  int n = 0;
  for (bool found = f.query_key(nullptr, 0, host::kQueryFirst); found;
       found = f.query_next(host::kQueryNext)) {
    n += strncasecmp(reinterpret_cast<const char*>(f.record_area()) + at, user, 30) == 0;
  }
  return n;
}

// Deleting an account for good, as the sysop does: the user's shop with
// everything filed under it and their cart go in the same call; what other
// users own stays, also where it sits beside the user's (one mall
// department listing both shops).
TEST_F(Lifecycle, RemovingAUsersRecordsTakesWhatTheyOwnAndNothingElse) {
  for (const char* user : {"owen", "ann"}) {
    records::Customer c = testing::customer_record(user);
    insert(records::kCustomers, &c);
    add_shop(user, "A Shop");
    records::ShopDepartment d = testing::shop_department_record(user, "TOYS", "Toys");
    insert(records::kShopDepartments, &d);
    for (const char* code : {"K1", "K2"}) {
      records::Item item = testing::item_record(user, "TOYS", code, "Kite", 500);
      insert(records::kItems, &item);
    }
    records::WelcomeMessage m = testing::welcome_record(user, "Hello");
    insert(records::kMessages, &m);
    records::DepartmentLink link = testing::link_record("GIFTS", user);
    insert(records::kLinks, &link);
    add_cart_line(user, "Drum");
  }
  // The directory holds the key as it was typed.
  records::DepartmentLink upper = testing::link_record("TOYS", "OWEN");
  insert(records::kLinks, &upper);

  const host::ModuleEntry& entry = module_entry();
  ASSERT_NE(entry.remove_user_records, nullptr);
  ASSERT_TRUE(host_.core().delete_account("owen", [&](const std::string& id) {
    return entry.remove_user_records(host_.core().module_context(), id.c_str());
  }));

  const struct {
    int file;
    size_t at;  // the owner's field
    int each;   // records per user before
  } files[] = {
      {records::kCustomers, 0, 1}, {records::kShops, 0, 1},    {records::kShopDepartments, 0, 1},
      {records::kItems, 0, 2},     {records::kMessages, 0, 1}, {records::kLinks, 7, 1},
      {records::kCart, 0, 1},
  };
  for (const auto& f : files) {
    SCOPED_TRACE(records::file_definition(f.file).name);
    EXPECT_EQ(count_owned(host_, f.file, f.at, "owen"), 0);
    EXPECT_EQ(count_owned(host_, f.file, f.at, "ann"), f.each);
  }
}

}  // namespace
}  // namespace quindora::frame::test
