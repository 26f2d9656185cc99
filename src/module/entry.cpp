// The module's one entry, joined from what each folder offers a host.
#include "checkout/order_form_reader.h"
#include "frame/catalogue.h"
#include "frame/lifecycle.h"
#include "frame/module.h"
#include "module/demo.h"

namespace quindora::frame {

const host::ModuleEntry& module_entry() {
  static const host::ModuleEntry entry = [] {
    host::ModuleEntry e;
    e.create = &create_context;
    e.start = &start_module;
    e.destroy = &destroy_context;
    e.catalogue = &message_catalogue;
    e.remove_user_records = &remove_user_records;
    e.finish_left_over = &finish_left_over;
    e.read_order_form = &checkout::read_order_form;
    e.masked_order_form = &checkout::masked_order_form;
    e.order_records = &order_records;
    e.shop_list = &shop_list;
    e.demo_script = &demo_script;
    return e;
  }();
  return entry;
}

}  // namespace quindora::frame
