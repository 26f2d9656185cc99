/*
 * Builds a demo mall as plain data: the accounts, the message numbers that count as refusals, and
 * one flat list of lines for the manager to type. demo_script is the way in; it appends to that
 * list through Script, first the mall's welcome and departments, then each shop through
 * build_shop, and last the links, which name a department and a shop that must both exist by then.
 * Each line answers the prompt that the lines before it lead to, so one line added or dropped
 * shifts the meaning of those that follow.
 */
#include "module/demo.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/frame.h"
#include "frame/messages.h"

namespace quindora::frame {
namespace {

// Messages that mean an answer was refused.
constexpr int kRefusals[] = {msg::kNoAccountRecord,    msg::kNoSuchMallDepartment,
                             msg::kUserHasNoShop,      msg::kDescriptionNotWritten,
                             msg::kCardTypeOutOfRange, msg::kCopyMoveFailed,
                             msg::kBadQuantity,        msg::kCardNumberCharacters,
                             msg::kBadCardNumber,      msg::kBadExpiry,
                             msg::kOrderNotWritten,    msg::kNotAListNumber,
                             msg::kChooseOneTo,        msg::kAnswerYesOrNo,
                             msg::kTextUnavailable,    msg::kUnknownCommand,
                             msg::kUnknownLongCommand, msg::kRateOutOfRange,
                             msg::kMainDepartmentKept, msg::kNoSuchSourceDepartment,
                             msg::kSourceIsHere,       msg::kRecordGone};

// A shop offers at most six payment options; one is kept for the purchase
// order.
constexpr int kCardOptions = 5;

// Texts are held just as they are typed, so a weight such as "3,8" is not parsed here; the three
// flags turn into Y or N answers in build_shop.
struct Item {
  std::string code, name, weight, price;
  bool size = false, colour = false, discount = false;
  std::string description;
};

struct ShopDepartment {
  std::string code, name;  // "MAIN" is there from the start
  std::vector<Item> items;
};

// The owner must be the user id of one of demo_accounts, and each entry of mall_departments a code
// that demo_script creates, because both are typed as answers when the shop is linked.
struct Shop {
  std::string owner, name, state, tax, discount, blurb;
  std::vector<std::string> mall_departments;
  std::vector<ShopDepartment> departments;
};

// The mall's welcome text in demo_script speaks of three shops, so a change in their number has to
// be made there too.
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

// The first field is the user id that Shop::owner and the script's typist refer to. Only the
// manager's entry ends in true. The shopper owns no shop and has an empty company.
std::vector<host::DemoAccount> demo_accounts() {
  return {
      {"manager", "Morgan Manager", "Quindora Mall", "1 Mall Square", "Portland, ME 04101",
       "207-555-0100", 'F', "the mall manager", true},
      {"harbour", "Hal Harbour", "Harbour Books", "4 Quay Street", "Bar Harbor, ME 04609",
       "207-555-0141", 'M', "owner of Harbour Books", false},
      {"teacorner", "Tamsin Leaf", "Tea Corner", "12 Maple Row", "Burlington, VT 05401",
       "802-555-0112", 'F', "owner of Tea Corner", false},
      {"trail", "Theo Trail", "Trail Outfitters", "7 Summit Road", "Conway, NH 03818",
       "603-555-0177", 'M', "owner of Trail Outfitters", false},
      {"shopper", "Sam Shopper", "", "22 Elm Street", "Springfield, MA 01103", "413-555-0190", 0,
       "a shopper", false},
  };
}

// Appends to a list it does not own, which must outlive it; in demo_script that is the lines of
// the script being returned, so nothing needs copying at the end.
class Script {
 public:
  explicit Script(std::vector<std::string>* lines) : lines_(lines) {}
  void type(std::initializer_list<std::string> lines) {
    lines_->insert(lines_->end(), lines.begin(), lines.end());
  }

