// The mall over real sockets with the shipped messages: a manager makes a
// shop, its owner adds an item, a shopper orders it, the owner reads the
// order; the demo mall; paging by the window size; a hang-up mid-checkout.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "control/control_socket.h"
#include "server/e2e_fixture.h"
#include "support/csv.h"

namespace quindora::testing {
namespace {

// An IPv4 address of this machine that is not loopback, or "" if none.
std::string other_address() {
  ifaddrs* all = nullptr;
  if (getifaddrs(&all) != 0) return "";
  std::string found;
  for (ifaddrs* a = all; a != nullptr && found.empty(); a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    char text[INET_ADDRSTRLEN];
    sockaddr_in in;
    std::memcpy(&in, a->ifa_addr, sizeof in);
    if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text) != nullptr) found = text;
  }
  freeifaddrs(all);
  return found;
}

class MallE2E : public E2E {
 protected:
  // The demo mall served on every address (the web page off, since it may
  // not go beyond loopback without a certificate); the machine's other
  // address, from which a caller stands for one on another machine, in
  // *other. Left empty, the test skipped, where there is none or no route
  // from it (or the start failed).
  void serve_beyond_loopback(std::string* other) {
    std::string address = other_address();
    if (address.empty()) GTEST_SKIP() << "this machine has no address but loopback";
    sample_settings_without_web();
    demo_mall();
    start_server({"--bind", "0.0.0.0"});
    // Some sandboxes route nothing from that address to this one.
    TelnetClient probe;
    if (!probe.connect(port(), Ms(20000), address)) GTEST_SKIP() << "no route from " << address;
    probe.close();
    if (!HasFatalFailure()) *other = address;
  }

  // The sample settings with the web page switched off.
  void sample_settings_without_web() {
    std::ifstream in(std::filesystem::path(QUINDORA_SOURCE_DIR) / "share" / "quindora.toml");
    std::stringstream sample;
    sample << in.rdbuf();
    std::string settings = sample.str();
    size_t web = settings.find("enabled = true", settings.find("\n[web]\n"));
    ASSERT_NE(web, std::string::npos);
    write_config(settings.replace(web, 14, "enabled = false"));
  }

