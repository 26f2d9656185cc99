// Copying and moving items from another department of the shop into the
// current one (states kCopyItemCode to kMoveSourceDepartment).
#include <cstring>
#include <string>

#include "frame/messages.h"
#include "frame/word_index.h"
#include "workshop/common.h"
#include "workshop/states.h"

namespace quindora::workshop {
namespace {

// Looks for the code among the shop's departments along key 1; the
// department found is left in the module's department buffer.
bool find_shop_department(const char* code) {
  const records::Shop& shop = session().shop;
  records::ShopDepartment& d = frame::department_buffer();
  frame::select(records::kShopDepartments);
  if (!frame::rf().query_key(shop.shop_key, 1, host::kQueryEqual)) return false;
  frame::reread_found(nullptr, 1);
  do {
    std::memcpy(&d, frame::rf().record_area(), sizeof d);
    if (!same_field(d.shop_key, shop.shop_key)) return false;
    if (frame::same_text(field(d.code).c_str(), code)) return true;
  } while (frame::rf().query_next(host::kQueryNext));
  return false;
}

// Adds the item in the buffer to the current department. A code already
// there leaves everything as it is (the insert changes nothing).
bool copy_found_item() {
  records::Item& b = frame::item_buffer();
  const records::Session& s = session();
  if (same_field(b.head.department, s.department_code)) return false;
  frame::copy_bounded(b.head.department, s.department_code, sizeof b.head.department);
  if (!frame::rf().insert(&b) || !frame::index_item(b, frame::rf().position())) return false;
  frame::select(records::kItems);
  return true;
}

}  // namespace

void copy_move_source_department() {
  records::Session& s = session();
  std::memset(&s.item, 0, sizeof s.item);
  char t[128];
  frame::copy_bounded(t, hs().rest_of_input(), sizeof t);
  frame::upper_case(t);
  if (!find_shop_department(t)) {
    hs().say(msg::kNoSuchSourceDepartment, {Arg::txt(t)});
    frame::enter_state(frame::current_state());
    return;
  }
  if (frame::same_text(t, field(s.department_code).c_str())) {
    hs().say(msg::kSourceIsHere);
    frame::enter_state(frame::current_state());
    return;
  }
  frame::copy_bounded(s.item.department, t, sizeof s.item.department);
  frame::enter_state(frame::current_state() == State::kCopySourceDepartment ? State::kCopyItemCode
                                                                            : State::kMoveItemCode);
}

void copy_move_item_code() {
  records::Session& s = session();
  records::ItemHead& h = s.item;
  frame::select(records::kItems);
  frame::copy_bounded(h.shop_key, s.shop.shop_key, sizeof h.shop_key);
  frame::copy_bounded(h.code, hs().rest_of_input(), sizeof h.code);
  frame::upper_case(h.code);
  bool copying = frame::current_state() == State::kCopyItemCode;
  bool done = false;
  if (frame::rf().acquire(&frame::item_buffer(), &h, 0, host::kEqual)) {
    if (copying) {
      done = copy_found_item();
    } else {
      // Add first, delete the source after: a code already in the current
      // department must leave both records as they are.
      int32_t source = frame::rf().position();
      done = copy_found_item();
      // Read within this call: nothing can have removed it since.
      done = done && (!frame::rf().get_at(nullptr, source, 0) || !frame::rf().delete_current() ||
                      frame::unindex_item(h.shop_key, source));
    }
  }
  if (frame::call_failed()) return;
  hs().say(!done ? msg::kCopyMoveFailed : copying ? msg::kItemCopied : msg::kItemMoved);
  frame::enter_state(frame::current_state());
}

}  // namespace quindora::workshop
