// The rows of the cart and checkout states, for the module's state table.
#pragma once

#include "checkout/states.h"
#include "frame/catalogue.h"
#include "frame/messages.h"
#include "frame/stock_messages.h"

namespace quindora::checkout::rows {

using frame::Field;
using frame::kLine;
using frame::Menu;
using frame::State;
using frame::YesNo;

// Each row ties a state to the handler of its answer, with an optional input limit, prompt, help
// and empty-line action. Several rows share a handler or a prompt: prompt_cart_line and
// prompt_name_on_card say the message numbered for the state they are given, so one function
// serves two questions. An empty line goes to the on_empty action where a row has one;
// name_on_card_empty, for instance, keeps the proposed name unless the line was typed ahead. The
// payment and shipping lists each have two rows with one handler, and their help actions print the
// list again and re-enter the first of the pair.
inline constexpr frame::StateRow kStateRows[] = {
    Field(State::kItemListPage, item_choice)
        .prompting(frame::prompt_row_count)
        .on_empty(continue_item_list)
        .helping(msg::kItemNumberHelp),
    Field(State::kItemListEnd, item_choice)
        .prompting(frame::prompt_row_count)
        .helping(msg::kItemNumberHelp),
    YesNo(State::kAddToCart, add_to_cart_yes, add_to_cart_no).helping(msg::kAddToCartHelp),
    Field(State::kQuantity, quantity).prompting(prompt_quantity).helping(msg::kQuantityHelp),
    Field(State::kSize, size, 16).prompting(prompt_variant_choice).helping(msg::kSizeHelp),
    Field(State::kColour, colour, 16).prompting(prompt_variant_choice).helping(msg::kColourHelp),
    YesNo(State::kConfirmLine, confirm_line_yes, confirm_line_no)
        .prompting(prompt_cart_line)
        .helping(msg::kAddToCartHelp),
    Menu(State::kCartMenu, cart_menu, frame::Back::kShopFront),
    Field(State::kBillingName, billing_field, 30),
    Field(State::kBillingStreet, billing_field, 30),
    Field(State::kBillingCity, billing_field, 21),
    Field(State::kBillingState, billing_field, 3),
    Field(State::kBillingZip, billing_field, 11),
    Field(State::kBillingExtra, billing_field, 16).on_empty(billing_extra_empty),
    YesNo(State::kBillingCorrect, billing_correct_yes, billing_correct_no)
        .prompting(prompt_billing),
    Field(State::kShipToName, shipping_field, 30),
    Field(State::kShipToStreet, shipping_field, 30),
    Field(State::kShipToCity, shipping_field, 21),
    Field(State::kShipToState, shipping_field, 3),
    Field(State::kShipToZip, shipping_field, 11),
    Field(State::kShipToExtra, shipping_field, 16).on_empty(shipping_extra_empty),
    YesNo(State::kShipToCorrect, shipping_correct_yes, shipping_correct_no)
        .prompting(prompt_shipping),
    Field(State::kBillingLine, address_line_choice)
        .on_empty(address_lines_kept)
        .helping(frame::kMsgAddressLineHelp),
    Field(State::kShipToLine, address_line_choice)
        .on_empty(address_lines_kept)
        .helping(frame::kMsgAddressLineHelp),
    Field(State::kBillingCountry, country_field, 3)
        .prompting(prompt_country)
        .on_empty(country_empty)
        .helping(frame::kMsgCountryHelp),
    Field(State::kShipToCountry, country_field, 3)
        .prompting(prompt_country)
        .on_empty(country_empty)
        .helping(frame::kMsgCountryHelp),
    Field(State::kTaxExemption, tax_exemption, 13)
        .prompting(prompt_tax_exemption)
        .on_empty(tax_exemption_empty),
    Field(State::kPaymentChoices, payment_option_number, kLine, help_payment_choices)
        .waiting_as(State::kPaymentNumber),
    Field(State::kPaymentNumber, payment_option_number, kLine, help_payment_choices),
    Field(State::kPaymentReference, payment_reference).prompting(prompt_payment_reference),
    Field(State::kCardExpiry, card_expiry, 9).helping(msg::kCardExpiryHelp),
    Field(State::kShippingChoices, shipping_option_number, kLine, help_shipping_choices)
        .waiting_as(State::kShippingNumber),
    Field(State::kShippingNumber, shipping_option_number, kLine, help_shipping_choices),
    YesNo(State::kTotalsAccepted, totals_accepted_yes, nullptr),
    YesNo(State::kWatchOrder, watch_order_yes, watch_order_no),
    YesNo(State::kEmptyCart, empty_cart_yes, nullptr),
    Field(State::kReviewLine, review_line_answer)
        .prompting(prompt_cart_line)
        .helping(frame::kMsgReviewHelp),
    Field(State::kNameOnCard, name_on_card, 30)
        .prompting(prompt_name_on_card)
        .on_empty(name_on_card_empty),
    YesNo(State::kNameOnCardCorrect, name_on_card_correct_yes, name_on_card_correct_no)
        .prompting(prompt_name_on_card),
};

}  // namespace quindora::checkout::rows
