// Start-up, the module-wide values and the lifecycle handlers.
#include <cstring>
#include <string>

#include "checkout/states.h"
#include "frame/catalogue.h"
#include "frame/frame.h"
#include "frame/module.h"
#include "records/cart_line.h"
#include "records/customer.h"

namespace quindora::frame {
namespace {

host::ChannelServices* g_services = nullptr;
host::RecordFiles* g_files = nullptr;
host::ModuleRecord g_module_record;
uint16_t g_module_number = 0;
int g_messages = 0;
Options g_options;
host::FileHandle g_handles[records::kFileCount] = {host::kNoFile, host::kNoFile, host::kNoFile,
                                                   host::kNoFile, host::kNoFile, host::kNoFile,
                                                   host::kNoFile, host::kNoFile};
records::ShopDepartment g_department_buffer;
records::Item g_item_buffer;
records::DepartmentLink g_link_buffer;

// Deletes every record of file `index` whose key 0 equals the user id.
void delete_all_of(int index, const char* id) {
  TextKey key(id);
  select(index);
  // Bounded: a store that kept answering "found" must not hang the host.
  for (int i = 0; i < 1000000 && rf().acquire(nullptr, key.bytes, 0, host::kEqual); ++i) {
    if (!rf().delete_current()) break;
  }
}

}  // namespace

int messages_handle() {
  return g_messages;
}

void bind_host(host::ChannelServices* services, host::RecordFiles* files) {
  g_services = services;
  g_files = files;
}

host::ChannelServices& hs() {
  return *g_services;
}
host::RecordFiles& rf() {
  return *g_files;
}

records::Session& session() {
  return *reinterpret_cast<records::Session*>(hs().session());
}

host::FileHandle file(int index) {
  if (index < 0 || index >= records::kFileCount) return host::kNoFile;
  return g_handles[index];
}

void select(int index) {
  rf().select_file(file(index));
}

const Options& options() {
  return g_options;
}
uint16_t module_number() {
  return g_module_number;
}

records::ShopDepartment& department_buffer() {
  return g_department_buffer;
}
records::Item& item_buffer() {
  return g_item_buffer;
}
records::DepartmentLink& link_buffer() {
  return g_link_buffer;
}

void handle_hangup() {
  bool in_module = hs().channel_state().module == g_module_number;
  if (in_module) {
    hs().stop_text_file();
    // The order e-mail is already filed; its form must not lose the lines
    // the cart deletion below would take away.
    if (session().flags & records::kWritingOrderForm) checkout::finish_order_form();
  }
  // A user's cart never outlives the call.
  delete_all_of(records::kCart, user_id());
}

void handle_account_deleted(const char* id) {
  TextKey key(id);
  select(records::kCustomers);
  if (rf().acquire(nullptr, key.bytes, 0, host::kEqual)) rf().delete_current();
}

void handle_shutdown() {
  hs().close_messages(g_messages);
  for (int i = 0; i < records::kFileCount; ++i) {
    rf().close_file(g_handles[i]);
    g_handles[i] = host::kNoFile;
  }
}

}  // namespace quindora::frame

using namespace quindora;

extern "C" void _INIT__QUINDORA() {
  auto& h = frame::hs();
  frame::Options& o = frame::g_options;
  o = frame::Options{};

  std::string description = h.module_description("KOVORD.MDF");
  frame::copy_bounded(frame::g_module_record.description, description.c_str(),
                      sizeof frame::g_module_record.description);
  frame::g_module_record.input = frame::handle_input;
  frame::g_module_record.status = frame::handle_status;
  frame::g_module_record.hangup = frame::handle_hangup;
  frame::g_module_record.account_deleted = frame::handle_account_deleted;
  frame::g_module_record.shutdown = frame::handle_shutdown;
  frame::g_module_number = h.register_module(frame::g_module_record);

  frame::g_messages = h.open_messages("kovord.mcv", frame::message_catalogue());

  // Card types fill the table in option order without gaps.
  for (int opt = 5; opt <= 25; opt += 4) {
    std::string name = h.string_option(opt);
    if (name.empty()) continue;
    frame::CardType& c = o.card_types[o.card_type_count];
    frame::copy_bounded(c.name, name.c_str(), sizeof c.name);
    c.first_length = static_cast<int16_t>(h.number_option(opt + 1, 0, 19));
    c.second_length = static_cast<int16_t>(h.number_option(opt + 2, 0, 19));
    c.prefix = static_cast<int16_t>(h.number_option(opt + 3, 0, 32767));
    ++o.card_type_count;
  }

  o.channel_option = static_cast<int16_t>(h.number_option(1, -32767, 32767));
  o.ask_tax_exemption = h.yes_no_option(4);
  std::string key = h.string_option(2);
  frame::copy_bounded(o.manager_key, key.c_str(), sizeof o.manager_key);

  for (int i = 0; i < records::kFileCount; ++i)
    frame::g_handles[i] = frame::rf().open_file(records::file_definition(i));

  std::memset(&frame::g_department_buffer, 0, sizeof frame::g_department_buffer);
  std::memset(&frame::g_item_buffer, 0, sizeof frame::g_item_buffer);
  std::memset(&frame::g_link_buffer, 0, sizeof frame::g_link_buffer);

  h.declare_session_size(records::kSessionSize);
}
