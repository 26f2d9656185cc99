// The frame's part of the module's entry: making a host's module state,
// starting it, letting it go, and what a user leaves in the module's files.
// The module's assembly joins these with the other folders' parts into the
// one entry.
#pragma once

#include <vector>

#include "host/channel_services.h"
#include "host/order_form.h"
#include "host/record_files.h"

namespace quindora::frame {

// Makes the module's state for one host, bound to its services; null
// when either is missing.
void* create_context(host::ChannelServices* services, host::RecordFiles* files);
// Start-up: registers the module, reads its options, opens its message file
// and record files and declares the session record's size.
void start_module(void* context);
// Releases what create_context made.
void destroy_context(void* context);
// Deletes every record the user owns beyond the customer record: the shop
// with its items, departments, welcome message and directory links, and
// the user's cart lines. False when a file refused (the caller then rolls
// its transaction back).
bool remove_user_records(void* context, const char* user_id);
// Inside a host call: the orders of the query's shop or shopper from the
// order records, oldest first (a shop's by number, a shopper's as placed),
// each with its history, lines and addresses; status words are the fixed
// "placed" to "refunded", not the message file's.
std::vector<host::Order> order_records(void* context, const host::OrderQuery& query);
// Inside a host call: every shop along the shop file's name key, as the
// all-shops list numbers them.
std::vector<host::ShopEntry> shop_list(void* context);
// Inside a host call: what the user, on line at a host that ended without
// hanging them up, left in the module (see ModuleEntry::finish_left_over).
int finish_left_over(void* context, const char* user_id);

}  // namespace quindora::frame
