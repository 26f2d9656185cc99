#include "cli/account_removal.h"

namespace quindora::server {

namespace {

// Where the mall's record files hold a user id: the file, the key and the
// segment of that key (each a 30-byte text field).
struct OwnedBy {
  const char* file;
  int keyno;
  int segment;
};

constexpr OwnedBy kOwnedBy[] = {
    {"kovmch.dat", 0, 0},  // the shop, keyed by its owner
    {"kovdxf.dat", 1, 1},  // the shop's links from mall departments
    {"kovivc.dat", 0, 0},  // its items
    {"kovdpt.dat", 1, 0},  // its departments
    {"kovoms.dat", 0, 0},  // its welcome message
    {"kovodr.dat", 0, 0},  // the user's cart lines
    {"kovstk.dat", 1, 0},  // the stock of the shop's items
    {"kovost.dat", 0, 0},  // the shop's orders: their status,
    {"kovohs.dat", 0, 0},  // their history
    {"kovoln.dat", 0, 0},  // and their lines
    {"kovvar.dat", 0, 0},  // the sizes and colours of its items
};

}  // namespace

bool remove_mall_records(store::Store& store, const std::string& id) {
  for (const OwnedBy& owned : kOwnedBy) {
    if (store.delete_by_key_segment(owned.file, owned.keyno, owned.segment, id) < 0) return false;
  }
  return true;
}

}  // namespace quindora::server
