// An order whose process dies at each step of its placing: the next start
// finishes the form it was writing (and cuts what a call that never
// committed wrote), leaves no cart line of anyone, and the stock taken is
// the order's.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "checkout/checkout_fixture.h"
#include "records/order_status.h"
#include "support/said.h"

namespace quindora::checkout {
namespace {

using testing::TestHost;
using testing::TestHostOptions;

// Two shoppers' carts (3 Widgets and 2 Gadgets for Carol, 4 Gadgets for
// Dave) and Carol at the watch question, in a mall built in
// `host` (bob's shop with two items; carol returning, dave just shopping).
int carol_at_watch_question(TestHost& host) {
  host.core().set_clock(fixed_time);
  host.add_user({.id = "bob", .full_name = "Bob Baker"});
  host.add_user({.id = "carol", .full_name = "Carol Smith"});
  host.add_user({.id = "dave", .full_name = "Dave Jones"});
  records::Shop shop = testing::shop_record("bob", "Bob Books");
  put_text(shop.home_state, "NY");
  shop.tax_rate = 825;
  shop.discount_rate = 1000;
  put_text(shop.pay_name[0], "Invoice");
  put_text(shop.ship_name[0], "Ground");
  shop.ship_first[0] = 500;
  testing::insert_record(host, records::kShops, &shop);
  records::ShopDepartment d = testing::shop_department_record("bob", "MAIN", "Main department");
  testing::insert_record(host, records::kShopDepartments, &d);
  records::Item a = testing::item_record("bob", "MAIN", "A100", "Widget", 1999, 16, 0);
  records::Item b =
      testing::item_record("bob", "MAIN", "B200", "Gadget", 500, 17, records::kItemDiscount);
  testing::insert_record(host, records::kItems, &a);
  testing::insert_record(host, records::kItems, &b);
  for (const char* code : {"A100", "B200"}) {
    records::Stock st = testing::stock_record("bob", code, 10);
    testing::insert_record(host, records::kStock, &st);
  }
  records::Customer c = testing::customer_record("carol");
  testing::put_address(c.billing, "Carol Smith", "9 Oak Lane", "Albany", "NY", "12207", "");
  testing::put_address(c.shipping, "Carol Smith", "9 Oak Lane", "Albany", "NY", "12207", "");
  put_text(c.tax_exemption, "NONE");
  testing::insert_record(host, records::kCustomers, &c);

  int dave = host.enter_mall("dave");
  for (const char* line : {"E 1", "B 2", "Y", "4", "Y", "X"}) host.type(dave, line);
  int ch = host.enter_mall("carol");
  for (const char* line :
       {"E 1", "B 1", "Y", "3", "Y", "2", "Y", "2", "Y", "X", "X", "T", "Y", "Y", "1", "1", "Y"})
    host.type(ch, line);
  return ch;
}

int count_records(TestHost& host, int index) {
  host::RecordFiles& f = host.files();
  f.select_file(host.file(index));
  int n = 0;
  for (bool more = f.query_key(nullptr, 0, host::kQueryFirst); more && n < 1000;
       more = f.query_next(host::kQueryNext))
    ++n;
  return n;
}

// Cents of the last blank-separated money text of a row.
int64_t last_amount(const std::string& row) {
  std::string t = row.substr(row.find_last_of(' ') + 1);
  size_t dot = t.find('.');
  return std::stoll(t.substr(0, dot)) * 100 + std::stoll(t.substr(dot + 1));
}

// A sysop's command starts a host of its own on a folder a server is serving:
// the server's shopper and the order she is placing are live, not left over.
TEST(OrderCrash, AHostBesideARunningOneLeavesCartsAndOrdersAlone) {
  TestHost server;
  int ch = carol_at_watch_question(server);
  ASSERT_EQ(server.state(ch), number(State::kWatchOrder));
  server.core().line(ch, "N");
  int carts = count_records(server, records::kCart);
  int pending = count_records(server, records::kPendingOrders);
  ASSERT_EQ(pending, 1) << "the order is being written";
  ASSERT_GT(carts, 0);
  {
    TestHost command(TestHostOptions{.data_dir = server.data_dir(), .sole_host = false});
    EXPECT_EQ(count_records(command, records::kCart), carts);
    EXPECT_EQ(count_records(command, records::kPendingOrders), pending);
  }
  EXPECT_EQ(count_records(server, records::kCart), carts);
  EXPECT_EQ(count_records(server, records::kPendingOrders), pending);
}

TEST(OrderCrash, EveryStepLeavesAWholeFormAndNoCartAfterTheNextStart) {
  // -1: the process dies at the watch question, before the order; 0: right
  // after the call that placed it; k: after k more host events (two form
  // lines, then the totals). In a folder from before the store kept forms,
  // the form being written is a file in the folder.
  for (int round = 0; round < 10; ++round) {
    int steps = round % 5 - 1;
    bool form_on_disk = round >= 5;
    SCOPED_TRACE("steps " + std::to_string(steps) + (form_on_disk ? ", form on disk" : ""));
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("quindora-crash-" + std::to_string(::getpid()) + "-" + std::to_string(round));
    std::filesystem::remove_all(dir);
    // Removed however the round ends.
    struct Cleanup {
      std::filesystem::path dir;
      ~Cleanup() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
      }
    } cleanup{dir};
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      TestHost host(TestHostOptions{.data_dir = dir});
      int ch = carol_at_watch_question(host);
      if (host.state(ch) != number(State::kWatchOrder)) _exit(3);
      if (steps >= 0) {
        host.core().line(ch, "N");
        if (host.step_events(steps) != steps) _exit(4);
      }
      _exit(0);  // no destructor, no hang-up: as good as a kill
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);

