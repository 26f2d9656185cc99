// Start-up, the module's context and the lifecycle handlers.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/catalogue.h"
#include "frame/context.h"
#include "frame/dialogues.h"
#include "frame/frame.h"
#include "frame/lifecycle.h"
#include "frame/module.h"
#include "frame/word_index.h"
#include "records/cart_line.h"
#include "records/customer.h"
#include "records/order_status.h"

namespace quindora::frame {
namespace {

Context* g_current = nullptr;
// Contexts not yet destroyed, oldest first: the fallback when the current
// one goes while another host lives on.
std::vector<Context*>& live_contexts() {
  static std::vector<Context*> live;
  return live;
}

// Deletes every record of file `index` whose key `keyno` (a 30-byte text
// key) equals the user id.
void delete_all_of(int index, const char* id, int keyno = 0) {
  TextKey key(id);
  select(index);
  // Bounded: a store that kept answering "found" must not hang the host.
  for (int i = 0; i < 1000000 && rf().acquire(nullptr, key.bytes, keyno, host::kEqual); ++i) {
    if (!rf().delete_current()) break;
  }
}

// Deletes every record of an order or variant file whose shop key (the
// first 30 bytes of its key 0) is the user id.
void delete_order_records(const char* id) {
  TextKey shop(id);
  for (int index : {records::kOrders, records::kOrderEvents, records::kOrderLines,
                    records::kOrderAddresses, records::kVariants}) {
    char key[64] = {};  // wider than every key 0 of these files
    std::memcpy(key, shop.bytes, sizeof shop.bytes);
    select(index);
    // Bounded: a store that kept answering "found" must not hang the host.
    for (int i = 0; i < 1000000 && rf().acquire(nullptr, key, 0, host::kGreaterOrEqual); ++i) {
      if (!same_field(reinterpret_cast<const char*>(rf().record_area()), shop.bytes,
                      sizeof shop.bytes) ||
          !rf().delete_current())
        break;
    }
  }
}

void handle_hangup() {
  bool in_module = hs().channel_state().module == module_number();
  if (in_module) {
    hs().stop_text_file();
    // What the dialogues must finish before the cart deletion below.
    if (dialogues().hangup) dialogues().hangup();
  }
  // A user's cart never outlives the call.
  delete_all_of(records::kCart, user_id());
}

void handle_account_deleted(const char* id) {
  TextKey key(id);
  select(records::kCustomers);
  // Found within this call: only a write failing underneath refuses the
  // delete, and then the call is undone whole.
  if (rf().acquire(nullptr, key.bytes, 0, host::kEqual) && !rf().delete_current()) return;
  // The stock and the orders of the user's shop go with the shop; a
  // shopper's orders stay in the books of the shops.
  delete_all_of(records::kStock, id, 1);
  delete_order_records(id);
}

// Where a file holds the user id of the records a user owns: the key and
// its segment (each a 30-byte text field).
struct OwnedBy {
  int file;
  int keyno;
  int segment;
};

constexpr OwnedBy kOwnedBy[] = {
    {records::kShops, 0, 0},            // the shop, keyed by its owner
    {records::kLinks, 1, 1},            // the shop's links from mall departments
    {records::kItems, 0, 0},            // its items
    {records::kShopDepartments, 1, 0},  // its departments
    {records::kMessages, 0, 0},         // its welcome message
    {records::kCart, 0, 0},             // the user's cart lines
    {records::kStock, 1, 0},            // the stock of the shop's items
    {records::kOrders, 0, 0},           // the shop's orders: their status,
    {records::kOrderEvents, 0, 0},      // their history
    {records::kOrderLines, 0, 0},       // their lines
    {records::kOrderAddresses, 0, 0},   // and their addresses
    {records::kVariants, 0, 0},         // the sizes and colours of its items
    {records::kWordIndex, 1, 0},        // the words of its items
};

void handle_shutdown() {
  Context& c = context();
  hs().close_messages(c.messages);
  for (int i = 0; i < records::kFileCount; ++i) {
    rf().close_file(c.handles[i]);
    c.handles[i] = host::kNoFile;
  }
}

// ---- the slots the host calls, each on its own context --------------------

int input_slot(void* c) {
  ContextScope scope(c);
  return handle_input();
}
int status_slot(void* c) {
  ContextScope scope(c);
  return handle_status();
}
void hangup_slot(void* c) {
  ContextScope scope(c);
  handle_hangup();
}
void account_deleted_slot(void* c, const char* id) {
  ContextScope scope(c);
  handle_account_deleted(id);
}
void shutdown_slot(void* c) {
  ContextScope scope(c);
  handle_shutdown();
}

}  // namespace

void start_module(void* context_pointer) {
  ContextScope scope(context_pointer);
  Context& c = context();
  auto& h = hs();
  Options& o = c.options;
  o = Options{};

  std::string description = h.module_description("KOVORD.MDF");
  copy_bounded(c.record.description, description.c_str(), sizeof c.record.description);
  c.record.context = &c;
  c.record.input = input_slot;
  c.record.status = status_slot;
  c.record.hangup = hangup_slot;
  c.record.account_deleted = account_deleted_slot;
  c.record.shutdown = shutdown_slot;
  c.module_number = h.register_module(c.record);

  c.messages = h.open_messages("kovord.mcv", message_catalogue());

  // Card types fill the table in option order without gaps.
  for (int opt = 5; opt <= 25; opt += 4) {
    std::string name = h.string_option(opt);
    if (name.empty()) continue;
    CardType& t = o.card_types[o.card_type_count];
    copy_bounded(t.name, name.c_str(), sizeof t.name);
    t.first_length = static_cast<int16_t>(h.number_option(opt + 1, 0, 19));
    t.second_length = static_cast<int16_t>(h.number_option(opt + 2, 0, 19));
    t.prefix = static_cast<int16_t>(h.number_option(opt + 3, 0, 32767));
    ++o.card_type_count;
  }

  o.channel_option = static_cast<int16_t>(h.number_option(1, -32767, 32767));
  o.ask_tax_exemption = h.yes_no_option(4);
  std::string key = h.string_option(2);
  copy_bounded(o.manager_key, key.c_str(), sizeof o.manager_key);

  for (int i = 0; i < records::kFileCount; ++i)
    c.handles[i] = rf().open_file(records::file_definition(i));

  h.declare_session_size(records::kSessionSize);
  // What a busy check on another host reads of a channel here: its shop
  // and department, side by side.
  static_assert(offsetof(records::Session, department_code) ==
                offsetof(records::Session, shop_key) + sizeof(records::Session::shop_key));
  h.declare_shared_session(
      offsetof(records::Session, shop_key),
      sizeof(records::Session::shop_key) + sizeof(records::Session::department_code));

  // A mall from before the word index, or one seeded from outside.
  if (long n = build_word_index_if_empty(); n > 0)
    h.log_line("word index built for " + std::to_string(n) + " items");

  // A stop that hung nobody up (a crash, a kill) left forms half written
  // and carts nobody will order.
  if (dialogues().start) dialogues().start();
}

void* create_context(host::ChannelServices* services, host::RecordFiles* files) {
  if (services == nullptr || files == nullptr) return nullptr;
  auto made = std::make_unique<Context>(services, files);
  live_contexts().push_back(made.get());
  g_current = made.get();
  return made.release();
}

void destroy_context(void* context_pointer) {
  auto* c = static_cast<Context*>(context_pointer);
  std::vector<Context*>& live = live_contexts();
  live.erase(std::remove(live.begin(), live.end(), c), live.end());
  if (g_current == c) g_current = live.empty() ? nullptr : live.back();
  delete c;
}

bool remove_user_records(void* context_pointer, const char* user_id) {
  ContextScope scope(context_pointer);
  if (user_id == nullptr) return false;
  for (const OwnedBy& owned : kOwnedBy) {
    if (rf().delete_by_key_segment(records::file_definition(owned.file).name, owned.keyno,
                                   owned.segment, user_id) < 0) {
      return false;
    }
  }
  return true;
}

int finish_left_over(void* context_pointer, const char* user_id) {
  ContextScope scope(context_pointer);
  if (user_id == nullptr || dialogues().left_over == nullptr) return 0;
  return dialogues().left_over(user_id);
}

Context& context() {
  return *g_current;
}

ContextScope::ContextScope(void* c) : previous_(g_current) {
  g_current = static_cast<Context*>(c);
}

ContextScope::~ContextScope() {
  g_current = previous_;
}

int messages_handle() {
  return context().messages;
}

host::ChannelServices& hs() {
  return *context().services;
}
host::RecordFiles& rf() {
  return *context().files;
}

records::Session& session() {
  return *reinterpret_cast<records::Session*>(hs().session());
}

host::FileHandle file(int index) {
  if (index < 0 || index >= records::kFileCount) return host::kNoFile;
  return context().handles[index];
}

void select(int index) {
  rf().select_file(file(index));
}

const Options& options() {
  return context().options;
}
uint16_t module_number() {
  return context().module_number;
}

State& current_state() {
  return context().state;
}
char& command_char() {
  return context().command;
}

records::ShopDepartment& department_buffer() {
  return context().department_buffer;
}
records::Item& item_buffer() {
  return context().item_buffer;
}
records::DepartmentLink& link_buffer() {
  return context().link_buffer;
}

}  // namespace quindora::frame
