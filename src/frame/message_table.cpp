// Every message the module shows, with the kinds of its arguments in the
// order the callers pass them: d a 16-bit number, l a long, s a text, c a
// character. A state's prompt is the message of the same number.
//
// The host checks the message file against this table at start-up and
// every say() against it at run time, so a row here must match what its
// callers pass: the host logs any other count as a fault. A row with a
// third field may be given that few (the main menu at entry, error 214
// with and without its number); the rest are shown empty.
#include <iterator>

#include "frame/catalogue.h"

namespace quindora::frame {

namespace {

using host::MessageSignature;

constexpr MessageSignature kMessages[] = {
    // Main menus: shop name, shop-department name (centred in the long
    // form, as stored in the short one; the entry passes the first only).
    {30, "ss", 1},  // shopper's main menu
    {31, "ss"},     // its short form
    {32, "ss", 1},  // shop owner's main menu
    {33, "ss"},
    {34, "ss", 1},  // mall manager's main menu
    {35, "ss"},
    {36, "ss"},  // mall manager's menu
    {37, "ss"},

    // Mall directory.
    {38, ""},     // header of the department list
    {39, "ds"},   // department row: number, name
    {40, "ss"},   // manager's department row: code, name
    {41, "d"},    // department list page full: rows shown
    {42, "d"},    // department list ended
    {43, "d"},    // department's shop list page full
    {44, "d"},    // department's shop list ended
    {45, ""},     // header of the all-shops list
    {46, "ds"},   // all-shops row: number, shop name
    {47, "s"},    // header of a department's shop list: department name
    {48, "dss"},  // department's shop row: number, shop name, short description
    {49, "sss"},  // manager's shop row: shop key, shop name, shop text 4
    {50, "d"},    // all-shops list page full
    {51, "d"},    // all-shops list ended

    // Item search.
    {52, ""},     // help for the search prompt
    {53, ""},     // search text prompt
    {54, ""},     // header of the search list
    {55, "sss"},  // search row: item name, shop name, price
    {56, ""},     // nothing found: no item, no shops in a department, no such code

    // Shop creation and shop departments.
    {57, ""},    // user id of the shop to create or maintain
    {58, ""},    // shop-department code whose items are maintained
    {59, ""},    // shop-department code to add or delete
    {60, "s"},   // create this shop department? code
    {62, ""},    // delete this shop department?
    {63, ""},    // department deleted, nobody was inside
    {64, ""},    // name of the new shop department
    {65, ""},    // the shop has no departments
    {66, ""},    // header of the department list with codes
    {67, "ss"},  // department row: code, name
    {68, ""},    // header of the numbered department list
    {69, "ds"},  // numbered department row: number, name
    {70, ""},    // department number
    {71, ""},    // error: there are no shops
    {72, "s"},   // create a shop for this user? user id
    {73, "s"},   // error: the user has no account record: user id
    {74, ""},    // header of the manager's shop list

    // Mall department administration.
    {75, ""},    // mall department code to create, rename or delete
    {76, ""},    // error: there are no mall departments
    {77, ""},    // header of the manager's department list
    {78, "s"},   // create this mall department? code
    {79, ""},    // name of the new mall department
    {80, "sd"},  // delete the department that lists shops? code, shops listed
    {81, "ss"},  // new name or D: code, name
    {82, ""},    // the mall department has been deleted
    {83, ""},    // mall department code whose links change
    {84, "s"},   // error: no mall department with this code: code
    {85, "ss"},  // user id to link or unlink: department name, last shop key
    {86, "s"},   // error: this user has no shop: user id
    {87, "ss"},  // remove the shop from the department? department, shop key
    {88, ""},    // shop removed from the department
    {89, "ss"},  // add the shop to the department? department, shop key
    {90, ""},    // shop added to the department

    // Shop owner's menu.
    {91, "ss"},  // shop owner's menu
    {92, "ss"},
    {93, "ss"},  // shop owner's menu of the mall manager
    {94, "ss"},
    {95, ""},   // error: the description file cannot be created
    {96, ""},   // description lines, ended by OK
    {97, ""},   // help for the description lines
    {98, ""},   // description file saved
    {99, "s"},  // delete this shop? shop key
    {100, ""},  // the shop has been deleted

    // Shop record: shop key, name, texts 2 to 4, home state, tax rate,
    // discount rate, next order number, short description.
    {101, "ssssssssss"},
    {102, ""},  // field number 1 to 9
    {103, ""},  // shop name
    {104, ""},  // shop text 2
    {105, ""},  // shop text 3
    {106, ""},  // shop text 4
    {107, ""},  // home state
    {108, ""},  // tax rate
    {109, ""},  // next order number
    {110, ""},  // discount rate
    {111, ""},  // short description

    // Payment and shipping options.
    {112, ""},   // header of the payment option list
    {113, "d"},  // payment slot 1 to n
    {114, "d"},  // payment method: number of card types
    {115, "d"},  // error: card type number out of range: number of card types
    {116, ""},   // charge, discount or none
    {117, "s"},  // amount of the "charge" or "discount"
    {118, ""},   // header of the shipping option list
    {119, "d"},  // shipping slot 1 to n
    {120, ""},   // shipping method name
    {121, ""},   // shipping charge rule

    // Item maintenance, copying and moving.
    {122, ""},   // item code (one department)
    {123, ""},   // item code, or M or C
    {124, ""},   // item code to copy
    {125, ""},   // item code to move
    {126, ""},   // source department for copying
    {127, ""},   // source department for moving
    {128, ""},   // copy or move failed
    {129, ""},   // item moved
    {130, ""},   // item copied
    {131, ""},   // error: the department has no items
    {132, "s"},  // add this new item? item code
    {133, ""},   // header of the owner's item list
    // Owner's item row: code, name, pounds, ounces, Y/N for size, colour and
    // discount, price.
    {134, "ssddssss"},
    // Item display: code, name, pounds, ounces, Yes/No for size, colour and
    // discount, price, description.
    {135, "ssddsssss"},
    {136, ""},  // item field 1 to 7, D or N
    {137, ""},  // item name
    {138, ""},  // weight
    {139, ""},  // size asked?
    {140, ""},  // colour asked?
    {141, ""},  // shop discount applies?
    {142, ""},  // price
    {143, ""},  // item deleted

    // Shop front and the shopper's item list.
    {144, "ss"},  // shop menu of a shop with departments
    {145, "ss"},
    {146, "ss"},  // shop menu of a one-department shop
    {147, "ss"},
    {148, ""},      // header of the item list
    {149, "dss"},   // item row: number, name, price
    {150, "d"},     // item list page full: rows shown
    {151, "d"},     // item list ended
    {152, "sss"},   // item detail: name, description, price
    {153, "ss"},    // item discount: discount, net price
    {154, ""},      // put the item in the cart?
    {155, "ss"},    // quantity: item name, net unit price
    {156, ""},      // error: not a valid quantity
    {157, ""},      // size
    {158, ""},      // colour
    {159, "dsss"},  // confirm line: quantity, item name, net unit price, net total
    {160, ""},      // line added to the cart

    // Cart menu and checkout addresses.
    {161, "ss"},  // cart menu
    {162, "ss"},
    {164, ""},         // new shopper: addresses are asked
    {165, ""},         // billing name
    {166, ""},         // billing street address
    {167, ""},         // billing city
    {168, ""},         // billing state
    {169, ""},         // billing ZIP code
    {170, ""},         // billing extra line
    {171, "sssssss"},  // billing block correct? name, street, city, state, ZIP, extra, country
    {172, ""},         // shipping name
    {173, ""},         // shipping street address
    {174, ""},         // shipping city
    {175, ""},         // shipping state
    {176, ""},         // shipping ZIP code
    {177, ""},         // shipping extra line
    {178, "sssssss"},  // shipping block correct?
    {179, "s"},        // tax-exemption number: the current one

    // Payment, shipping choice and totals.
    {180, ""},   // payment options shown
    {181, ""},   // payment option number
    {182, "s"},  // card or purchase-order number: option name
    {183, ""},   // error: the card number holds other characters
    {184, ""},   // error: not a valid card number
    {185, ""},   // card expiry date
    {186, ""},   // error: expired or unreadable date
    {187, ""},   // shipping options shown
    {188, ""},   // shipping option number
    // Totals on screen; 198 to 201 close the order form the same way.
    {189, "s"},        // goods total
    {190, "s"},        // discount total
    {191, "sssss"},    // shipping name, shipping, tax place, tax, grand total
    {192, "sssssss"},  // shipping name, shipping, payment name, adjustment,
                       // tax place, tax, grand total
    {193, ""},         // totals accepted?
    {194, ""},         // watch the order form?

    // Order placement.
    // Order form head: shop name, date, order number, billing and shipping
    // name, street, city line and extra line in pairs, shipping option,
    // payment option, reference, expiry, name on card.
    {195, "ssssssssssssssss"},
    {196, "s"},  // tax-exemption number on the form
    {197, ""},   // column heads of the form's lines
    {198, "s"},
    {199, "s"},
    {200, "sssss"},
    {201, "sssssss"},
    {202, ""},      // order placed
    {203, ""},      // body of the order e-mail
    {204, ""},      // the order is being placed (not watching)
    {205, ""},      // error: the order file cannot be created
    {206, ""},      // empty the cart?
    {207, ""},      // cart emptied
    {208, ""},      // line removed from the cart
    {209, "dsss"},  // review line: quantity, item name, net unit price, net total
    {210, "s"},     // goods total after the review

    // Mail, errors and warnings shared by many states.
    {211, "s"},     // notice: a message from a shopper: sender's user id
    {212, ""},      // notice: an order has arrived
    {213, ""},      // the message to the owner has been sent
    {214, "d", 0},  // error: not a valid number (0 when no card types exist)
    {215, "d"},     // error: choose 1 to n: n
    {216, ""},      // error: answer Y or N
    {217, ""},      // error: the text file cannot be shown
    {218, "c"},     // error: unknown command character
    {219, "c"},     // error: unknown command (more text followed it)
    {220, "s"},     // the owner was told: owner's user id
    {221, "d"},     // payment method when no card types exist: 0
    {222, "s"},     // error: rate out of range: the rate typed
    {223, "s"},     // name on card: the proposal
    {224, "s"},     // name on card correct? the name
    // Department deleted while another user was inside one with its code:
    // department name, user id, user id, "he" or "she".
    {225, "ssss"},
    {226, ""},   // the main department cannot be deleted
    {227, "s"},  // no such source department: the text typed
    {228, ""},   // the source is the current department
    // A write or delete found its record removed by another user
    // meanwhile; nothing was written. Shown by the workshop and by any
    // dialogue that rewrites a record another channel may delete.
    {229, ""},
    // A number typed where the field wants another kind; nothing was stored.
    {230, ""},   // price: a sum of 0 or more
    {231, ""},   // weight: whole pounds, a comma and ounces
    {232, ""},   // payment charge or discount: a sum or a percentage
    {233, ""},   // shipping charge rule
    {234, ""},   // shop's tax or discount rate
    {235, ""},   // next order number
    {236, "s"},  // the cart's total does not fit one order: the largest total
    // An insert found that another user added a record with its key
    // meanwhile; nothing was written.
    {237, ""},
    {238, ""},  // the shop's order counter could not be stored

    // Help lines "?" shows before the question is asked again.
    {240, ""},   // any field
    {241, ""},   // any Y/N question
    {242, ""},   // put the item in the cart?
    {243, ""},   // quantity
    {244, ""},   // size
    {245, ""},   // colour
    {246, ""},   // department number in the mall's list
    {247, ""},   // shop number in a list of shops
    {248, ""},   // item number in a shop's item list
    {249, ""},   // card expiry
    {250, "s"},  // error: no user with this id: the text typed
    {251, ""},   // error: an empty line where an answer is needed

    // Receipts and the costs of the choices.
    {260, "s"},    // the order is placed: its number
    {261, "ss"},   // topic of the owner's order mail: order number, shop name
    {262, "ss"},   // topic of the shopper's receipt: order number, shop name
    {263, "sss"},  // receipt head: shop name, date, order number
    {264, "dss"},  // receipt line: quantity, item name with its choices, amount
    {265, "d"},    // receipt lines left out for room: how many
    {266, "ss"},   // receipt payment by card: option name, last four digits
    {267, "ss"},   // receipt payment otherwise: option name, " #" and the reference
    {268, "ss"},   // item name with its size: name, size
    {269, "ss"},   // item name with its colour: name, colour
    {270, "sss"},  // item name with both: name, size, colour
    {271, "dss"},  // shipping option: number, name, charge for this cart
    {272, "ds"},   // payment option without a charge: number, name
    {273, "dss"},  // payment option that adds: number, name, sum or percentage
    {274, "dss"},  // payment option that takes off: number, name, sum or percentage
    // A card payment chosen on a line that would carry the number in the
    // clear: where to pay by card instead.
    {280, ""},

    // Item search results, a page at a time.
    {290, "d"},     // page full: rows on the page
    {291, "d"},     // list ended: rows on the page
    {292, "dsss"},  // row: number, item name, shop name, price
    {293, ""},      // help at the page and end prompts
    {294, ""},      // header of the numbered list

    // Shop rows on a wide screen: number, shop name, short description, city.
    {300, "dsss"},  // a department's shops
    {301, "dsss"},  // all shops

    // Stock and the cart's quantities (frame/stock_messages.h).
    {310, "l"},   // under the item's detail: units left
    {311, ""},    // under the item's detail: sold out
    {312, "l"},   // error: a quantity beyond the stock: what may still go in
    {313, "sl"},  // the order was not placed: item name, units left
    {314, "l"},   // owner's item display: units on hand
    {315, ""},    // owner's item display: stock not counted
    {316, ""},    // error: not a stock entry
    {317, ""},    // help at the stock prompt
    {318, ""},    // help at the cart review line
    {319, "d"},   // the review line's new quantity
    {320, ""},    // the item's stock: a count, +N, or U
    {321, ""},    // a size to add, change or remove
    {322, ""},    // a colour to add, change or remove
    {323, "s"},   // billing country: the default
    {324, "s"},   // shipping country: the default
    {325, "s"},   // the shop's home country: the one it has

    // An order's life after checkout: prompts (frame/state.h) and the
    // messages of frame/stock_messages.h.
    {330, ""},       // the owner's order number
    {331, ""},       // what to do with the order
    {332, ""},       // carrier
    {333, ""},       // tracking text
    {334, ""},       // reason for cancelling
    {335, ""},       // amount to refund
    {336, ""},       // the shopper's order row
    {337, ""},       // cancel this order?
    {338, ""},       // the billing line to change
    {339, ""},       // the shipping line to change
    {340, ""},       // header of the open orders
    {341, "sssss"},  // open order: number, date, state, total, shopper
    {342, ""},       // no open orders
    {343, "sssss"},  // order head: number, date, shopper, state, total
    {344, "sssss"},  // history: date, time, state, by, note
    {345, ""},       // placed
    {346, ""},       // accepted
    {347, ""},       // shipped
    {348, ""},       // delivered
    {349, ""},       // cancelled
    {350, ""},       // refunded
    {351, "s"},      // error: not in this state: the state
    {352, ""},       // error: no such order
    {353, "sss"},    // mail topic: number, shop name, state
    {354, "ssss"},   // mail body: number, shop name, state, note
    {355, ""},       // notice: news of an order
    {356, "ss"},     // the order is now: number, state
    {357, "s"},      // error: refund beyond what is left: the most
    {358, "dssss"},  // shopper's order: row, shop, number, date, state
    {359, ""},       // header of the shopper's orders
    {360, ""},       // the shopper has no orders
    {361, "ss"},     // mail topic to the owner: number, shopper
    {362, ""},       // help at 331
    {363, ""},       // help at 330
    {364, ""},       // help at 336
    {365, ""},       // the reason kept when the shopper cancels
    {366, "dss"},    // order line: quantity, item, amount
    {367, ""},       // error: not an amount to refund
    {368, ""},       // the order may still be cancelled

    // Sizes and colours.
    {370, "dss"},  // a choice: number, name, price difference and stock
    {371, "s"},    // costs more by
    {372, "s"},    // costs less by
    {373, "l"},    // units left
    {374, ""},     // sold out
    {375, ""},     // error: not one of the list
    {376, ""},     // header of the owner's sizes
    {377, ""},     // header of the owner's colours
    {378, "sss"},  // owner's row: name, price difference, stock
    {379, ""},     // error: not an entry
    {380, ""},     // help at the owner's lists
    {383, "s"},    // removed: name
    {384, ""},     // none yet
    {385, ""},     // a stock not counted
    {386, ""},     // help at the address line to change
    {387, "s"},    // error: not a state of the country's form: country
    {388, "s"},    // error: not a postal code of the country's form: country
    {389, ""},     // error: a country is two letters
    {390, ""},     // help at the country
    {391, "s"},    // shop record field 10: the home country
    {392, ""},     // help at the shop's home country
};

constexpr bool sorted_and_unique() {
  for (size_t i = 1; i < std::size(kMessages); ++i) {
    if (kMessages[i - 1].number >= kMessages[i].number) return false;
  }
  return true;
}
static_assert(sorted_and_unique(), "message numbers must ascend without repeats");

}  // namespace

host::MessageCatalogue message_catalogue() {
  return kMessages;
}

}  // namespace quindora::frame
