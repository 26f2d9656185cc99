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

// Each call names an item by shop key and code and, for the stock of one
// of its sizes or colours, by the variant's stock name (empty: the item's
// own stock).

// The name a size or colour (kind "S" or "C") has in the stock file.
std::string variant_stock_name(const char* kind, const std::string& name);

// The stock record into `into`; false when it is unlimited.
bool read_stock(const char* shop_key, const char* code, records::Stock* into,
                const std::string& variant = {});

// Units that may still be ordered, or -1 when unlimited.
int64_t stock_left(const char* shop_key, const char* code, const std::string& variant = {});

// Sets what is on hand (count >= 0): a new record when there was none. A
// count below 0 makes it unlimited again (its record goes). False when the
// store refused the write.
bool set_stock(const char* shop_key, const char* code, int64_t count,
               const std::string& variant = {});
// Adds `count` units (> 0) to what is on hand, saturating; an unlimited
// one starts being counted with `count`. False when the store refused the
// write.
bool restock(const char* shop_key, const char* code, int64_t count,
             const std::string& variant = {});

// Units wanted per stock, keyed as stock_key() makes them.
using StockNeeds = std::map<std::string, int64_t>;
std::string stock_key(const char* shop_key, const char* code, const std::string& variant = {});
// Adds what one line of `quantity` needs: the item's stock and that of its
// size and colour when they are set.
void add_line_needs(StockNeeds& needs, const char* shop_key, const char* code, const char* size,
                    const char* colour, int64_t quantity);
// The current user's cart lines summed by stock.
StockNeeds cart_needs();
// Units of the stock the current user's cart holds already.
int64_t in_cart(const char* shop_key, const char* code, const std::string& variant = {});

// The first item of `needs` whose stock does not cover it: its key, and
// what is left of it; false when every item is covered. Reads only.
bool short_item(const StockNeeds& needs, std::string* key, int64_t* left);
// Takes `needs` off the stock (sign > 0) or gives them back (sign < 0):
// on hand down, taken up, or the other way round. The caller has checked
// with short_item() in the same call that taking leaves nothing below 0.
// False when a write failed underneath (the call is being undone).
[[nodiscard]] bool move_stock(const StockNeeds& needs, int sign);

// The shop key, item code and variant a stock_key() names.
std::string stock_key_shop(const std::string& key);
std::string stock_key_code(const std::string& key);
std::string stock_key_variant(const std::string& key);

}  // namespace quindora::frame
