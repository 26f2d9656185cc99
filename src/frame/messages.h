// The module's messages by what they say, for every message that is not a
// state's prompt (a state names its own prompt: its value is the prompt's
// number). The numbers are those of the message file and of the catalogue
// in message_table.cpp; a test holds each name to a message the file and
// the catalogue have, with the argument kinds noted here.
//
// An unscoped enum in a namespace of its own: a name passes as the number
// the host's say() and the frame's helpers take, and reads msg::kName.
#pragma once

#include <cstdint>

namespace quindora::msg {

enum Message : int16_t {
  // Short forms of the main menus and the manager's menu, shown when a
  // menu is shown again: shop name, shop-department name.
  kShopperMainMenuShort = 31,
  kOwnerMainMenuShort = 33,
  kManagerMainMenuShort = 35,
  kManagerMenuShort = 37,

  // Mall directory.
  kDepartmentListHeader = 38,
  kDepartmentRow = 39,         // number, name
  kManagerDepartmentRow = 40,  // code, name
  kAllShopsHeader = 45,
  kAllShopsRow = 46,            // number, shop name
  kDepartmentShopsHeader = 47,  // department name
  kDepartmentShopRow = 48,      // number, shop name, short description
  kManagerShopRow = 49,         // shop key, shop name, shop text 4
  kSearchHelp = 52,
  kUnnumberedSearchHeader = 54,
  kUnnumberedSearchRow = 55,  // item name, shop name, price
  kNothingFound = 56,         // no item, no shops in a department, no such code
  kShopDepartmentDeleted = 63,
  kNoShopDepartments = 65,
  kShopDepartmentCodesHeader = 66,
  kShopDepartmentCodeRow = 67,  // code, name
  kShopDepartmentsHeader = 68,
  kShopDepartmentRow = 69,  // number, name
  kNoShops = 71,
  kNoAccountRecord = 73,  // user id
  kManagerShopsHeader = 74,
  kNoMallDepartments = 76,
  kManagerDepartmentsHeader = 77,
  kMallDepartmentDeleted = 82,
  kNoSuchMallDepartment = 84,  // code
  kUserHasNoShop = 86,         // user id
  kShopUnlinked = 88,
  kShopLinked = 90,

  // Shop owner's menu and the shop record.
  kOwnerMenuShort = 92,         // shop name, shop-department name
  kManagerOwnerMenuShort = 94,  // shop name, shop-department name
  kDescriptionNotWritten = 95,
  kDescriptionHelp = 97,
  kDescriptionSaved = 98,
  kShopDeleted = 100,
  kShopRecord = 101,  // key, name, texts 2 to 4, home state, rates, order number, blurb
  kPaymentOptionsHeader = 112,
  kCardTypeOutOfRange = 115,  // number of card types
  kShippingOptionsHeader = 118,
  kCopyMoveFailed = 128,
  kItemMoved = 129,
  kItemCopied = 130,
  kNoItems = 131,
  kOwnerItemsHeader = 133,
  kOwnerItemRow = 134,  // code, name, pounds, ounces, size, colour, discount, price
  kItemRecord = 135,    // the same and the description
  kItemDeleted = 143,

  // Shop front and the shopper's item list.
  kShopFrontShort = 145,          // shop name, shop-department name
  kShopFrontMainOnlyShort = 147,  // shop name, shop-department name
  kItemListHeader = 148,
  kItemRow = 149,       // number, name, price
  kItemDetail = 152,    // name, description, price
  kItemDiscount = 153,  // discount, net price
  kBadQuantity = 156,
  kAddedToCart = 160,
  kCartMenuShort = 162,  // shop name, shop-department name
  kAddressesAsked = 164,

  // Payment and the totals on screen.
  kCardNumberCharacters = 183,
  kBadCardNumber = 184,
  kBadExpiry = 186,
  kScreenGoodsTotal = 189,         // goods total; 190 to 192 follow it
  kScreenDiscountTotal = 190,      // discount total
  kScreenTotals = 191,             // shipping name, shipping, tax place, tax, grand total
  kScreenTotalsWithPayment = 192,  // with the payment's name and adjustment

