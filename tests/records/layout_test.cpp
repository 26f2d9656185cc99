/*
 * Pins the layout of the stored records in two ways. One test holds the file definitions against a
 * table of expected names and lengths and checks that no key reaches past its record. The other
 * fills a Shop through its slot setters, then reads it back both from the arrays and through the
 * getters, before trying indexes out of range.
 */
#include <gtest/gtest.h>

#include "records/files.h"
#include "records/session.h"
#include "records/shop.h"

namespace quindora::records {
namespace {

TEST(RecordFiles, DefinitionsMatchRecordLengths) {
  // Both tables are indexed by file number and must stay in step: entry 3 is kovdep.dat with 38
  // bytes. A key segment there may start at 30 with length 8, but not at 31.
  const int lengths[kFileCount] = {672, 2018, 338, 38,  37,  1951, 158, 68,
                                   176, 96,   320, 144, 128, 76,   90,  303};
  const char* names[kFileCount] = {"kovmch.dat", "kovivc.dat", "kovcst.dat", "kovdep.dat",
                                   "kovdxf.dat", "kovoms.dat", "kovodr.dat", "kovdpt.dat",
                                   "kovpnd.dat", "kovstk.dat", "kovost.dat", "kovohs.dat",
                                   "kovoln.dat", "kovvar.dat", "kovwrd.dat", "kovoad.dat"};
  for (int i = 0; i < kFileCount; ++i) {
    const auto& d = file_definition(i);
    EXPECT_EQ(d.name, names[i]);
    EXPECT_EQ(d.record_length, static_cast<uint32_t>(lengths[i])) << d.name;
    for (const auto& k : d.keys)
      for (const auto& s : k.segments) EXPECT_LE(s.offset + s.length, lengths[i]) << d.name;
  }
}

// Each slot accessor must reach its own element of its own array, and an
// index out of range must stay inside the array.
TEST(ShopSlots, AccessorsReachTheirElementAndKeepTheIndexInRange) {
  Shop s{};
  // Each array gets its own range of values, so a setter that hits a wrong array or slot shows:
  // slot 1 holds 1001, 2001 and 3001.
  for (int k = 0; k < kSlots; ++k) {
    set_pay_amount_at(s, k, 1000 + k);
    set_pay_flags_at(s, k, static_cast<uint16_t>(0x100 + k));
    set_ship_first_at(s, k, 2000 + k);
    set_ship_additional_at(s, k, 3000 + k);
    set_ship_flags_at(s, k, static_cast<uint16_t>(0x200 + k));
  }
  for (int k = 0; k < kSlots; ++k) {
    int32_t amount = s.pay_amount[k], first = s.ship_first[k], additional = s.ship_additional[k];
    uint16_t pflags = s.pay_flags[k], sflags = s.ship_flags[k];
    EXPECT_EQ(amount, 1000 + k);
    EXPECT_EQ(pflags, 0x100 + k);
    EXPECT_EQ(first, 2000 + k);
    EXPECT_EQ(additional, 3000 + k);
    EXPECT_EQ(sflags, 0x200 + k);
    EXPECT_EQ(pay_amount_at(s, k), 1000 + k);
    EXPECT_EQ(pay_flags_at(s, k), 0x100 + k);
    EXPECT_EQ(ship_first_at(s, k), 2000 + k);
    EXPECT_EQ(ship_additional_at(s, k), 3000 + k);
    EXPECT_EQ(ship_flags_at(s, k), 0x200 + k);
  }
  // An index below the range means slot 0, and one above it the last slot, for reading and writing
  // alike.
  EXPECT_EQ(pay_amount_at(s, -1), 1000);
  EXPECT_EQ(ship_flags_at(s, kSlots), 0x200 + kSlots - 1);
  set_ship_first_at(s, 99, 7);
  int32_t last = s.ship_first[kSlots - 1];
  EXPECT_EQ(last, 7);
  EXPECT_EQ(s.home_state[0], '\0');
}

}  // namespace
}  // namespace quindora::records
