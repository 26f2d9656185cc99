// Stock of a shop's items: read for the shopper's screens and the cart,
// set by the owner, and taken off or given back by the orders. An item
// without a stock record is unlimited.
//
// Every change reads the record afresh and rewrites it in the same call,
// so that on a shared database two hosts changing one stock meet in one
// transaction and one of them runs again (the host's call retry).
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "records/stock.h"

namespace quindora::frame {

// The stock record of item `code` of shop `shop_key` into `into`; false
// when the item is unlimited.
bool read_stock(const char* shop_key, const char* code, records::Stock* into);

// Units of the item that may still be ordered, or -1 when unlimited.
int64_t stock_left(const char* shop_key, const char* code);

// Sets what is on hand (count >= 0): a new record when the item had none.
// A count below 0 makes the item unlimited again (its record goes). False
// when the store refused the write.
bool set_stock(const char* shop_key, const char* code, int64_t count);
// Adds `count` units (> 0) to what is on hand, saturating; an unlimited
// item starts being counted with `count`. False when the store refused the
// write.
bool restock(const char* shop_key, const char* code, int64_t count);

// Units wanted per item, keyed by shop key and item code as stock_key()
// makes them.
using StockNeeds = std::map<std::string, int64_t>;
std::string stock_key(const char* shop_key, const char* code);
// The current user's cart lines summed by item.
StockNeeds cart_needs();
// Units of the item the current user's cart holds already.
int64_t in_cart(const char* shop_key, const char* code);

// The first item of `needs` whose stock does not cover it: its key, and
// what is left of it; false when every item is covered. Reads only.
bool short_item(const StockNeeds& needs, std::string* key, int64_t* left);
// Takes `needs` off the stock (sign > 0) or gives them back (sign < 0):
// on hand down, taken up, or the other way round. The caller has checked
// with short_item() in the same call that taking leaves nothing below 0.
void move_stock(const StockNeeds& needs, int sign);

// The shop key and item code a stock_key() names.
std::string stock_key_shop(const std::string& key);
std::string stock_key_code(const std::string& key);

}  // namespace quindora::frame