  // The order form and its placing.
  kOrderFormHead = 195,          // shop, date, number, addresses, options, card
  kOrderFormTaxExemption = 196,  // tax-exemption number
  kOrderFormColumns = 197,
  kFormGoodsTotal = 198,         // goods total; 199 to 201 follow it
  kFormDiscountTotal = 199,      // discount total
  kFormTotals = 200,             // as kScreenTotals
  kFormTotalsWithPayment = 201,  // as kScreenTotalsWithPayment
  kOrderSent = 202,
  kOrderMailBody = 203,
  kPlacingOrder = 204,
  kOrderNotWritten = 205,
  kCartEmptied = 207,
  kLineRemoved = 208,
  kReviewedGoodsTotal = 210,  // goods total

  // Mail, errors and warnings shared by many states.
  kShopperMessageNotice = 211,  // sender's user id
  kOrderNotice = 212,
  kMessageSent = 213,
  kNotAListNumber = 214,  // 0 when no card types exist (shown empty when not given)
  kChooseOneTo = 215,     // n
  kAnswerYesOrNo = 216,
  kTextUnavailable = 217,
  kUnknownCommand = 218,      // the command character
  kUnknownLongCommand = 219,  // its first character; more text followed it
  kOwnerTold = 220,           // owner's user id
  kRateOutOfRange = 222,      // the rate typed
  kDepartmentInUse = 225,     // department, user id, user id, he or she
  kMainDepartmentKept = 226,
  kNoSuchSourceDepartment = 227,  // the text typed
  kSourceIsHere = 228,
  kRecordGone = 229,  // another user removed the record meanwhile
  kBadPrice = 230,
  kBadWeight = 231,
  kBadAdjustment = 232,
  kBadChargeRule = 233,
  kBadRate = 234,
  kBadOrderNumber = 235,
  kCartTooLarge = 236,  // the largest total
  kRecordAdded = 237,   // another user added a record with the key meanwhile
  kOrderNumberNotSaved = 238,

  // Help lines "?" shows before the question is asked again.
  kFieldHelp = 240,  // any field
  kYesNoHelp = 241,  // any Y/N question
  kAddToCartHelp = 242,
  kQuantityHelp = 243,
  kSizeHelp = 244,
  kColourHelp = 245,
  kDepartmentNumberHelp = 246,  // in the mall's department list
  kShopNumberHelp = 247,        // in a list of shops
  kItemNumberHelp = 248,        // in a shop's item list
  kCardExpiryHelp = 249,
  kNoSuchUser = 250,    // the text typed
  kAnswerNeeded = 251,  // an empty line where an answer is needed

  // Receipts and the costs of the choices.
  kOrderNumberTold = 260,        // order number
  kOrderMailTopic = 261,         // order number, shop name
  kReceiptTopic = 262,           // order number, shop name
  kReceiptHead = 263,            // shop name, date, order number
  kReceiptLine = 264,            // quantity, item with its choices, amount
  kReceiptLinesLeftOut = 265,    // how many
  kReceiptPaidByCard = 266,      // option name, last four digits
  kReceiptPaidOtherwise = 267,   // option name, " #" and the reference
  kItemWithSize = 268,           // name, size
  kItemWithColour = 269,         // name, colour
  kItemWithSizeAndColour = 270,  // name, size, colour
  kShippingChoiceRow = 271,      // number, name, charge for this cart
  kPaymentChoiceRow = 272,       // number, name
  kPaymentChoiceAdds = 273,      // number, name, sum or percentage
  kPaymentChoiceTakesOff = 274,  // number, name, sum or percentage
  kNoCardsInTheClear = 280,      // where to pay by card instead

  // Item search results and wide shop rows.
  kSearchRow = 292,       // number, item name, shop name, price
  kSearchListHelp = 293,  // at the page and end prompts
  kSearchHeader = 294,
  kWideDepartmentShopRow = 300,  // number, shop name, short description, city
  kWideAllShopsRow = 301,        // the same
};

// The totals are said as a run of four from the first (checkout's
// say_totals), on screen and on the order form alike.
static_assert(kScreenDiscountTotal == kScreenGoodsTotal + 1 &&
              kScreenTotals == kScreenGoodsTotal + 2 &&
              kScreenTotalsWithPayment == kScreenGoodsTotal + 3);
static_assert(kFormDiscountTotal == kFormGoodsTotal + 1 && kFormTotals == kFormGoodsTotal + 2 &&
              kFormTotalsWithPayment == kFormGoodsTotal + 3);

}  // namespace quindora::msg