 private:
  std::vector<std::string>* lines_;
};

// The manager's lines for one shop: create it, fill its record, payment
// and shipping options, departments, items, description and welcome.
void build_shop(Script& s, const Shop& shop, int card_types) {
  // The Y answers kCreateShop, which shop_user_id enters only when the user has no shop yet. For
  // an existing shop it would go to the owner's menu instead, and the Y would be taken there as a
  // command.
  s.type({"M", shop.owner, "Y"});
  s.type({"A", "1", shop.name, "5", shop.state, "6", shop.tax, "7", shop.discount, "9", shop.blurb,
          "X"});
  // Payment: the card types (leaving room for the purchase order), then a
  // purchase order.
  int option = 1;
  // With 7 card types this gives 5, leaving option 6 for the purchase order; with none the loop is
  // skipped and the purchase order becomes option 1.
  int cards = std::min(card_types, kCardOptions);
  s.type({"P"});
  for (int i = 0; i < cards; ++i, ++option) {
    s.type({std::to_string(option), std::to_string(i + 1), "N"});
  }
  // The loop leaves option one past the last card: after 3 card types the purchase order is typed
  // as option 4.
  s.type({std::to_string(option), "Purchase Order", "N", "X"});
  // Shipping by weight, and flat.
  s.type(
      {"S", "1", "Ground", "4.50,1.25", "2", "Flat rate", "7.95", "3", "Express", "12,2.50", "X"});
  for (const ShopDepartment& d : shop.departments) {
    // create_shop_yes has already inserted MAIN, so the Y and the name that follow a new code
    // would not fit it.
    if (d.code == "MAIN") continue;
    s.type({"D", d.code, "Y", d.name, "X"});
  }
  // A second pass, this time with MAIN, so that each department exists before items are put in it.
  for (const ShopDepartment& d : shop.departments) {
    s.type({"I", d.code});
    for (const Item& item : d.items) {
      // Each yes-or-no option gets an explicit answer, so a flag that is false is typed as N and
      // not left out.
      s.type({item.code, "Y", "1", item.name, "2", item.weight, "3", item.size ? "Y" : "N", "4",
              item.colour ? "Y" : "N", "5", item.discount ? "Y" : "N", "6", item.price});
      // Option 7 is skipped for an item without a description, so no empty text is entered.
      if (!item.description.empty()) s.type({"7", item.description, "/S"});
      // The N closes the item, and the next line is then either another item's code or the X after
      // the loop.
      s.type({"N"});
    }
    s.type({"X"});
  }
  s.type({"G", shop.blurb + ".", "Orders leave within two working days.", "OK", "W",
          "Welcome to " + shop.name + "!", "/S", "X"});
}

}  // namespace

host::DemoScript demo_script(void* context) {
  // Opened before options() is called below, since the card type count is to come from the module
  // started on this context.
  ContextScope scope(context);
  host::DemoScript script;
  script.accounts = demo_accounts();
  script.typist = "manager";
  script.refusals.assign(std::begin(kRefusals), std::end(kRefusals));

  Script s(&script.lines);
  s.type({"O"});
  s.type({"W", "Welcome to the Quindora demo mall!",
          "Three shops are open: books, tea and outdoor gear.", "/S"});
  // These codes have to cover each one listed under mall_departments in demo_shops.
  const struct {
    const char* code;
    const char* name;
  } mall_departments[] = {{"BOOKS", "Books and Maps"},
                          {"FOOD", "Food and Drink"},
                          {"OUTDOR", "The Great Outdoors"},
                          {"GIFTS", "Gifts"}};
  s.type({"C"});
  // The Y accepts the creation of a code that is not there yet, and the name follows, as in BOOKS,
  // Y, Books and Maps.
  for (const auto& d : mall_departments) s.type({d.code, "Y", d.name});
  s.type({"X"});
  std::vector<Shop> shops = demo_shops();
  for (const Shop& shop : shops) {
    build_shop(s, shop, options().card_type_count);
    // Leaving the workshop leads to the main menu; O is the manager's menu.
    s.type({"O"});
  }
  // Runs after all shops are built. For the first shop it types L, BOOKS, harbour, Y, X, X; the
  // two X lines lead back to where the next round can begin with L.
  for (const Shop& shop : shops) {
    for (const std::string& d : shop.mall_departments) s.type({"L", d, shop.owner, "Y", "X", "X"});
  }
  return script;
}

}  // namespace quindora::frame
