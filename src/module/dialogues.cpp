// The module's assembly: the one place that knows every dialogue folder. It
// joins their state rows into the one sorted table, lists their listing
// steps by host event, and names the entry points they offer each other.
#include "frame/dialogues.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "checkout/state_rows.h"
#include "checkout/states.h"
#include "frame/frame.h"
#include "mall/state_rows.h"
#include "mall/states.h"
#include "workshop/state_rows.h"
#include "workshop/states.h"

namespace quindora::frame {
namespace {

namespace rec = records;

constexpr StateRow kFrameRows[] = {
    Field(State::kEntry, entry),
};

template <size_t... N>
constexpr auto joined(const StateRow (&... parts)[N]) {
  std::array<StateRow, (N + ...)> all{};
  size_t at = 0;
  ((std::copy(std::begin(parts), std::end(parts), all.begin() + static_cast<ptrdiff_t>(at)),
    at += N),
   ...);
  std::sort(all.begin(), all.end(),
            [](const StateRow& a, const StateRow& b) { return a.state < b.state; });
  return all;
}

constexpr auto kStates = joined(kFrameRows, mall::rows::kStateRows, workshop::rows::kStateRows,
                                checkout::rows::kStateRows);

constexpr bool once_each() {
  for (size_t i = 1; i < kStates.size(); ++i)
    if (kStates[i - 1].state == kStates[i].state) return false;
  return true;
}
static_assert(once_each(), "a state has one row in one dialogue folder");

// The first row whose status and bit match runs (the frame ends a text
// display on the cycle before any of these).
constexpr StatusRow kStatusRows[] = {
    {host::kStatusDrained, false, rec::kListManagerShops, mall::manager_shop_list_step, false},
    {host::kStatusDrained, false, rec::kListManagerDepartments, mall::manager_department_list_step,
     false},
    {host::kStatusDrained, false, rec::kListOwnerItems, workshop::owner_item_list_step, false},
    {host::kStatusDrained, false, rec::kListSearch, mall::search_page_drained, false},
    {host::kStatusCycle, false, rec::kListAllShops, mall::all_shops_step, false},
    {host::kStatusCycle, false, rec::kListDepartments, mall::department_list_step, false},
    {host::kStatusCycle, false, rec::kListDepartmentShops, mall::department_shops_step, false},
    {host::kStatusCycle, false, rec::kListShopperItems, checkout::item_list_step, false},
    {host::kStatusCycle, false, rec::kWritingOrderForm, checkout::order_form_step, true},
    {host::kStatusCycle, true, rec::kListShopDepartmentCodes | rec::kListShopDepartmentsNumbered,
     workshop::shop_department_list_step, false},
};

constexpr Dialogues kDialogues{
    kStates,
    kStatusRows,
    mall::shop_entry,
    workshop::start_shop_department_listing,
    checkout::start_item_list,
    checkout::show_found_item,
    checkout::hangup,
    checkout::finish_interrupted_orders,
    checkout::finish_left_over,
};

}  // namespace

const Dialogues& dialogues() {
  return kDialogues;
}

}  // namespace quindora::frame