    {
      // The sysop's view of the folder beside the stopped host: nothing of
      // its orders is finished by it.
      TestHost peek(TestHostOptions{.data_dir = dir, .sole_host = false});
      store::Store& stored = peek.core().store();
      std::vector<std::string> forms = stored.text_table().names("EMAIL/");
      ASSERT_EQ(forms.size(), steps >= 0 ? 1u : 0u);
      ASSERT_TRUE(stored.begin());
      // A write whose call never committed: a chunk cut short at the end.
      if (steps >= 0 && steps < 3) {
        ASSERT_TRUE(stored.text_table().append(forms[0], std::string("\x40\0\0\0torn", 8)));
      }
      if (steps >= 0 && form_on_disk) {
        std::optional<std::string> bytes = stored.text_table().read(forms[0]);
        ASSERT_TRUE(bytes.has_value());
        std::filesystem::create_directories(dir / "EMAIL");
        std::ofstream(dir / forms[0], std::ios::binary) << *bytes;
        ASSERT_TRUE(stored.text_table().remove(forms[0]));
      }
      ASSERT_TRUE(stored.commit());
    }

    {
      TestHost host(TestHostOptions{.data_dir = dir});
      EXPECT_EQ(count_records(host, records::kCart), 0);
      EXPECT_EQ(count_records(host, records::kPendingOrders), 0);
      std::vector<TestHost::Mail> mail = host.mail_for("bob");
      ASSERT_EQ(mail.size(), steps >= 0 ? 1u : 0u);
      if (steps >= 0) {
        std::string form = host.file_text(mail[0].attachment);
        std::istringstream in(form);
        std::vector<std::string> rows;
        for (std::string row; std::getline(in, row);) rows.push_back(row);
        ASSERT_EQ(rows.size(), 7u) << form;
        EXPECT_EQ(rows[0].rfind(said_with_args(msg::kOrderFormHead) + "Bob Books|", 0), 0u) << form;
        EXPECT_EQ(rows[1], said(msg::kOrderFormColumns));
        EXPECT_EQ(rows[2].rfind("A100 ", 0), 0u) << form;
        EXPECT_EQ(rows[3].rfind("B200 ", 0), 0u) << form;
        EXPECT_EQ(last_amount(rows[2]) + last_amount(rows[3]), 6997);
        EXPECT_EQ(rows[4], said(msg::kFormGoodsTotal, "69.97"));
        EXPECT_EQ(rows[5], said(msg::kFormDiscountTotal, "1.00"));
        EXPECT_EQ(rows[6], said(msg::kFormTotals, "Ground|5.00|NY|5.69|79.66"));
        records::Shop shop;
        ASSERT_TRUE(testing::read_shop(host, "bob", &shop));
        EXPECT_EQ(+shop.last_order_number, 1);
        // Its status was filed with it, its lines and addresses too.
        host::RecordFiles& f = host.files();
        f.select_file(host.file(records::kOrders));
        records::OrderStatus o;
        char key[records::kOrderKeyLength] = {'b', 'o', 'b'};
        std::memcpy(key + 30, "0000000001", 10);
        ASSERT_TRUE(f.acquire(&o, key, 0, host::kEqual));
        EXPECT_EQ(+o.state, records::kOrderPlaced);
        EXPECT_EQ(count_records(host, records::kOrderLines), 2);
        EXPECT_EQ(count_records(host, records::kOrderAddresses), 1);
      }
      // The stock taken is what the order's form holds, however far its
      // writing came; Dave's cart, never ordered, took none.
      const struct {
        const char* code;
        int taken;
      } items[] = {{"A100", 3}, {"B200", 2}};
      for (const auto& item : items) {
        records::Stock st;
        ASSERT_TRUE(testing::read_stock(host, "bob", item.code, &st));
        int want = steps >= 0 ? item.taken : 0;
        EXPECT_EQ(+st.taken, want) << item.code;
        EXPECT_EQ(+st.on_hand, 10 - want) << item.code;
      }
    }
  }
}

}  // namespace
}  // namespace quindora::checkout
