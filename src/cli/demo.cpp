#include "cli/demo.h"

#include <sodium.h>

#include <algorithm>
#include <climits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "accounts/accounts.h"

namespace quindora::server {

namespace {

// Messages that mean an answer was refused; one in the output of a demo
// step means the script and the dialogue disagree.
constexpr int kRefusals[] = {73,  84,  86,  95,  115, 128, 156, 183, 184, 186, 205,
                             214, 215, 216, 217, 218, 219, 222, 226, 227, 228, 229};

// Status events one step may cause before it is taken to run away.
constexpr int kEventBound = 100000;

class DemoTerminal : public core::Terminal {
 public:
  void deliver(std::string_view bytes) override { text_.append(bytes); }
  bool output_pending() const override { return false; }
  std::string take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
};

struct DemoUser {
  accounts::AccountData data;
  std::string role;
  bool manager = false;
  std::string password;
};

struct Item {
  std::string code, name, weight, price;
  bool size = false, colour = false, discount = false;
  std::string description;
};

struct ShopDepartment {
  std::string code, name;  // "MAIN" is there from the start
  std::vector<Item> items;
};

struct Shop {
  std::string owner, name, state, tax, discount, blurb;
  std::vector<std::string> mall_departments;
  std::vector<ShopDepartment> departments;
};

// A password of 14 letters and digits without look-alikes.
std::string new_password() {
  static const char kAlphabet[] = "abcdefghjkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY346789";
  std::string out;
  for (int i = 0; i < 14; ++i) {
    out += kAlphabet[randombytes_uniform(static_cast<uint32_t>(sizeof kAlphabet - 1))];
  }
  return out;
}

class Demo {
 public:
  Demo(core::HostCore& core, std::ostream& err) : core_(core), err_(err) {}

  // Logs the user on a fresh channel and enters the mall.
  bool enter(const std::string& id) {
    ch_ = core_.attach(&terminal_);
    if (ch_ < 0 || !core_.log_on(ch_, id) || !core_.enter_module(ch_)) {
      return fail("cannot take " + id + " into the mall");
    }
    settle();
    terminal_.take();
    return true;
  }

  void leave() {
    if (ch_ >= 0) core_.hang_up(ch_);
    ch_ = -1;
  }

  // Types the lines in turn; false at the first one refused.
  bool type(std::initializer_list<std::string> lines) {
    for (const std::string& line : lines) {
      // The host cuts a line to the prompt's input limit without a word;
      // a demo text cut that way would show up half-written in the mall.
      if (line.size() > static_cast<size_t>(std::max(core_.input_limit(ch_), 0))) {
        return fail("\"" + line + "\" is longer than its prompt takes");
      }
      core_.line(ch_, line);
      settle();
      std::string out = terminal_.take();
      if (!core_.in_module(ch_)) return fail("\"" + line + "\" left the mall");
      for (int refusal : kRefusals) {
        if (out.find("{" + std::to_string(refusal) + "|") != std::string::npos ||
            out.find("{" + std::to_string(refusal) + "}") != std::string::npos) {
          return fail("the mall refused \"" + line + "\" with message " + std::to_string(refusal));
        }
      }
    }
    return true;
  }

  bool fail(const std::string& why) {
    if (failed_) return false;
    failed_ = true;
    err_ << "quindora: the demo mall could not be built: " << why << "\n";
    return false;
  }

 private:
  void settle() {
    int events = 0;
    while (core_.events_due() && events < kEventBound) events += std::max(core_.run_cycle(), 1);
  }

