/*
 * Describes the record files to the host, each as a name, a record length and a list of keys made
 * of byte segments. build() fills a table indexed by FileIndex, and file_definition() builds it on
 * first use and hands out references into it. Key offsets and lengths are plain numbers that
 * nothing here checks against the packed structs, so a key field that moves or changes size must
 * be changed here too.
 */
#include "records/files.h"

#include <array>

#include "records/cart_line.h"
#include "records/customer.h"
#include "records/item.h"
#include "records/mall_department.h"
#include "records/order_status.h"
#include "records/pending_order.h"
#include "records/shop.h"
#include "records/shop_department.h"
#include "records/stock.h"
#include "records/variant.h"
#include "records/welcome_message.h"
#include "records/word_entry.h"

namespace quindora::records {
namespace {

using host::FileDefinition;
using host::KeyDefinition;
using host::KeySegment;

// The length is the field's full size: text(30, 7) covers bytes 30 to 36.
KeySegment text(uint16_t offset, uint16_t length) {
  return {offset, length, true};
}
KeySegment binary(uint16_t offset, uint16_t length) {
  return {offset, length, false};
}

// A key's place in its list is its number, and the flag after its segments says whether it is
// unique.
std::array<FileDefinition, kFileCount> build() {
  std::array<FileDefinition, kFileCount> d;
  d[kShops] = {"kovmch.dat",
               sizeof(Shop),
               {KeyDefinition{{text(0, 30)}, true}, KeyDefinition{{text(30, 30)}, false}}};
  // Key 2 orders a department's items by name; only re-reads by position use it.
  d[kItems] = {"kovivc.dat",
               sizeof(Item),
               {KeyDefinition{{text(0, 30), text(30, 7), text(37, 13)}, true},
                KeyDefinition{{text(50, 31)}, false},
                KeyDefinition{{text(0, 30), text(30, 7), text(50, 31)}, false}}};
  d[kCustomers] = {"kovcst.dat", sizeof(Customer), {KeyDefinition{{text(0, 30)}, true}}};
  d[kDepartments] = {"kovdep.dat",
                     sizeof(MallDepartment),
                     {KeyDefinition{{text(0, 7)}, true}, KeyDefinition{{text(7, 31)}, false}}};
  // Key 0 finds a department's links; key 1 lets the same department and shop be paired only once.
  d[kLinks] = {
      "kovdxf.dat",
      sizeof(DepartmentLink),
      {KeyDefinition{{text(0, 7)}, false}, KeyDefinition{{text(0, 7), text(7, 30)}, true}}};
  d[kMessages] = {"kovoms.dat", sizeof(WelcomeMessage), {KeyDefinition{{text(0, 30)}, true}}};
  // Not unique, since a shopper has one record per cart line.
  d[kCart] = {"kovodr.dat", sizeof(CartLine), {KeyDefinition{{text(0, 30)}, false}}};
  d[kShopDepartments] = {
      "kovdpt.dat",
      sizeof(ShopDepartment),
      {KeyDefinition{{text(0, 30), text(30, 7)}, true}, KeyDefinition{{text(0, 30)}, false}}};
  d[kPendingOrders] = {"kovpnd.dat", sizeof(PendingOrder), {KeyDefinition{{text(0, 30)}, true}}};
  // Key 0 spans 30 + 13 + 31 = 74 bytes, which is kStockKeyLength.
  d[kStock] = {"kovstk.dat",
               sizeof(Stock),
               {KeyDefinition{{text(0, 30), text(30, 13), text(43, 31)}, true},
                KeyDefinition{{text(0, 30)}, false}}};
  // Key 2 gathers a shop's orders by state, so that the open ones are
  // found without walking every order the shop ever had.
  d[kOrders] = {
      "kovost.dat",
      sizeof(OrderStatus),
      {KeyDefinition{{text(0, 30), text(30, 11)}, true}, KeyDefinition{{text(41, 30)}, false},
       KeyDefinition{{text(0, 30), KeySegment{71, 1, false}, text(30, 11)}, true}}};
  // Duplicates are allowed because an order gathers one event per change under the same 41-byte
  // key.
  d[kOrderEvents] = {
      "kovohs.dat", sizeof(OrderEvent), {KeyDefinition{{text(0, 30), text(30, 11)}, false}}};
  d[kOrderLines] = {
      "kovoln.dat", sizeof(OrderLine), {KeyDefinition{{text(0, 30), text(30, 11)}, false}}};
  d[kVariants] = {"kovvar.dat",
                  sizeof(Variant),
                  {KeyDefinition{{text(0, 30), text(30, 13), text(43, 2)}, false}}};
  // Key 0 walks a word's items, name words first, in name order; key 1
  // finds an item's entries.
  d[kWordIndex] = {"kovwrd.dat",
                   sizeof(WordEntry),
                   {KeyDefinition{{text(0, 24), binary(24, 1), text(25, 31), binary(56, 4)}, true},
                    KeyDefinition{{text(60, 30), binary(56, 4)}, false}}};
  d[kOrderAddresses] = {
      "kovoad.dat", sizeof(OrderAddresses), {KeyDefinition{{text(0, 30), text(30, 11)}, true}}};
  return d;
}

}  // namespace

const host::FileDefinition& file_definition(int index) {
  static const std::array<FileDefinition, kFileCount> defs = build();
  // The cast turns a negative index into a huge one, so at() throws std::out_of_range for it just
  // as for kFileCount and above.
  return defs.at(static_cast<size_t>(index));
}

}  // namespace quindora::records
