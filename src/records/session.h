// The per-channel session record: everything a user's dialogue keeps
// between host calls, apart from the state number (the channel substate).
// The host zero-fills it when the user enters the module.
#pragma once

#include "records/cart_line.h"
#include "records/customer.h"
#include "records/item.h"
#include "records/layout.h"
#include "records/mall_department.h"
#include "records/shop.h"
#include "records/welcome_message.h"

namespace quindora::records {

// Session flags (Session::flags).
enum SessionFlag : uint16_t {
  kLeaveModule = 0x0001,
  kShowingText = 0x0002,
  kInEditor = 0x0004,
  kOwnsShop = 0x0008,
  kListManagerShops = 0x0010,
  kListOwnerItems = 0x0020,
  kListAllShops = 0x0040,
  kListSearch = 0x0080,
  kListManagerDepartments = 0x0100,
  kListDepartments = 0x0200,
  kListDepartmentShops = 0x0400,
  kListShopperItems = 0x0800,
  kWatchOrderForm = 0x1000,
  kWritingOrderForm = 0x2000,
  kNewCustomer = 0x4000,
  kChangeOneLine = 0x8000,  // an address line is typed again alone
};
// The eight kList... flags of SessionFlag together, 0x0010 to 0x0800. A new listing flag outside
// that range must be added to this mask by hand.
constexpr uint16_t kAnyListing = 0x0FF0;
// kAnyListing plus kShowingText (0x0002) and kWritingOrderForm (0x2000). kInEditor and
// kWatchOrderForm are not part of it.
constexpr uint16_t kLineNotCommand = 0x2FF2;

// Listing flags (Session::listing_flags).
enum ListingFlag : uint16_t {
  kListShopDepartmentCodes = 0x0001,
  kListShopDepartmentsNumbered = 0x0002,
};

#pragma pack(push, 1)
// Where an item search by words stands between pages. A search by first
// letters keeps its places in the item file in list_position and
// page_start_position instead, and leaves `words` empty.
struct SearchState {
  char words[192];       // the folded words searched for, blank-separated
  uint8_t page_pass;     // 1: items with every word in the name; 2: the rest
  uint8_t next_pass;     // the same for next_key
  uint8_t page_key[35];  // word-file sort key of the page's first candidate
  uint8_t next_key[35];  // ... of the first candidate after the page
  uint8_t at_end;        // the page shown is the last one
};

struct Session {
  Shop shop;
  ItemHead item;
  WelcomeMessage message;  // its text also holds item descriptions and mail
  CartLine cart_line;
  MallDepartment mall_department;
  Customer customer;
  char shop_key[30];        // followed directly by department_code: together
  char department_code[7];  // they form the shop-department key
  char department_name[31];
  int16_t payment_choice;
  char payment_reference[23];
  char card_expiry[9];
  int16_t shipping_choice;
  int32_t goods_total;
  int32_t discount_total;
  int16_t weight_total;
  int16_t menu_state;
  int16_t row_counter;
  int16_t page_start_row;
  char default_answer;
  int32_t list_position;
  int32_t page_start_position;
  int32_t text_stream;
  uint16_t flags;
  uint16_t listing_flags;
  char name_on_card[30];
  SearchState search;
  int16_t page_lines;   // screen lines written on the listing's page so far
  int16_t tallest_row;  // lines of the tallest row on that page
};
#pragma pack(pop)

QUINDORA_FIELD(SearchState, words, 0);
QUINDORA_FIELD(SearchState, page_pass, 192);
QUINDORA_FIELD(SearchState, next_pass, 193);
QUINDORA_FIELD(SearchState, page_key, 194);
QUINDORA_FIELD(SearchState, next_key, 229);
QUINDORA_FIELD(SearchState, at_end, 264);
static_assert(sizeof(SearchState) == 265);

QUINDORA_FIELD(Session, shop, 0);
QUINDORA_FIELD(Session, item, 672);
QUINDORA_FIELD(Session, message, 761);
QUINDORA_FIELD(Session, cart_line, 2712);
QUINDORA_FIELD(Session, mall_department, 2870);
QUINDORA_FIELD(Session, customer, 2908);
QUINDORA_FIELD(Session, shop_key, 3246);
QUINDORA_FIELD(Session, department_code, 3276);
QUINDORA_FIELD(Session, department_name, 3283);
QUINDORA_FIELD(Session, payment_choice, 3314);
QUINDORA_FIELD(Session, payment_reference, 3316);
QUINDORA_FIELD(Session, card_expiry, 3339);
QUINDORA_FIELD(Session, shipping_choice, 3348);
QUINDORA_FIELD(Session, goods_total, 3350);
QUINDORA_FIELD(Session, discount_total, 3354);
QUINDORA_FIELD(Session, weight_total, 3358);
QUINDORA_FIELD(Session, menu_state, 3360);
QUINDORA_FIELD(Session, row_counter, 3362);
QUINDORA_FIELD(Session, page_start_row, 3364);
QUINDORA_FIELD(Session, default_answer, 3366);
QUINDORA_FIELD(Session, list_position, 3367);
QUINDORA_FIELD(Session, page_start_position, 3371);
QUINDORA_FIELD(Session, text_stream, 3375);
QUINDORA_FIELD(Session, flags, 3379);
QUINDORA_FIELD(Session, listing_flags, 3381);
QUINDORA_FIELD(Session, name_on_card, 3383);
QUINDORA_FIELD(Session, search, 3413);
QUINDORA_FIELD(Session, page_lines, 3678);
QUINDORA_FIELD(Session, tallest_row, 3680);
static_assert(sizeof(Session) == 3682);

constexpr int kSessionSize = sizeof(Session);

}  // namespace quindora::records