  core::HostCore& core_;
  std::ostream& err_;
  DemoTerminal terminal_;
  int ch_ = -1;
  bool failed_ = false;
};

std::vector<Shop> demo_shops() {
  return {
      {"harbour",
       "Harbour Books",
       "ME",
       "5.5",
       "10",
       "New and used books, maps and charts",
       {"BOOKS", "GIFTS"},
       {{"MAIN",
         "Main department",
         {{"B100", "Atlas of the Northern Seas", "3,8", "34.50", false, false, true,
           "Sixty charts of the northern seas, with tide tables."},
          {"B110", "Knots for Sailors", "0,12", "12.95", false, false, true, ""},
          {"B120", "A Lighthouse Year", "1,4", "18.00", false, false, false, ""}}},
        {"MAPS",
         "Maps and Charts",
         {{"M200", "Harbour Chart, folded", "0,4", "9.50", false, false, false, ""},
          {"M210", "Coastal Walking Map", "0,3", "7.25", false, false, false, ""}}},
        {"CARDS",
         "Cards and Prints",
         {{"C300", "Lighthouse Print", "0,6", "15.00", true, false, false,
           "A print on heavy paper; choose A4 or A3."},
          {"C310", "Greeting Cards, six", "0,5", "8.00", false, false, false, ""}}}}},
      {"teacorner",
       "Tea Corner",
       "VT",
       "6",
       "0",
       "Loose teas, cups and all for the pot",
       {"FOOD", "GIFTS"},
       {{"MAIN",
         "Main department",
         {{"T100", "Breakfast Blend, 250 g", "0,9", "6.80", false, false, false, ""},
          {"T110", "Smoky Black, 100 g", "0,4", "5.40", false, false, false, ""},
          {"T120", "Green Sencha, 100 g", "0,4", "7.90", false, false, false, ""}}},
        {"WARE",
         "Teaware",
         {{"W200", "Stoneware Teapot", "2,0", "29.00", false, true, false,
           "Holds four cups; in blue, green or sand."},
          {"W210", "Tea Cup and Saucer", "0,10", "9.00", false, true, false, ""}}}}},
      {"trail",
       "Trail Outfitters",
       "NH",
       "0",
       "5",
       "Clothing and gear for the hills",
       {"OUTDOR", "GIFTS"},
       {{"MAIN",
         "Main department",
         {{"O100", "Trail T-Shirt", "0,6", "19.50", true, true, true,
           "Soft cotton; sizes S to XL, in several colours."},
          {"O110", "Wool Hiking Socks", "0,4", "11.00", true, true, true, ""},
          {"O120", "Rain Jacket", "1,2", "89.00", true, true, false, ""}}},
        {"GEAR",
         "Gear",
         {{"G200", "Trekking Poles, pair", "1,8", "54.00", false, false, false, ""},
          {"G210", "Water Bottle, 1 l", "0,7", "14.50", false, true, false, ""},
          {"G220", "Head Torch", "0,3", "24.00", false, false, false, ""}}}}},
  };
}

// The manager's script for one shop: create it, fill its record, payment
// and shipping options, departments, items, description and welcome.
bool build_shop(Demo& demo, const Shop& shop, const Config& config) {
  bool ok = demo.type({"M", shop.owner, "Y"}) &&
            demo.type({"A", "1", shop.name, "5", shop.state, "6", shop.tax, "7", shop.discount, "9",
                       shop.blurb, "X"});
  // Payment: the configured card types (leaving room for the purchase
  // order), then a purchase order.
  int option = 1;
  size_t cards = std::min<size_t>(config.card_types.size(), 5);
  ok = ok && demo.type({"P"});
  for (size_t i = 0; ok && i < cards; ++i, ++option) {
    ok = demo.type({std::to_string(option), std::to_string(i + 1), "N"});
  }
  ok = ok && demo.type({std::to_string(option), "Purchase Order", "N", "X"});
  // Shipping by weight, and flat.
  ok = ok && demo.type({"S", "1", "Ground", "4.50,1.25", "2", "Flat rate", "7.95", "3", "Express",
                        "12,2.50", "X"});
  for (const ShopDepartment& d : shop.departments) {
    if (!ok || d.code == "MAIN") continue;
    ok = demo.type({"D", d.code, "Y", d.name, "X"});
  }
  for (const ShopDepartment& d : shop.departments) {
    if (!ok) break;
    ok = demo.type({"I", d.code});
    for (const Item& item : d.items) {
      if (!ok) break;
      ok = demo.type({item.code, "Y", "1", item.name, "2", item.weight, "3", item.size ? "Y" : "N",
                      "4", item.colour ? "Y" : "N", "5", item.discount ? "Y" : "N", "6",
                      item.price});
      if (ok && !item.description.empty()) ok = demo.type({"7", item.description, "/S"});
      ok = ok && demo.type({"N"});
    }
    ok = ok && demo.type({"X"});
  }
  return ok && demo.type({"G", shop.blurb + ".", "Orders leave within two working days.", "OK", "W",
                          "Welcome to " + shop.name + "!", "/S", "X"});
}

}  // namespace

int run_demo(const Place& place, std::ostream& out, std::ostream& err) {
  Config config;
  std::string error;
  if (!load_config(place.data_dir, place.config, &config, &error)) {
    err << "quindora: " << error << "\n";
    return 1;
  }
  if (config.manager_key.empty()) {
    err << "quindora: the settings name no manager key (mall.manager_key)\n";
    return 1;
  }
  core::HostSettings settings = host_settings(config, place);
  settings.test_messages = true;
  std::unique_ptr<core::HostCore> core = core::HostCore::start(settings, &error);
  if (!core) {
    err << "quindora: cannot start the host: " << error.substr(0, error.find('\n')) << "\n";
    return 1;
  }
  if (!core->accounts().ids().empty()) {
    err << "quindora: " << place.data_dir.string()
        << " already has accounts; the demo fills a new data folder\n";
    return 1;
  }
  if (sodium_init() < 0) {
    err << "quindora: no random numbers for the passwords\n";
    return 1;
  }

  auto person = [](std::string id, std::string name, std::string company, std::string address,
                   std::string city, std::string phone, char sex) {
    accounts::AccountData d;
    d.id = std::move(id);
    d.full_name = std::move(name);
    d.company = std::move(company);
    d.address = std::move(address);
    d.city = std::move(city);
    d.phone = std::move(phone);
    d.sex = sex;
    return d;
  };
  std::vector<DemoUser> users = {
      {person("manager", "Morgan Manager", "Quindora Mall", "1 Mall Square", "Portland, ME 04101",
              "207-555-0100", 'F'),
       "the mall manager", true, ""},
      {person("harbour", "Hal Harbour", "Harbour Books", "4 Quay Street", "Bar Harbor, ME 04609",
              "207-555-0141", 'M'),
       "owner of Harbour Books", false, ""},
      {person("teacorner", "Tamsin Leaf", "Tea Corner", "12 Maple Row", "Burlington, VT 05401",
              "802-555-0112", 'F'),
       "owner of Tea Corner", false, ""},
      {person("trail", "Theo Trail", "Trail Outfitters", "7 Summit Road", "Conway, NH 03818",
              "603-555-0177", 'M'),
       "owner of Trail Outfitters", false, ""},
      {person("shopper", "Sam Shopper", "", "22 Elm Street", "Springfield, MA 01103",
              "413-555-0190", 0),
       "a shopper", false, ""},
  };
  for (DemoUser& u : users) {
    u.data.screen_length = config.screen_length;
    u.password = new_password();
    if (!core->accounts().create(u.data, &error) ||
        !core->accounts().set_password(u.data.id, u.password)) {
      err << "quindora: cannot add the demo account " << u.data.id << ": " << error << "\n";
      return 1;
    }
    if (u.manager && !core->accounts().grant_key(u.data.id, config.manager_key)) {
      err << "quindora: cannot give the demo account " << u.data.id << " its key\n";
      return 1;
    }
  }

  Demo demo(*core, err);
  bool ok = demo.enter("manager") && demo.type({"O"}) &&
            demo.type({"W", "Welcome to the Quindora demo mall!",
                       "Three shops are open: books, tea and outdoor gear.", "/S"});
  const struct {
    const char* code;
    const char* name;
  } mall_departments[] = {{"BOOKS", "Books and Maps"},
                          {"FOOD", "Food and Drink"},
                          {"OUTDOR", "The Great Outdoors"},
                          {"GIFTS", "Gifts"}};
  ok = ok && demo.type({"C"});
  for (const auto& d : mall_departments) ok = ok && demo.type({d.code, "Y", d.name});
  ok = ok && demo.type({"X"});
  std::vector<Shop> shops = demo_shops();
  for (const Shop& shop : shops) {
    ok = ok && build_shop(demo, shop, config);
    // Leaving the workshop leads to the main menu; O is the manager's menu.
    ok = ok && demo.type({"O"});
  }
  for (const Shop& shop : shops) {
    for (const std::string& d : shop.mall_departments) {
      ok = ok && demo.type({"L", d, shop.owner, "Y", "X", "X"});
    }
  }
  demo.leave();
  if (!ok) return 1;
  core->log_line("demo mall built");

  out << "The demo mall is ready in " << place.data_dir.string() << ".\n"
      << "Its accounts (the passwords are shown only now):\n";
  for (const DemoUser& u : users) {
    out << "  " << u.data.id << std::string(12 - std::min<size_t>(u.data.id.size(), 11), ' ')
        << u.password << "   " << u.role << "\n";
  }
  return 0;
}

}  // namespace quindora::server
