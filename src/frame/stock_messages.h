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
