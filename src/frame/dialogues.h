// What the dialogue folders give the frame: their state rows, their listing
// steps and the few entry points one dialogue offers another. The module's
// assembly defines dialogues(); the frame and the dialogues read it, so that
// neither the frame nor one dialogue folder names another's functions.
#pragma once

#include <cstdint>
#include <span>

#include "frame/catalogue.h"

namespace quindora::frame {

using ListingStep = void (*)();

// One row per host event: the first row whose status and bit match runs.
struct StatusRow {
  int status;
  bool listing_flags;  // the bit is one of the listing flags, not session
  uint16_t bits;
  ListingStep step;
  bool direct;  // called as it is; it stores the state and flushes itself
};

struct Dialogues {
  std::span<const StateRow> states;  // sorted by state, once each
  std::span<const StatusRow> status;
  // Entering the shop in the session's shop record: its welcome text, then
  // its department list or menu.
  Handler enter_shop = nullptr;
  // The shop-department listing the current state asks for (codes, or
  // numbered for the shopper's choice).
  Handler list_shop_departments = nullptr;
  // The shopper's item list of the current shop department.
  Handler list_items = nullptr;
  // The item in the module's item buffer, of the session's shop and current
  // department, shown as the item list shows a chosen one (the search).
  Handler show_item = nullptr;
  // Hang-up of a user inside the module: what the dialogues must finish.
  Handler hangup = nullptr;
  // Start-up, the files open: what a stop that hung nobody up (a crash, a
  // kill) left for the dialogues to finish.
  Handler start = nullptr;
  // What a user on line at a host that ended without hanging them up left
  // (a form half written, a cart): finished; how much was found.
  int (*left_over)(const char* user_id) = nullptr;
};

// The module's dialogues, joined once.
const Dialogues& dialogues();

}  // namespace quindora::frame
