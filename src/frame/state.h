// The states of the module's dialogues. A state's value is also the number
// of its prompt message, and the host keeps it as the channel's substate.
#pragma once

#include <cstdint>

namespace quindora::frame {

enum class State : int16_t {
  kNone = -1,  // no state; as the menu state: the next menu is shown in its long form
  kEntry = 0,  // the user has just entered the module

  // Main menus by role, and the mall manager's menu.
  kShopperMainMenu = 30,
  kOwnerMainMenu = 32,
  kManagerMainMenu = 34,
  kManagerMenu = 36,

  // Mall directory: page full, and list ended.
  kDepartmentListPage = 41,
  kDepartmentListEnd = 42,
  kDepartmentShopsPage = 43,
  kDepartmentShopsEnd = 44,
  kAllShopsPage = 50,
  kAllShopsEnd = 51,
  kSearchText = 53,

  // Shop creation and the shop's departments.
  kShopUserId = 57,
  kItemDepartmentCode = 58,
  kShopDepartmentCode = 59,
  kCreateShopDepartment = 60,
  kDeleteShopDepartment = 62,
  kShopDepartmentName = 64,
  kDepartmentNumber = 70,
  kCreateShop = 72,

  // Mall department administration.
  kMallDepartmentCode = 75,
  kCreateMallDepartment = 78,
  kMallDepartmentName = 79,
  kDeleteMallDepartment = 80,
  kRenameMallDepartment = 81,
  kLinkDepartmentCode = 83,
  kLinkShopUserId = 85,
  kUnlinkShop = 87,
  kLinkShop = 89,

  // Shop owner's menu and the shop record.
  kOwnerMenu = 91,
  kManagerOwnerMenu = 93,
  kDescriptionLines = 96,
  kDeleteShop = 99,
  kShopField = 102,
  kShopName = 103,
  kShopText2 = 104,
  kShopText3 = 105,
  kShopText4 = 106,
  kHomeState = 107,
  kTaxRate = 108,
  kNextOrderNumber = 109,
  kDiscountRate = 110,
  kShortDescription = 111,

  // Payment and shipping options.
  kPaymentSlot = 113,
  kPaymentMethod = 114,
  kPaymentAdjustmentKind = 116,
  kPaymentAdjustmentAmount = 117,
  kShippingSlot = 119,
  kShippingMethodName = 120,
  kShippingChargeRule = 121,

  // Item maintenance, copying and moving.
  kItemCode = 122,
  kItemCodeOrCopyMove = 123,
  kCopyItemCode = 124,
  kMoveItemCode = 125,
  kCopySourceDepartment = 126,
  kMoveSourceDepartment = 127,
  kAddItem = 132,
  kItemField = 136,
  kItemName = 137,
  kItemWeight = 138,
  kItemAsksSize = 139,
  kItemAsksColour = 140,
  kItemDiscounted = 141,
  kItemPrice = 142,

  // Shop front and the shopper's item list.
  kShopFront = 144,
  kShopFrontMainOnly = 146,
  kItemListPage = 150,
  kItemListEnd = 151,
  kAddToCart = 154,
  kQuantity = 155,
  kSize = 157,
  kColour = 158,
  kConfirmLine = 159,

  // Cart menu and the checkout addresses.
  kCartMenu = 161,
  kBillingName = 165,
  kBillingStreet = 166,
  kBillingCity = 167,
  kBillingState = 168,
  kBillingZip = 169,
  kBillingExtra = 170,
  kBillingCorrect = 171,
  kShipToName = 172,
  kShipToStreet = 173,
  kShipToCity = 174,
  kShipToState = 175,
  kShipToZip = 176,
  kShipToExtra = 177,
  kShipToCorrect = 178,
  kTaxExemption = 179,

  // Payment, shipping choice, totals and the order.
  kPaymentChoices = 180,  // lists the choices, then waits as kPaymentNumber
  kPaymentNumber = 181,
  kPaymentReference = 182,
  kCardExpiry = 185,
  kShippingChoices = 187,  // lists the choices, then waits as kShippingNumber
  kShippingNumber = 188,
  kTotalsAccepted = 193,
  kWatchOrder = 194,
  kEmptyCart = 206,
  kReviewLine = 209,
  kPaymentMethodNoCards = 221,
  kNameOnCard = 223,
  kNameOnCardCorrect = 224,

  // Item search results: page full, and list ended.
  kSearchPage = 290,
  kSearchEnd = 291,

  // The item's stock, in the owner's item menu.
  kItemStock = 320,
  // Its sizes and colours, a line each.
  kItemSizes = 321,
  kItemColours = 322,

  // The country of each address block, after its extra line.
  kBillingCountry = 323,
  kShipToCountry = 324,
  // The shop's home country, field 10 of the shop record.
  kHomeCountry = 325,

  // The owner's orders menu and an order's changes.
  kOrderNumber = 330,
  kOrderAction = 331,
  kShipCarrier = 332,
  kShipTracking = 333,
  kCancelReason = 334,
  kRefundAmount = 335,
  // The shopper's orders: one chosen by its row, and its cancelling.
  kMyOrderRow = 336,
  kCancelMyOrder = 337,
  // The address line to type again when a block is not correct.
  kBillingLine = 338,
  kShipToLine = 339,
};

// The state's number: its prompt message and the channel's substate.
constexpr int16_t number(State s) {
  return static_cast<int16_t>(s);
}

// The state a stored number names (it may name none; the catalogue says).
constexpr State state_of(int16_t n) {
  return static_cast<State>(n);
}

// The state `by` places after `s` in a run of consecutive prompts.
constexpr State advanced(State s, int by) {
  return static_cast<State>(static_cast<int16_t>(number(s) + by));
}

}  // namespace quindora::frame