  // The demo mall, with known passwords for three of its accounts (the
  // demo prints its own only once).
  void demo_mall() {
    // The ASSERT_ macros need a void function and leave only this helper when they fail; the
    // calling test runs on with its next line.
    RunResult demo = cli({"demo"});
    ASSERT_EQ(demo.exit_code, 0) << demo.err;
    ASSERT_NE(demo.out.find("shopper"), std::string::npos) << demo.out;
    // Each password is the id followed by "-pass", as in "shopper-pass"; the log-ins in the tests
    // below rely on that form.
    for (const char* id : {"manager", "shopper", "trail"}) {
      RunResult r = cli({"user", "passwd", id, "--password-stdin"}, std::string(id) + "-pass\n");
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
  }

  // From the host menu to the shop front of Trail Outfitters' main
  // department in the demo mall.
  void to_trail_outfitters(TelnetClient& c) {
    // Each call waits for the prompt that the next key answers, so no key is sent ahead of its
    // menu. The numbers are positions in the demo's lists and change if the demo data is
    // reordered.
    say(c, "M", "Your choice: ");
    say(c, "L", "department number");
    say(c, "4", "shop number");
    say(c, "1", "department number");
    say(c, "1", "Your choice: ");
  }
};

TEST_F(MallE2E, ManagerShopOwnerItemShopperOrderAndTheOwnersMail) {
  add_user("boss", "boss-password", {"--key", "MALLMGR"});
  add_user("owen", "owen-password", {"--address", "1 Quay", "--city", "Portland"});
  add_user("sue", "sue-password");
  start_server();

  // The manager creates the shop with its options and lists it.
  TelnetClient& boss = login("boss", "boss-password");
  say(boss, "M", "Your choice: ");
  say(boss, "O", "MALL MANAGER'S MENU");
  expect(boss, "Your choice: ");
  say(boss, "M", "User id of the shop owner");
  say(boss, "owen", "Create one (");
  say(boss, "Y", "SHOP WORKSHOP");
  expect(boss, "Your choice: ");
  std::string shop = walk(boss, {"A", "1", "Owen's Books", "X", "P", "1", "1", "N", "2",
                                 "Purchase Order", "N", "X", "S", "1", "Ground", "5", "X"});
  EXPECT_NE(shop.find("Owen's Books workshop"), std::string::npos) << shop;
  say(boss, "X", "Your choice: ");
  say(boss, "O", "Your choice: ");
  say(boss, "C", "Mall department code");
  say(boss, "BOOKS", "Create it (");
  say(boss, "Y", "Name of the new mall department: ");
  say(boss, "Books and Maps", "Mall department code");
  say(boss, "X", "Manager's menu");
  walk(boss, {"L", "BOOKS"});
  say(boss, "owen", "Add it (");
  std::string added = say(boss, "Y", "User id of the shop");
  EXPECT_NE(added.find("The shop has been added"), std::string::npos) << added;

  // The owner adds an item and waits at the host menu.
  TelnetClient& owen = login("owen", "owen-password");
  say(owen, "M", "Your choice: ");
  say(owen, "O", "SHOP WORKSHOP");
  expect(owen, "Your choice: ");
  say(owen, "I", "Item code");
  say(owen, "B300", "Add it (");
  walk(owen, {"Y", "1", "Atlas of the Sea", "2", "2,8", "6", "19.95"});
  say(owen, "N", "Item code");
  say(owen, "X", "workshop");
  say(owen, "X", "Your choice: ");
  say(owen, "X", "Host menu");
  expect(owen, "Your choice: ");

  // The shopper orders two.
  TelnetClient& sue = login("sue", "sue-password");
  say(sue, "M", "Your choice: ");
  say(sue, "L", "department number");
  say(sue, "1", "shop number");
  std::string front = say(sue, "1", "Your choice: ");
  EXPECT_NE(front.find("Owen's Books"), std::string::npos) << front;
  say(sue, "B", "item number");
  say(sue, "1", "Put this item in your cart (");
  say(sue, "Y", "How many of Atlas of the Sea");
  say(sue, "2", "Put this in your cart (");
  say(sue, "Y", "Added to your cart.");
  say(sue, "X", "(B,G,F,?,X): ");
  say(sue, "X", "YOUR CART");
  expect(sue, "Your choice: ");
  say(sue, "T", "Billing name: ");
  walk(sue, {"Sue Shopper", "2 Elm St", "Springfield", "IL", "62701"});
  say(sue, "", "Is this correct (");
  say(sue, "Y", "Ship to this address (");
  say(sue, "Y", "Payment option number");
  say(sue, "1", "VISA number: ");
  say(sue, "4111 1111 1111 1111", "Expiry date");
  say(sue, "12/39", "Name on the card");
  say(sue, "", "Is that right (");
  say(sue, "Y", "Shipping option number");
  std::string totals = say(sue, "1", "place the order (");
  EXPECT_NE(totals.find("44.90"), std::string::npos) << totals;
  say(sue, "Y", "Watch the order form");
  std::string placed = say(sue, "N", "Thank you!");
  EXPECT_NE(placed.find("Your order number is 1."), std::string::npos) << placed;
  EXPECT_EQ(placed.find("4111"), std::string::npos) << placed;
  expect(sue, "Your choice: ");

  // The owner, on line, is told between lines.
  expect(owen, "A new order for your shop has arrived by e-mail.");

  // The order reaches the owner: on the command line ...
  RunResult show = cli({"mail", "show", "owen", "1"});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  for (const char* part : {"From:    sue", "ORDER FORM", "Atlas of the Sea", "44.90"}) {
    EXPECT_NE(show.out.find(part), std::string::npos) << part << "\n" << show.out;
  }
  // The attachment is named plainly, never by its file in the data folder.
  EXPECT_NE(show.out.find("--- Attached: the order form ---"), std::string::npos) << show.out;
  EXPECT_EQ(show.out.find(".ATT"), std::string::npos) << show.out;
  // The shopper has her receipt, never the order form nor her card.
  RunResult others = cli({"mail", "show", "sue", "1"});
  ASSERT_EQ(others.exit_code, 0) << others.err;
  EXPECT_EQ(others.out.find("ORDER FORM"), std::string::npos)
      << "only the recipient reads the order";
  for (const char* part : {"From:    owen", "Receipt for order 1 from Owen's Books", "Order no.: 1",
                           "Atlas of the Sea", "44.90", "the card ending in 1111"}) {
    EXPECT_NE(others.out.find(part), std::string::npos) << part << "\n" << others.out;
  }
  for (const char* card : {"4111111111111111", "4111 1111", "12/39"})
    EXPECT_EQ(others.out.find(card), std::string::npos) << card << "\n" << others.out;
  // Her order history lists it from the order records, with its status.
  say(sue, "X", "Your choice: ");
  say(sue, "X", "Host menu");
  expect(sue, "Your choice: ");
  std::string history = say(sue, "O", "Your choice: ");
  EXPECT_NE(history.find("Owen's Books, order 1: placed, 44.90"), std::string::npos) << history;
  // "E" and a mail's number reads that mail at once.
  std::string receipt = say(sue, "E 1", "Order no.: 1");
  EXPECT_NE(receipt.find("Your mail"), std::string::npos) << receipt;
  // The receipt deleted from her mail, the history still has the order.
  expect(sue, "Number to read");
  EXPECT_NE(say(sue, "D 1", "Your choice: ").find("You have no mail."), std::string::npos);
  std::string kept = say(sue, "O", "Your choice: ");
  EXPECT_NE(kept.find("Owen's Books, order 1: placed, 44.90"), std::string::npos) << kept;

  // ... and in the mail reader, paged by the screen.
  say(owen, "E", "Number to read");
  std::string page = say(owen, "1", "-- More");
  EXPECT_NE(page.find("From:    sue"), std::string::npos) << page;
  std::string rest = say(owen, "", "Number to read");
  EXPECT_NE(rest.find("ORDER TOTAL"), std::string::npos) << rest;
  EXPECT_NE(say(owen, "D 1", "Your choice: ").find("You have no mail."), std::string::npos);
  // The owner ordered nothing: the history says so.
  std::string none = say(owen, "O", "Your choice: ");
  EXPECT_NE(none.find("You have no orders on record."), std::string::npos) << none;

  // The whole number, as typed and as its digits: the log's addresses carry
  // port numbers, whose digits may hold any four in a row.
  for (const char* card : {"4111111111111111", "4111 1111 1111 1111"})
    EXPECT_EQ(audit_log().find(card), std::string::npos) << "no card number in the log";
}

TEST_F(MallE2E, DemoMallIsBrowsableAndAHangUpMidCheckoutLeavesNoCart) {
  demo_mall();
  // Run before the server starts, on the folder that demo_mall has just filled, so the refusal
  // comes from the data already there.
  RunResult again = cli({"demo"});
  EXPECT_NE(again.exit_code, 0) << "the demo fills a new data folder only";
  start_server();

  TelnetClient& c = login("shopper", "shopper-pass");
  to_trail_outfitters(c);
  say(c, "B", "item number");
  // Here and below "(" stands for whichever yes-or-no question comes next, as these prompts show
  // their choices in brackets. This item asks for a size and a colour as well as a quantity.
  say(c, "1", "(");
  say(c, "Y", "How many");
  say(c, "1", "Size: ");
  say(c, "M", "Colour: ");
  say(c, "Red", "(");
  say(c, "Y", "Added to your cart.");
  say(c, "X", "): ");
  // With a line in the cart, leaving the shop leads to YOUR CART. The second visit below makes the
  // same move and must not see that heading.
  say(c, "X", "YOUR CART");
  say(c, "T", "Billing name: ");
  c.hang_up();  // gone in the middle of checkout

  TelnetClient& back = login("shopper", "shopper-pass");
  to_trail_outfitters(back);
  // Leaving goes straight to the mall's main menu, which happens only when the cart is empty. Had
  // the lines outlived the first connection, YOUR CART would show up here.
  std::string left = say(back, "X", "Your choice: ");
  EXPECT_EQ(left.find("YOUR CART"), std::string::npos) << "the cart lines went with the hang-up";
  EXPECT_NE(left.find("MALL MAIN MENU"), std::string::npos) << left;
}

// Over telnet: a word finds an item by any word of its name, and a line
// typed at once after the search stops the list, back at the search prompt.
TEST_F(MallE2E, ASearchByAWordAndALineTypedAheadThatStopsIt) {
  demo_mall();
  start_server();
  TelnetClient& c = login("shopper", "shopper-pass");
  say(c, "M", "Your choice: ");
  say(c, "I", "Search for items named");
  ASSERT_TRUE(c.send_raw("teapot\r\nL\r\n"));  // the second line before the page's prompt
  std::string out = c.expect("Stoneware Teapot");
  out += c.expect("Search for items named");
  ASSERT_TRUE(c.sync());
  out += c.pending();
  EXPECT_EQ(out.find("End of the list"), std::string::npos) << out;
  EXPECT_EQ(out.find("Nothing found"), std::string::npos) << "the L was not searched for:\n" << out;
  std::string again = say(c, "pot", "Search for items named");
  EXPECT_NE(again.find("Nothing found"), std::string::npos) << "whole words only:\n" << again;
  again = say(c, "stone*", "End of the list");
  EXPECT_NE(again.find("Stoneware Teapot"), std::string::npos) << again;
}

TEST_F(MallE2E, AWindowOf132ColumnsListsEachShopWithItsDescriptionOnOneLine) {
  demo_mall();
  start_server();
  const struct {
    int width;
    const char* user;
    bool description_beside;
  } cases[] = {{80, "shopper", false}, {132, "trail", true}};
  for (const auto& w : cases) {
    SCOPED_TRACE(w.width);
    TelnetClient& c = login(w.user, std::string(w.user) + "-pass");
    c.set_window(w.width, 24);  // the window-size report comes before the next line
    say(c, "M", "Your choice: ");
    std::string list = say(c, "E", "shop number");
    size_t row = list.find("Harbour Books");
    ASSERT_NE(row, std::string::npos) << list;
    std::string line = list.substr(row, list.find('\n', row) - row);
    EXPECT_EQ(line.find("New and used books") != std::string::npos, w.description_beside) << list;
  }
}

TEST_F(MallE2E, DeletingAnOwnerTakesTheShopOutOfTheDirectory) {
  demo_mall();
  start_server();
  TelnetClient& c = login("shopper", "shopper-pass");
  say(c, "M", "Your choice: ");
  say(c, "L", "department number");
  std::string listed = say(c, "4", "shop number");
  EXPECT_NE(listed.find("TRAIL OUTFITTERS"), std::string::npos) << listed;
  // The account is deleted while no server runs, so the second listing comes from what was stored
  // on disk and not from a running server's memory.
  EXPECT_EQ(server_->stop(SIGTERM), 0);
  // Drops the connections to the stopped server. The reference c belongs to them and is not used
  // after this point; the test logs in afresh as again.
  clients_.clear();

  RunResult deleted = cli({"user", "delete", "trail"});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.err;
  start_server();
  TelnetClient& again = login("shopper", "shopper-pass");
  say(again, "M", "Your choice: ");
  say(again, "L", "department number");
  // The marker is the tail of a general prompt, since "shop number" is not asked for in an empty
  // department. Department 4 can still be chosen; only its shop is gone.
  std::string after = say(again, "4", "): ");
  EXPECT_NE(after.find("Nothing found there."), std::string::npos) << after;
  EXPECT_EQ(after.find("TRAIL OUTFITTERS"), std::string::npos) << after;
}

TEST_F(MallE2E, OrdersAreListedAndExportedForTheOwnersBooks) {
  demo_mall();
  EXPECT_EQ(cli({"orders", "list", "--shop", "trail"}).out, "no orders for trail\n");
  start_server();
  order_trail_gear(login("shopper", "shopper-pass"), true);

  RunResult list = cli({"orders", "list", "--shop", "trail"});
  EXPECT_NE(list.out.find("1\t"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("\tshopper\t1 line\t115.00\tVISA\tplaced\n"), std::string::npos)
      << list.out;

  RunResult csv = cli({"orders", "export", "--shop", "trail", "--format", "csv"});
  ASSERT_EQ(csv.exit_code, 0) << csv.err;
  std::vector<std::vector<std::string>> rows = parse_csv(csv.out);
  ASSERT_EQ(rows.size(), 2u) << csv.out;
  ASSERT_EQ(rows[0].size(), rows[1].size()) << csv.out;
  std::map<std::string, std::string> row;
  for (size_t i = 0; i < rows[0].size(); ++i) row[rows[0][i]] = rows[1][i];
  EXPECT_EQ(row["order"], "1");
  EXPECT_EQ(row["shopper"], "shopper");
  EXPECT_EQ(row["item_code"], "G200");
  EXPECT_EQ(row["item_name"], "Trekking Poles, pair") << "the comma stays inside its field";
  EXPECT_EQ(row["quantity"], "2");
  EXPECT_EQ(row["price"], "54.00");
  EXPECT_EQ(row["amount"], "108.00");
  EXPECT_EQ(row["shipping"], "Ground");
  EXPECT_EQ(row["shipping_charge"], "7.00");
  EXPECT_EQ(row["total"], "115.00");
  EXPECT_EQ(row["payment"], "VISA");
  RunResult json = cli({"orders", "export", "--shop", "trail", "--format", "json"});
  EXPECT_NE(json.out.find("\"name\": \"Trekking Poles, pair\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"total\": 115.00"), std::string::npos) << json.out;
  for (const std::string* out : {&list.out, &csv.out, &json.out}) {
    EXPECT_EQ(out->find("4111"), std::string::npos) << "no card data: " << *out;
    EXPECT_EQ(out->find("12/39"), std::string::npos) << "no expiry: " << *out;
  }
}

// The export for shipping: both addresses whole (a name with a comma,
// quotes and accents), each order's status with its dates, the filters,
// and the shop named by its owner's id or by its number in the list of
// every shop.
TEST_F(MallE2E, ExportCarriesAddressesAndStatusAndFilters) {
  demo_mall();
  start_server();
  TelnetClient& c = login("shopper", "shopper-pass");
  const std::string name = "Zo\xc3\xab \"Sue\", Jr";
  order_trail_gear(c, true, true, {name, "2 Rue de la For\xc3\xaat", "Springfield", "IL", "62701"});
  expect(c, "Your choice: ");
  say(c, "X", "Your choice: ");
  say(c, "X", "Host menu");
  expect(c, "Your choice: ");
  order_trail_gear(c, false);
  expect(c, "Your choice: ");
  say(c, "X", "Your choice: ");
  say(c, "H", "Number of the order to see");
  say(c, "1", "Cancel this order (y/n)?");
  say(c, "Y", "Number of the order to see");

  auto exported = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = {"orders", "export", "--shop", "trail", "--format", "csv"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunResult r = cli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  };
  std::string all = exported({});
  EXPECT_EQ(all.rfind("order,date,shopper,shipping,payment,item_code,item_name,size,colour,"
                      "quantity,price,amount,merchandise,discount,shipping_charge,payment_charge,"
                      "tax,total,",
                      0),
            0u)
      << "the columns from before come first, in their order";
  std::vector<std::map<std::string, std::string>> rows = csv_records(all);
  ASSERT_EQ(rows.size(), 2u) << all;
  std::map<std::string, std::string>& first = rows[0];
  EXPECT_EQ(first["order"], "1");
  EXPECT_EQ(first["status"], "cancelled");
  EXPECT_FALSE(first["cancelled_date"].empty()) << all;
  EXPECT_EQ(first["status_date"], first["cancelled_date"]);
  EXPECT_EQ(first["shipped_date"], "");
  EXPECT_EQ(first["total"], "115.00") << "the form's totals stay";
  for (const char* who : {"bill_", "ship_"}) {
    std::string w = who;
    EXPECT_EQ(first[w + "name"], name) << all;
    EXPECT_EQ(first[w + "street"], "2 Rue de la For\xc3\xaat");
    EXPECT_EQ(first[w + "city"], "Springfield");
    EXPECT_EQ(first[w + "state"], "IL");
    EXPECT_EQ(first[w + "zip"], "62701");
    EXPECT_EQ(first[w + "country"], "US");
  }
  EXPECT_EQ(rows[1]["order"], "2");
  EXPECT_EQ(rows[1]["status"], "placed");
  EXPECT_EQ(rows[1]["status_date"], rows[1]["date"]);
  EXPECT_EQ(rows[1]["ship_name"], name) << "the address kept from the first order";

  const struct {
    std::vector<std::string> filter;
    std::vector<std::string> orders;
  } filters[] = {
      {{"--status", "placed"}, {"2"}},
      {{"--status", "cancelled,shipped"}, {"1"}},
      {{"--since", "2000-01-01"}, {"1", "2"}},
      {{"--since", "2999-01-01"}, {}},
      {{"--since", "2000-01-01", "--status", "delivered"}, {}},
  };
  for (const auto& f : filters) {
    std::vector<std::string> numbers;
    for (auto& r : csv_records(exported(f.filter))) numbers.push_back(r["order"]);
    EXPECT_EQ(numbers, f.orders) << f.filter[0] << " " << f.filter[1];
  }
  for (std::vector<std::string> bad : {std::vector<std::string>{"--status", "lost"},
                                       std::vector<std::string>{"--since", "01/02/2026"},
                                       std::vector<std::string>{"--shop", "999"}}) {
    std::vector<std::string> args = {"orders", "list", "--shop", "trail"};
    args.insert(args.end(), bad.begin(), bad.end());
    EXPECT_NE(cli(args).exit_code, 0) << bad[0] << " " << bad[1];
  }

  // By number: the shop's row of "orders shops" gives the same export.
  RunResult shops = cli({"orders", "shops"});
  size_t at = shops.out.find("\ttrail\t");
  ASSERT_NE(at, std::string::npos) << shops.out;
  std::string number = shops.out.substr(shops.out.rfind('\n', at) + 1);
  number = number.substr(0, number.find('\t'));
  RunResult by_number = cli({"orders", "export", "--shop", number, "--format", "csv"});
  EXPECT_EQ(by_number.out, all);
  EXPECT_NE(by_number.err.find("(owner trail)"), std::string::npos) << by_number.err;

  RunResult json = cli({"orders", "export", "--shop", "trail", "--format", "json"});
  for (const char* part : {"\"status\": \"cancelled\"", "\"name\": \"Zo\xc3\xab \\\"Sue\\\", Jr\"",
                           "\"country\": \"US\"", "\"history\": [{\"status\": \"placed\""})
    EXPECT_NE(json.out.find(part), std::string::npos) << part << "\n" << json.out;
}

// With a server on the folder every command goes to it through the
// folder's control socket and prints, byte for byte, what it prints on the
// folder without one; the socket is the owner's alone and goes with the
// server.
TEST_F(MallE2E, ACommandSaysTheSameThroughTheServerAsOnTheFolder) {
  if (tests_on_postgresql()) GTEST_SKIP() << "a shared database takes the commands itself";
  demo_mall();
  start_server();
  order_trail_gear(login("shopper", "shopper-pass"), true);
  ASSERT_EQ(server_->stop(SIGTERM), 0);
  EXPECT_FALSE(std::filesystem::exists(data_ / "control.sock")) << "gone with its server";

  const std::vector<std::vector<std::string>> commands = {
      {"user", "list"},
      {"who"},
      {"mail", "list", "trail"},
      {"mail", "show", "trail", "1"},
      {"mail", "show", "shopper", "9"},
      {"mail", "list", "nobody"},
      {"user", "ssh-key", "list", "trail"},
      // Those above only read; the orders read the module's records, in the
      // serving host.
      {"orders", "list", "--shop", "trail"},
      {"orders", "export", "--shop", "trail", "--format", "csv"},
      {"orders", "export", "--shop", "trail", "--format", "json"},
      {"orders", "list", "--shop", "nobody"},
      {"orders", "shops"},
      {"user", "ssh-key", "remove", "trail", "1"},
      {"user", "key", "shopper"},
      {"user", "key", "shopper", "--remove", "NONE"},
      {"user", "add", "shopper", "--name", "Again", "--password-stdin"},
      {"user", "add", "two words", "--name", "Bad", "--password-stdin"},
  };
  const size_t kReads = 7;
  std::vector<RunResult> on_folder;
  for (const auto& c : commands) on_folder.push_back(cli(c, "unused-pass\n"));
  start_server();
  std::filesystem::path socket = data_ / "control.sock";
  EXPECT_TRUE(std::filesystem::is_socket(std::filesystem::symlink_status(socket)));
  EXPECT_EQ(std::filesystem::status(socket).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (size_t i = 0; i < commands.size(); ++i) {
    RunResult served = cli(commands[i], "unused-pass\n");
    EXPECT_EQ(served.out, on_folder[i].out) << commands[i][0] << " " << commands[i][1];
    EXPECT_EQ(served.err, on_folder[i].err) << commands[i][0] << " " << commands[i][1];
    EXPECT_EQ(served.exit_code, on_folder[i].exit_code) << commands[i][0] << " " << commands[i][1];
  }
  // Those that only read never wait for the write lock, which a writer
  // holds meanwhile: they read the database read-only beside it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((data_ / "quindora.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "PRAGMA busy_timeout=10000; BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
      SQLITE_OK);
  for (size_t i = 0; i < kReads; ++i) {
    RunResult r = cli(commands[i]);
    EXPECT_EQ(r.out, on_folder[i].out) << commands[i][0] << " " << commands[i][1];
    EXPECT_EQ(r.exit_code, on_folder[i].exit_code) << r.err;
  }
  EXPECT_EQ(sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // The server itself answers on the socket.
  control::Reply reply;
  std::string error;
  ASSERT_EQ(control::ask_server(data_,
                                control::Request{"mail.show", {}}
                                    .set("id", "trail")
                                    .set("number", "1")
                                    .set("mark-read", "0"),
                                &reply, &error),
            control::Asked::kAnswered)
      << error;
  EXPECT_EQ(reply.out, on_folder[3].out);
  EXPECT_NE(reply.out.find("ORDER TOTAL"), std::string::npos) << reply.out;

  // The commands that write, as they read on a folder.
  const std::vector<std::pair<std::vector<std::string>, std::string>> writes = {
      {{"user", "add", "dora", "--name", "Dora", "--key", "STAFF", "--password-stdin"},
       "added dora\n"},
      {{"user", "passwd", "dora", "--password-stdin"}, "password changed for dora\n"},
      {{"user", "key", "dora", "--add", "BUYER"}, "granted BUYER to dora\n"},
      {{"user", "key", "dora", "--remove", "STAFF"}, "removed STAFF from dora\n"},
      {{"mail", "show", "trail", "1", "--mark-read"}, on_folder[3].out},
      {{"user", "delete", "dora"}, "deleted dora\n"},
  };
  for (const auto& [args, out] : writes) {
    RunResult r = cli(args, "dora-pass-1\n");
    EXPECT_EQ(r.exit_code, 0) << args[1] << ": " << r.err;
    EXPECT_EQ(r.out, out) << args[1];
  }
  EXPECT_NE(cli({"mail", "list", "trail"}).out.find("   1  "), std::string::npos) << "now read";
  EXPECT_EQ(cli({"user", "list"}).out, on_folder[0].out) << "dora came and went";
  // Nothing the commands sent, the password above all, reaches the log.
  EXPECT_EQ(audit_log().find("dora-pass"), std::string::npos);
}

TEST_F(MallE2E, WindowSizeSetsThePageLengthOfAListing) {
  demo_mall();
  start_server();
  TelnetClient& manager = login("manager", "manager-pass");
  say(manager, "M", "Your choice: ");
  say(manager, "O", "Your choice: ");
  say(manager, "C", "Mall department code");
  for (int i = 0; i < 20; ++i) {
    walk(manager, {"D" + std::to_string(10 + i), "Y", "Department " + std::to_string(10 + i)});
  }
  say(manager, "X", "Manager's menu");

  TelnetClient& c = login("shopper", "shopper-pass", 60);
  say(c, "M", "Your choice: ");
  std::string tall = say(c, "L", "department number");
  EXPECT_NE(tall.find("End of the list"), std::string::npos) << tall;
  EXPECT_NE(tall.find(" 21. "), std::string::npos) << "all 21 on one page";
  say(c, "X", "): ");
  // The report goes ahead of the next line on the same connection.
  c.set_window(80, 16);
  std::string short_page = say(c, "L", "number (1-");
  EXPECT_NE(short_page.find("More departments follow"), std::string::npos) << short_page;
  EXPECT_EQ(short_page.find(" 11. "), std::string::npos) << "a 16-line page";
  std::string next = say(c, "", "number (1-");
  EXPECT_NE(next.find(" 11. "), std::string::npos) << next;
  // A tiny window is held to 16 lines (a raw 2 would mean 24).
  say(c, "X", "): ");
  c.set_window(80, 2);
  std::string tiny = say(c, "L", "number (1-");
  EXPECT_NE(tiny.find("More departments follow"), std::string::npos) << tiny;
  EXPECT_EQ(tiny.find(" 11. "), std::string::npos) << "held to a 16-line page";
}

TEST_F(MallE2E, RandomBytesLeaveTheServerServingTheNextUser) {
  demo_mall();
  start_server();
  // The seed is fixed and the raw output is used without a distribution, so the bytes are the same
  // on each run; only their timing against the server differs.
  std::mt19937 rng(7);
  // Built from a list of characters and not from a string literal, so that the zero byte in the
  // middle does not end the string.
  const std::string special = {'\xff', '\xff', '\xfa', '\xf0', '\xfb', '\xfd', '\xfe', '\x1f',
                               '\x01', '\r',   '\n',   '\0',   '\b',   '\x7f', '\x1b', '['};
  auto noise = [&](size_t n) {
    std::string s(n, '\0');
    for (char& ch : s) {
      // About one byte in three comes from the special set and the others from all 256 values, so
      // control sequences turn up often, whole, cut short or mixed with junk.
      ch = rng() % 3 == 0 ? special[rng() % special.size()] : static_cast<char>(rng() % 256);
    }
    return s;
  };
  // Some strangers before log-in, and one shopper deep in the mall typing
  // printable junk into every state it reaches.
  std::vector<TelnetClient*> strangers;
  // They call from another address than the users, so that their failed
  // log-ins slow down only their own address.
  for (int i = 0; i < 4; ++i) strangers.push_back(&connect(24, "127.0.0.2"));
  TelnetClient& shopper = login("shopper", "shopper-pass");
  say(shopper, "M", "Your choice: ");
  for (int round = 0; round < 60; ++round) {
    // Nothing is checked inside the loop: a stranger may well be cut off, and that is no failure.
    // What counts is the state of the server afterwards.
    for (TelnetClient* s : strangers) s->send_raw(noise(rng() % 700));
    std::string line;
    // The literal has 25 characters, so % 25 reaches each of them and not the terminating zero.
    // Lines are 0 to 39 characters long. G, the goodbye key of the host menu, is not among them.
    for (size_t i = rng() % 40; i > 0; --i) line += "LEISBTXC0123456789 ?YN,./"[rng() % 25];
    shopper.send_line(line);
    if (round % 10 == 0) strangers.front()->send_raw(std::string(5000, 'A') + "\r\n");
    strangers.back()->drain();  // keep reading so it is not dropped
  }
  // Any prompt will do, as nobody can tell which menu the junk has led to; the session only has to
  // be answering still.
  EXPECT_NE(shopper.expect(": ").find(": "), std::string::npos);
  // The next user is served as usual.
  TelnetClient& next = login("trail", "trail-pass");
  // trail owns a shop in the demo, so O has to open the workshop, which takes a working log-in,
  // menu and stored data.
  say(next, "M", "Your choice: ");
  say(next, "O", "SHOP WORKSHOP");
}

// A telnet caller from another machine may not type a card number on the
// cleartext line: the payment step says so and an option without a card
// still goes on. (Callers from this machine pay by card in the tests above.)
TEST_F(MallE2E, CardNumbersAreRefusedOnCleartextTelnetFromAnotherMachine) {
  std::string other;
  serve_beyond_loopback(&other);
  if (other.empty()) return;  // skipped, or the start failed
  TelnetClient& c = connect(24, other);
  expect(c, "User id");
  say(c, "shopper", "Password: ");
  say(c, "shopper-pass", "Your choice: ");
  to_trail_outfitters(c);
  say(c, "B", "item number");
  say(c, "2", "(");
  say(c, "Y", "How many");
  say(c, "1", "Size: ");
  say(c, "L", "Colour: ");
  say(c, "Grey", "(");
  say(c, "Y", "Added to your cart.");
  say(c, "X", "): ");
  say(c, "X", "YOUR CART");
  say(c, "T", "Billing name: ");
  say(c, "Sam Shopper", "Street address: ");
  say(c, "1 Main St", "City: ");
  say(c, "Peoria", "State");
  say(c, "IL", "ZIP code: ");
  say(c, "61602", "Extra line");
  say(c, "", "Is this correct");
  say(c, "Y", "Ship to this address");
  say(c, "Y", "Payment option");
  std::string refused = say(c, "1", "Payment option");
  EXPECT_NE(refused.find("not taken over this connection"), std::string::npos) << refused;
  EXPECT_NE(refused.find("SSH"), std::string::npos) << refused;
  EXPECT_EQ(refused.find("VISA number"), std::string::npos) << refused;
  EXPECT_NE(say(c, "5", "number: ").find("Purchase Order number: "), std::string::npos);
}

// Card data shown where it may cross the line, masked elsewhere: the owner
// reads an order placed by card from another machine over cleartext telnet
// and sees the card by its last four digits, no expiry, and where the full
// form can be read; over loopback the same mail shows it whole. The
// shopper's mail from there holds no more of it either.
TEST_F(MallE2E, CardDataIsMaskedOnCleartextTelnetFromAnotherMachine) {
  std::string other;
  serve_beyond_loopback(&other);
  if (other.empty()) return;  // skipped, or the start failed
  TelnetClient& shopper = login("shopper", "shopper-pass");
  order_trail_gear(shopper, true);
  shopper.hang_up();

  // The whole mail on one page, then the list again.
  auto read_first_mail = [&](const std::string& from, const std::string& id) {
    TelnetClient& c = connect(200, from);
    say(c, id, "Password: ");
    say(c, id + "-pass", "Your choice: ");
    say(c, "E", "Number to read");
    std::string mail = say(c, "1", "Number to read");
    c.hang_up();
    return mail;
  };
  const char* const whole[] = {"4111111111111111", "12/39"};
  std::string remote = read_first_mail(other, "trail");
  EXPECT_NE(remote.find("ORDER FORM"), std::string::npos) << remote;
  EXPECT_NE(remote.find("VISA #************1111"), std::string::npos) << remote;
  EXPECT_NE(remote.find("Card data is masked"), std::string::npos) << remote;
  EXPECT_NE(remote.find("over SSH"), std::string::npos) << remote;
  for (const char* card : whole) EXPECT_EQ(remote.find(card), std::string::npos) << remote;

  std::string local = read_first_mail("", "trail");
  EXPECT_NE(local.find("VISA #4111111111111111 EXP: 12/39"), std::string::npos) << local;
  EXPECT_EQ(local.find("Card data is masked"), std::string::npos) << local;

  std::string receipt = read_first_mail(other, "shopper");
  EXPECT_NE(receipt.find("the card ending in 1111"), std::string::npos) << receipt;
  for (const char* card : whole) EXPECT_EQ(receipt.find(card), std::string::npos) << receipt;
}

}  // namespace
}  // namespace quindora::testing
