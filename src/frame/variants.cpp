/*
 * Keeps the sizes and colours of an item, each a record with a name and a price difference,
 * grouped by shop key, code and kind. Lookups start at the first record of the group and step
 * until the group ends, comparing names on the way. Changing or removing a variant relies on
 * seek_variant() having left its record current.
 */
#include "frame/variants.h"

#include <cstring>

#include "frame/frame.h"
#include "frame/stock.h"
#include "records/files.h"

namespace quindora::frame {
namespace {

namespace rec = records;

rec::Variant key_of(const char* shop_key, const char* code, const char* kind) {
  rec::Variant v;
  std::memset(&v, 0, sizeof v);
  copy_bounded(v.shop_key, shop_key, sizeof v.shop_key);
  copy_bounded(v.code, code, sizeof v.code);
  upper_case(v.code);
  copy_bounded(v.kind, kind, sizeof v.kind);
  return v;
}

// Tells whether a step is still inside the group; the name is left out because it differs within
// one.
bool same_item(const rec::Variant& a, const rec::Variant& b) {
  return same_field(a.shop_key, b.shop_key, sizeof a.shop_key) &&
         same_field(a.code, b.code, sizeof a.code) && same_field(a.kind, b.kind, sizeof a.kind);
}

// Makes the variant named `name` current in the file and reads it into
// `into`; false when there is none.
bool seek_variant(const rec::Variant& key, const std::string& name, rec::Variant* into) {
  select(rec::kVariants);
  bool more = rf().acquire(into, &key, 0, host::kEqual);
  // Bounded: a store that kept answering "found" must not hold the host.
  for (int i = 0; more && i < 1000 && same_item(*into, key); ++i) {
    if (same_text(field_text(into->name), name)) return true;
    more = rf().step(into, host::kStepNext);
  }
  return false;
}

}  // namespace

std::vector<rec::Variant> item_variants(const char* shop_key, const char* code, const char* kind) {
  std::vector<rec::Variant> list;
  rec::Variant key = key_of(shop_key, code, kind), v;
  select(rec::kVariants);
  bool more = rf().acquire(&v, &key, 0, host::kEqual);
  for (int i = 0; more && i < rec::kMaxVariants && same_item(v, key); ++i) {
    list.push_back(v);
    more = rf().step(&v, host::kStepNext);
  }
  return list;
}

// The result points into `list`, so it is valid only while that vector lives unchanged.
const rec::Variant* find_variant(const std::vector<rec::Variant>& list, const std::string& name) {
  for (const rec::Variant& v : list)
    if (same_text(field_text(v.name), name)) return &v;
  return nullptr;
}

bool put_variant(const char* shop_key, const char* code, const char* kind, const std::string& name,
                 int32_t price_difference) {
  rec::Variant key = key_of(shop_key, code, kind), v;
  if (seek_variant(key, name, &v)) {
    v.price_difference = price_difference;
    return rf().update(&v);  // found just above, within this call
  }
  // The limit applies to new names only; a full list can still have its prices changed.
  if (item_variants(shop_key, code, kind).size() >= static_cast<size_t>(rec::kMaxVariants))
    return false;
  v = key;
  copy_bounded(v.name, name, sizeof v.name);
  v.price_difference = price_difference;
  select(rec::kVariants);
  return rf().insert(&v);
}

bool remove_variant(const char* shop_key, const char* code, const char* kind,
                    const std::string& name) {
  rec::Variant key = key_of(shop_key, code, kind), v;
  if (!seek_variant(key, name, &v) || !rf().delete_current()) return false;
  // The variant's stock record goes too, or a later variant of the same name would take over the
  // old count. The name comes from the deleted record, since the one passed in may match it
  // without being spelt the same.
  return set_stock(shop_key, code, -1, variant_stock_name(kind, field_text(v.name)));
}

}  // namespace quindora::frame
