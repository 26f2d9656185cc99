// Records read back damaged: texts that fill their fields to the last byte,
// counts, amounts and flags at the ends of their ranges, screen lengths the
// host would never store. Every dialogue that shows them runs, then a short
// random run; nothing may read past a field or misbehave.
#include <limits>

#include "accounts/accounts.h"
#include "fuzz/dialogue_fuzz.h"

namespace quindora::fuzz {
namespace {

namespace rec = records;
using I16 = std::numeric_limits<int16_t>;
using I32 = std::numeric_limits<int32_t>;

// Each kind of record is filled with its own letter, so that a text read on
// past its field shows as a run longer than the record's longest text.
struct Fill {
  char letter;
  size_t longest;
};
constexpr Fill kShopFill{'S', 41};
constexpr Fill kItemFill{'I', 31};
constexpr Fill kDescriptionFill{'Q', 1929};
constexpr Fill kDepartmentFill{'M', 31};
constexpr Fill kWelcomeFill{'W', 1921};
constexpr Fill kCartFill{'C', 31};
constexpr Fill kCustomerFill{'U', 30};
constexpr Fill kAccountFill{'A', 30};
constexpr Fill kFills[] = {kShopFill,    kItemFill, kDescriptionFill, kDepartmentFill,
                           kWelcomeFill, kCartFill, kCustomerFill,    kAccountFill};

void expect_no_overrun(const std::string& out) {
  for (const Fill& f : kFills) {
    size_t run = 0;
    for (char c : out) {
      run = c == f.letter ? run + 1 : 0;
      if (run > f.longest) {
        ADD_FAILURE() << "a text of '" << f.letter << "' records ran past its field:\n"
                      << escaped(out);
        return;
      }
    }
  }
}

// The numbers a damaged record may hold; one set per case.
struct Numbers {
  int32_t money;   // prices, amounts, rates, order number
  int16_t small;   // weights, quantities
  uint16_t flags;  // every flag word
  uint16_t departments;
  uint8_t screen;  // account byte 210
};

template <size_t N>
void fill(char (&field)[N], const Fill& f) {
  std::memset(field, f.letter, N);
}

// Every text that is not part of a key fills its field to the last byte.
void damage_texts(RecordWriter& w) {
  w.rewrite_all<rec::Shop>(rec::kShops, [](rec::Shop& s) {
    for (char* t : {s.name, s.text2, s.text3}) std::memset(t, kShopFill.letter, 30);
    fill(s.text4, kShopFill);
    for (auto& n : s.pay_name) fill(n, kShopFill);
    for (auto& n : s.ship_name) fill(n, kShopFill);
    fill(s.home_state, kShopFill);
    fill(s.short_description, kShopFill);
    fill(s.description_file, kShopFill);
  });
  w.rewrite_all<rec::Item>(rec::kItems, [](rec::Item& i) {
    fill(i.head.name, kItemFill);
    fill(i.description, kDescriptionFill);
  });
  w.rewrite_all<rec::MallDepartment>(rec::kDepartments,
                                     [](rec::MallDepartment& d) { fill(d.name, kDepartmentFill); });
  w.rewrite_all<rec::ShopDepartment>(rec::kShopDepartments,
                                     [](rec::ShopDepartment& d) { fill(d.name, kDepartmentFill); });
  w.rewrite_all<rec::WelcomeMessage>(rec::kMessages,
                                     [](rec::WelcomeMessage& m) { fill(m.text, kWelcomeFill); });
  w.rewrite_all<rec::CartLine>(rec::kCart, [](rec::CartLine& c) {
    fill(c.item_code, kCartFill);
    fill(c.item_name, kCartFill);
    fill(c.size, kCartFill);
    fill(c.colour, kCartFill);
    fill(c.reserved, kCartFill);
  });
  w.rewrite_all<rec::Customer>(rec::kCustomers, [](rec::Customer& c) {
    for (rec::AddressBlock* b : {&c.billing, &c.shipping}) {
      fill(b->name, kCustomerFill);
      fill(b->address, kCustomerFill);
      fill(b->city, kCustomerFill);
      fill(b->state, kCustomerFill);
      fill(b->zip, kCustomerFill);
      fill(b->extra, kCustomerFill);
    }
    fill(c.tax_exemption, kCustomerFill);
    fill(c.name_on_card, kCustomerFill);
  });
}

void damage_numbers(RecordWriter& w, const Numbers& n) {
  w.rewrite_all<rec::Shop>(rec::kShops, [&](rec::Shop& s) {
    for (int k = 0; k < rec::kSlots; ++k) {
      put_value(&s, offsetof(rec::Shop, pay_amount) + 4 * k, n.money);
      put_value(&s, offsetof(rec::Shop, pay_flags) + 2 * k, n.flags);
      put_value(&s, offsetof(rec::Shop, ship_first) + 4 * k, n.money);
      put_value(&s, offsetof(rec::Shop, ship_additional) + 4 * k, n.money);
      put_value(&s, offsetof(rec::Shop, ship_flags) + 2 * k, n.flags);
    }
    put_value(&s, offsetof(rec::Shop, tax_rate), n.money);
    put_value(&s, offsetof(rec::Shop, discount_rate), n.money);
    put_value(&s, offsetof(rec::Shop, last_order_number), n.money);
    put_value(&s, offsetof(rec::Shop, shop_flags), n.flags);
    put_value(&s, offsetof(rec::Shop, department_count), n.departments);
  });
  w.rewrite_all<rec::Item>(rec::kItems, [&](rec::Item& i) {
    put_value(&i.head, offsetof(rec::ItemHead, price), n.money);
    put_value(&i.head, offsetof(rec::ItemHead, weight), n.small);
    put_value(&i.head, offsetof(rec::ItemHead, flags), n.flags);
  });
  w.rewrite_all<rec::CartLine>(rec::kCart, [&](rec::CartLine& c) {
    put_value(&c, offsetof(rec::CartLine, quantity), n.small);
    put_value(&c, offsetof(rec::CartLine, unit_weight), n.small);
    put_value(&c, offsetof(rec::CartLine, unit_price), n.money);
    put_value(&c, offsetof(rec::CartLine, unit_discount), n.money);
  });
}

// Account texts without terminators and a raw screen length.
void damage_accounts(testing::TestHost& host, const std::vector<std::string>& ids, bool texts,
                     uint8_t screen) {
  for (const std::string& id : ids) {
    auto record = host.core().accounts().load(id);
    ASSERT_TRUE(record.has_value()) << id;
    if (texts) std::memset(record->data() + accounts::kFullNameAt, kAccountFill.letter, 170);
    (*record)[accounts::kScreenLengthAt] = screen;
    ASSERT_TRUE(host.core().accounts().update(*record));
  }
}

// Cart lines and a customer record of dan's from an earlier visit, for the
// damage to reach them.
void put_old_cart_and_customer(RecordWriter& w) {
  for (const char* code : {"K1", "K2"}) {
    rec::CartLine c;
    std::memset(&c, 0, sizeof c);
    put_text(c.shopper, "dan");
    put_text(c.shop_key, "ann");
    put_text(c.item_code, code);
    put_text(c.item_name, "Kite");
    put_value(&c, offsetof(rec::CartLine, quantity), int16_t{1});
    put_value(&c, offsetof(rec::CartLine, unit_price), int32_t{1000});
    EXPECT_TRUE(w.on(rec::kCart).insert(&c));
  }
  rec::Customer u;
  std::memset(&u, 0, sizeof u);
  put_text(u.user_id, "dan");
  put_text(u.tax_exemption, "NONE");
  EXPECT_TRUE(w.on(rec::kCustomers).insert(&u));
}

// What each role does that shows the records: the shopper's whole road,
// the owner's views of the shop, the manager's lists and a shop made from
// an account.
const std::vector<std::string> kShopperRoad = {
    // the directory, a shop with departments, its items, two cart lines
    "", "L", "1", "1", "", "2", "B", "", "1", "Y", "2", "Y", "1", "Y", "1", "Y",
    // the cart: the old lines and the new reviewed, then checkout to the order
    "X", "X", "R", "Y", "Y", "Y", "Y", "T", "Y", "Y", "1", "4111111111111111", "12/30", "", "Y",
    "1", "Y", "Y",
    // search, the list of all shops, a description file, feedback
    "X", "I", "Kite", "", "X", "E", "", "3", "G", "", "X", "E 1", "2", "F", "topic", "text", "/S",
    "X"};
const std::vector<std::string> kOwnerViews = {"O", "A",    "X",  "P", "1",  "X",  "S", "1",  "X",
                                              "I", "GAME", "K1", "7", "/S", "N",  "C", "K1", "MAIN",
                                              "X", "D",    "",   "X", "W",  "/S", "G", "OK", "X"};
// clang-format off
const std::vector<std::string> kManagerViews = {
    "O", "M", "ann", "A", "X", "K", "N", "X",
    "O", "L", "TOYS", "ann", "N", "X", "X",
    "C", "TOYS", "X", "X",
    "M", "eve", "Y", "A", "X", "X",
    "O", "M", "", "X", "W", "/S", "X"};
// clang-format on

struct Case {
  const char* name;
  bool texts;
  bool numbers;
  Numbers values;
};

class DamagedRecordsTest : public ::testing::TestWithParam<Case> {};

TEST_P(DamagedRecordsTest, DialoguesShowThemSafely) {
  const Case& c = GetParam();
  DialogueFuzz fuzz(static_cast<uint32_t>(env_number("QUINDORA_FUZZ_SEED", 7)));
  fuzz.check_counts(false);
  fuzz.watch_output(expect_no_overrun);
  put_old_cart_and_customer(fuzz.records());
  if (c.texts) damage_texts(fuzz.records());
  if (c.numbers) damage_numbers(fuzz.records(), c.values);
  damage_accounts(fuzz.host(), {"boss", "ann", "dan", "eve"}, c.texts, c.values.screen);

  fuzz.script("dan", kShopperRoad);
  fuzz.script("ann", kOwnerViews);
  fuzz.script("boss", kManagerViews);
  fuzz.run(env_number("QUINDORA_FUZZ_STEPS", 400));
}

INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedRecordsTest,
    ::testing::Values(
        Case{"texts_unterminated", true, false, {0, 0, 0, 0, 24}},
        Case{"numbers_at_the_top", false, true, {I32::max(), I16::max(), 0xFFFF, 0xFFFF, 255}},
        Case{"numbers_at_the_bottom", false, true, {I32::min(), I16::min(), 0x8000, 0x8000, 0}},
        Case{"zeros", false, true, {0, 0, 0, 0, 1}},
        Case{"just_below_zero", false, true, {-1, -1, 0x7FFF, 0x7FFF, 2}},
        Case{"everything_at_once", true, true, {I32::max(), I16::min(), 0xFFFF, 0xFFFF, 255}}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quindora::fuzz
