// The sizes and colours of a shop's items, shared by the owner's item menu
// and the shopper's choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/variant.h"

namespace quindora::frame {

// Kinds of variant, as the record keeps them.
inline constexpr const char* kSizeKind = "S";
inline constexpr const char* kColourKind = "C";

// The sizes (kind "S") or colours ("C") of the item, in the order added.
std::vector<records::Variant> item_variants(const char* shop_key, const char* code,
                                            const char* kind);

// The variant named `name` (any case) among `list`; null when none.
const records::Variant* find_variant(const std::vector<records::Variant>& list,
                                     const std::string& name);

// Adds the variant or changes its price difference. False when the store
// refused it or the item has kMaxVariants of the kind already.
bool put_variant(const char* shop_key, const char* code, const char* kind, const std::string& name,
                 int32_t price_difference);
// Removes the variant and its stock; false when there was none or a write
// failed (call_failed() tells the two apart).
bool remove_variant(const char* shop_key, const char* code, const char* kind,
                    const std::string& name);

}  // namespace quindora::frame
