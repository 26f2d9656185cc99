// Long texts typed in the host's editor, and what becomes of them when the
// editor hands the channel back.
#include <cstring>

#include "frame/context.h"
#include "frame/frame.h"
#include "frame/internal.h"
#include "frame/mail_posting.h"
#include "frame/messages.h"

namespace quindora::frame {
namespace {

namespace rec = records;

constexpr State kItemState = State::kItemField;

void restore_stored_item() {
  rec::Session& s = session();
  rec::Item& item = item_buffer();
  select(rec::kItems);
  if (!rf().get(&item, &s.item, 0, host::kEqual)) return;  // gone: keep the copy
  std::memcpy(&s.item, &item.head, sizeof s.item);
  copy_bounded(s.message.text, field_text(item.description, rec::kItemDescriptionMax),
               sizeof s.message.text);
}

// False when a write failed underneath (the call is being undone).
bool store_welcome_message() {
  rec::Session& s = session();
  select(rec::kMessages);
  if (rf().acquire(nullptr, s.message.key, 0, host::kEqual) && !rf().delete_current()) return false;
  // An emptied welcome message is deleted, never stored empty.
  return s.message.text[0] == 0 || rf().insert(&s.message);
}

}  // namespace

void start_text_entry() {
  rec::Session& s = session();
  bool empty = s.message.text[0] == 0;
  hs().append_output("");
  hs().flush_output(hs().channel());
  s.flags |= rec::kInEditor;
  // The completion acts on the substate, which the input handler does not
  // write while the editor runs; the line may have changed the state first.
  hs().channel_state().substate = static_cast<uint16_t>(number(current_state()));
  s.message.text[sizeof s.message.text - 1] = 0;
  hs().start_editor(static_cast<int>(sizeof s.message.text), s.message.text, 0, nullptr,
                    editor_done, empty ? 12 : 0);
}

int editor_done(void* context, int result) {
  ContextScope scope(context);
  auto& h = hs();
  rec::Session& s = session();
  h.select_messages(messages_handle());
  h.channel_state().module = module_number();
  current_state() = state_of(static_cast<int16_t>(h.channel_state().substate));
  s.flags &= static_cast<uint16_t>(~rec::kInEditor);

  if (result & host::kEditorAbandoned) {
    // Abandoning never changes a file.
    if (current_state() == kItemState) {
      restore_stored_item();
      enter_state(kItemState);
    } else {
      enter_state(state_of(s.menu_state));
    }
  } else if (current_state() == kItemState) {
    // Written with the item when the owner leaves it.
    s.item.flags |= rec::kItemUnsaved;
    enter_state(kItemState);
  } else if (current_state() == State::kShopFront || current_state() == State::kShopFrontMainOnly) {
    char owner[host::kUserIdSize + 1];
    char shop_name[31];
    char sender[host::kUserIdSize + 1];
    copy_bounded(owner, field_text(s.shop.shop_key), sizeof owner);
    copy_bounded(shop_name, field_text(s.shop.name), sizeof shop_name);
    copy_bounded(sender, user_id(), sizeof sender);
    post_mail(owner, sender, shop_name, msg::kShopperMessageNotice, {Arg::txt(sender)});
    if (call_failed()) return 1;
    h.say(msg::kMessageSent);
    enter_state(state_of(s.menu_state));
  } else {
    if (!store_welcome_message()) return 1;
    enter_state(state_of(s.menu_state));
  }

  h.channel_state().substate = static_cast<uint16_t>(number(current_state()));
  h.flush_output(h.channel());
  return 1;
}

}  // namespace quindora::frame
