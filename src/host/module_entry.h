// What a host needs of a module: the one entry through which it makes the
// module's state for itself, starts it, and lets it go. The host never names
// a module; the program that joins the two hands the entry in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/channel_services.h"
#include "host/demo_script.h"
#include "host/message_args.h"
#include "host/order_form.h"
#include "host/record_files.h"

namespace quindora::host {

struct ModuleEntry {
  // Makes the module's state for one host, bound to that host's services
  // for its whole life. Null when the module cannot run.
  void* (*create)(ChannelServices* services, RecordFiles* files) = nullptr;
  // The start-up routine, inside the host's start-up transaction: registers
  // the module record (whose slots carry the context), opens its messages
  // and files and declares its session size.
  void (*start)(void* context) = nullptr;
  // Releases what create made; the host calls it once, after the module's
  // shutdown handler (or when start-up failed) and never uses it again.
  void (*destroy)(void* context) = nullptr;
  // Every message the module uses with the kinds of its arguments, for
  // tools that check a message file without starting a host.
  MessageCatalogue (*catalogue)() = nullptr;

  // What a host may ask beyond running the module; each may be null.
  //
  // Inside the host call that deletes an account for good (after the
  // account-deleted slot): deletes every record the user owns in the
  // module's files. False when a file refused; the host then rolls the
  // whole deletion back.
  bool (*remove_user_records)(void* context, const char* user_id) = nullptr;
  // Inside a host call, for a user who was on line at another host of a
  // shared store that ended without hanging them up: finishes what they
  // left half done (an order form) and drops what only their call kept (a
  // cart). How much it found, 0 when nothing was left, so that a caller
  // runs it until it finds nothing and knows the work committed.
  int (*finish_left_over)(void* context, const char* user_id) = nullptr;
  // The order an order form the module wrote describes, never its card
  // data; its date and shopper are the host's to fill from the mail that
  // carried the form. Needs no started module.
  Order (*read_order_form)(std::string_view form) = nullptr;
  // An order form the module wrote as a line that may not carry card data
  // shows it: the card masked, the rest as written. Needs no started
  // module. Null: such a line is not shown the form at all.
  std::string (*masked_order_form)(std::string_view form) = nullptr;
  // Inside a host call without a channel (HostCore::module_call), of the
  // started module: the orders its order records hold for `query`, oldest
  // first, with status, history, addresses and lines (amounts as the form
  // shows them); no card data, no totals beyond the order's total.
  std::vector<Order> (*order_records)(void* context, const OrderQuery& query) = nullptr;
  // Inside such a call: every shop, in the order the mall's list of every
  // shop numbers them.
  std::vector<ShopEntry> (*shop_list)(void* context) = nullptr;
  // The demo mall for the started module (its options say which card
  // types there are): the accounts to make, then the lines to type.
  DemoScript (*demo_script)(void* context) = nullptr;

  // Whether a host can run it.
  bool complete() const {
    return create != nullptr && start != nullptr && destroy != nullptr && catalogue != nullptr;
  }
};

}  // namespace quindora::host
