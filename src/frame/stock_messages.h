// Numbers of the messages of stock, the cart's quantities and an order's
// life after checkout, in one place. The message table and the message
// file carry their texts and arguments.
#pragma once

#include <cstdint>

namespace quindora::frame {

enum StockMessage : int16_t {
  kMsgStockLeft = 310,        // l: units left, under the item's detail
  kMsgSoldOut = 311,          // the item's detail: none left
  kMsgOnlyLeft = 312,         // l: a quantity beyond the stock: what may still go in
  kMsgOrderShort = 313,       // sl: order refused: item name, units left
  kMsgItemStockShown = 314,   // l: the owner's item display: units on hand
  kMsgItemUnlimited = 315,    // the owner's item display: not counted
  kMsgBadStock = 316,         // error: not a stock entry
  kMsgStockHelp = 317,        // help at the stock prompt
  kMsgReviewHelp = 318,       // help at the cart review line
  kMsgQuantityChanged = 319,  // d: the review line's new quantity
};

}  // namespace quindora::frame

namespace quindora::frame {

// An order's life after checkout.
enum OrderMessage : int16_t {
  kMsgOrderListHead = 340,     // the owner's list of open orders
  kMsgOrderListRow = 341,      // sssss: number, date, state, total, shopper
  kMsgNoOrders = 342,          // none to list
  kMsgOrderHead = 343,         // sssss: number, date, shopper, state, total
  kMsgOrderEventRow = 344,     // sssss: date, time, state, by, note
  kMsgStatePlaced = 345,       // the names of the states, 345 to 350
  kMsgOrderCannot = 351,       // s: the change does not fit the state: its name
  kMsgNoSuchOrder = 352,       // no order with that number
  kMsgOrderMailTopic = 353,    // sss: number, shop name, state
  kMsgOrderMailBody = 354,     // ssss: number, shop name, state, note
  kMsgOrderNotice = 355,       // notice: news of an order is in the mail
  kMsgOrderChanged = 356,      // ss: number, state
  kMsgRefundTooMuch = 357,     // s: the most that may be refunded
  kMsgMyOrderRow = 358,        // dssss: row, shop name, number, date, state
  kMsgMyOrdersHead = 359,      // the shopper's list of orders
  kMsgNoOrdersOfYours = 360,   // the shopper has none
  kMsgCancelMailTopic = 361,   // ss: number, shopper: to the owner
  kMsgOrderActionHelp = 362,   // help at the order's actions
  kMsgOrderNumberHelp = 363,   // help at the owner's order number
  kMsgMyOrderHelp = 364,       // help at the shopper's order row
  kMsgShopperCancelled = 365,  // the reason kept when the shopper cancels
  kMsgOrderLineRow = 366,      // dss: quantity, item, amount
  kMsgBadRefund = 367,         // error: not an amount
  kMsgOrderCancelHint = 368,   // the order may still be cancelled
};

// Sizes and colours.
enum VariantMessage : int16_t {
  kMsgVariantRow = 370,       // dss: number, name, what follows it
  kMsgVariantMore = 371,      // s: costs more by
  kMsgVariantLess = 372,      // s: costs less by
  kMsgVariantLeft = 373,      // l: units left
  kMsgVariantSoldOut = 374,   // none left
  kMsgNotAChoice = 375,       // error: not one of the list
  kMsgSizesHead = 376,        // the owner's list of sizes
  kMsgColoursHead = 377,      // the owner's list of colours
  kMsgOwnerVariantRow = 378,  // sss: name, price difference, stock
  kMsgBadVariant = 379,       // error: not an entry of the list
  kMsgVariantHelp = 380,      // help at the owner's lists
  kMsgVariantRemoved = 383,   // s: the name removed
  kMsgNoVariants = 384,       // none yet: sizes and colours are typed freely
  kMsgNotCounted = 385,       // a stock not counted, in the owner's list
};

// Addresses.
enum AddressMessage : int16_t {
  kMsgAddressLineHelp = 386,  // help at the address line to change
  kMsgBadRegion = 387,        // error: s: the state is not of the country's form: country
  kMsgBadPostalCode = 388,    // error: s: the postal code is not of its form: country
  kMsgBadCountry = 389,       // error: not two letters
  kMsgCountryHelp = 390,      // help at the country
  kMsgShopCountryLine = 391,  // s: field 10 of the shop record, the home country
  kMsgShopCountryHelp = 392,  // help at the shop's home country
};

}  // namespace quindora::frame
