// The message names against the catalogue and the shipped message file:
// each name is a message both have, with the argument kinds it is said
// with, and no state's prompt (the state names that).
#include "frame/messages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_file.h"
#include "frame/catalogue.h"
#include "frame/state.h"

namespace quindora::frame {
namespace {

// The argument kinds each name is said with, or null for a number no name
// has. A switch without a default: the build fails on a number left out
// here (-Wswitch) and on two cases of one number.
constexpr const char* said_with(msg::Message m) {
  // One letter stands for one argument, in the order they are passed; the letters in use are s, d
  // and c. An empty string means a named message without arguments, which is not the same as null:
  // the callers below take null as "no such name".
  switch (m) {
    case msg::kShopperMainMenuShort:
      return "ss";
    case msg::kOwnerMainMenuShort:
      return "ss";
    case msg::kManagerMainMenuShort:
      return "ss";
    case msg::kManagerMenuShort:
      return "ss";
    case msg::kDepartmentListHeader:
      return "";
    case msg::kDepartmentRow:
      // A mixed string fixes the order as well as the count: here the d comes first and the s
      // second, so swapping them in the catalogue fails the test even though the number of
      // arguments is the same.
      return "ds";
    case msg::kManagerDepartmentRow:
      return "ss";
    case msg::kAllShopsHeader:
      return "";
    case msg::kAllShopsRow:
      return "ds";
    case msg::kDepartmentShopsHeader:
      return "s";
    case msg::kDepartmentShopRow:
      return "dss";
    case msg::kManagerShopRow:
      return "sss";
    case msg::kSearchHelp:
      return "";
    case msg::kUnnumberedSearchHeader:
      return "";
    case msg::kUnnumberedSearchRow:
      return "sss";
    case msg::kNothingFound:
      return "";
    case msg::kShopDepartmentDeleted:
      return "";
    case msg::kNoShopDepartments:
      return "";
    case msg::kShopDepartmentCodesHeader:
      return "";
    case msg::kShopDepartmentCodeRow:
      return "ss";
    case msg::kShopDepartmentsHeader:
      return "";
    case msg::kShopDepartmentRow:
      return "ds";
    case msg::kNoShops:
      return "";
    case msg::kNoAccountRecord:
      return "s";
    case msg::kManagerShopsHeader:
      return "";
    case msg::kNoMallDepartments:
      return "";
    case msg::kManagerDepartmentsHeader:
      return "";
    case msg::kMallDepartmentDeleted:
      return "";
    case msg::kNoSuchMallDepartment:
      return "s";
    case msg::kUserHasNoShop:
      return "s";
    case msg::kShopUnlinked:
      return "";
    case msg::kShopLinked:
      return "";
    case msg::kOwnerMenuShort:
      return "ss";
    case msg::kManagerOwnerMenuShort:
      return "ss";
    case msg::kDescriptionNotWritten:
      return "";
    case msg::kDescriptionHelp:
      return "";
    case msg::kDescriptionSaved:
      return "";
    case msg::kShopDeleted:
      return "";
    case msg::kShopRecord:
      // Ten text arguments. The strings are compared whole, so one letter too many or too few in a
      // long row like this one fails as surely as a wrong kind.
      return "ssssssssss";
    case msg::kPaymentOptionsHeader:
      return "";
    case msg::kCardTypeOutOfRange:
      return "d";
    case msg::kShippingOptionsHeader:
      return "";
    case msg::kCopyMoveFailed:
      return "";
    case msg::kItemMoved:
      return "";
    case msg::kItemCopied:
      return "";
    case msg::kNoItems:
      return "";
    case msg::kOwnerItemsHeader:
      return "";
    case msg::kOwnerItemRow:
      return "ssddssss";
    case msg::kItemRecord:
      // One text more than the owner's list row above; the two strings are easily taken for each
      // other when one of them changes.
      return "ssddsssss";
    case msg::kItemDeleted:
      return "";
    case msg::kShopFrontShort:
      return "ss";
    case msg::kShopFrontMainOnlyShort:
      return "ss";
    case msg::kItemListHeader:
      return "";
    case msg::kItemRow:
      return "dss";
    case msg::kItemDetail:
      return "sss";
    case msg::kItemDiscount:
      return "ss";
    case msg::kBadQuantity:
      return "";
    case msg::kAddedToCart:
      return "";
    case msg::kCartMenuShort:
      return "ss";
    case msg::kAddressesAsked:
      return "";
    case msg::kCardNumberCharacters:
      return "";
    case msg::kBadCardNumber:
      return "";
    case msg::kBadExpiry:
      return "";
    case msg::kScreenGoodsTotal:
      return "s";
    case msg::kScreenDiscountTotal:
      return "s";
    case msg::kScreenTotals:
      return "sssss";
    case msg::kScreenTotalsWithPayment:
      // The form with payment takes two texts more than the plain totals, seven against five. The
      // order form's pair of totals further down has the same two shapes.
      return "sssssss";
    case msg::kOrderFormHead:
      return "ssssssssssssssss";
    case msg::kOrderFormTaxExemption:
      return "s";
    case msg::kOrderFormColumns:
      return "";
    case msg::kFormGoodsTotal:
      return "s";
    case msg::kFormDiscountTotal:
      return "s";
    case msg::kFormTotals:
      return "sssss";
    case msg::kFormTotalsWithPayment:
      return "sssssss";
    case msg::kOrderSent:
      return "";
    case msg::kOrderMailBody:
      return "";
    case msg::kPlacingOrder:
      return "";
    case msg::kOrderNotWritten:
      return "";
    case msg::kCartEmptied:
      return "";
    case msg::kLineRemoved:
      return "";
    case msg::kReviewedGoodsTotal:
      return "s";
    case msg::kShopperMessageNotice:
      return "s";
    case msg::kOrderNotice:
      return "";
    case msg::kMessageSent:
      return "";
    case msg::kNotAListNumber:
      return "d";
    case msg::kChooseOneTo:
      return "d";
    case msg::kAnswerYesOrNo:
      return "";
    case msg::kTextUnavailable:
      return "";
    case msg::kUnknownCommand:
      // The kind c appears only here and in the long form of the same message.
      return "c";
    case msg::kUnknownLongCommand:
      return "c";
    case msg::kOwnerTold:
      return "s";
    case msg::kRateOutOfRange:
      return "s";
    case msg::kDepartmentInUse:
      return "ssss";
    case msg::kMainDepartmentKept:
      return "";
    case msg::kNoSuchSourceDepartment:
      return "s";
    case msg::kSourceIsHere:
      return "";
    case msg::kRecordGone:
      return "";
    case msg::kBadPrice:
      return "";
    case msg::kBadWeight:
      return "";
    case msg::kBadAdjustment:
      return "";
    case msg::kBadChargeRule:
      return "";
    case msg::kBadRate:
      return "";
    case msg::kBadOrderNumber:
      return "";
    case msg::kCartTooLarge:
      return "s";
    case msg::kRecordAdded:
      return "";
    case msg::kOrderNumberNotSaved:
      return "";
    case msg::kFieldHelp:
      return "";
    case msg::kYesNoHelp:
      return "";
    case msg::kAddToCartHelp:
      return "";
    case msg::kQuantityHelp:
      return "";
    case msg::kSizeHelp:
      return "";
    case msg::kColourHelp:
      return "";
    case msg::kDepartmentNumberHelp:
      return "";
    case msg::kShopNumberHelp:
      return "";
    case msg::kItemNumberHelp:
      return "";
    case msg::kCardExpiryHelp:
      return "";
    case msg::kNoSuchUser:
      return "s";
    case msg::kAnswerNeeded:
      return "";
    case msg::kOrderNumberTold:
      return "s";
    case msg::kOrderMailTopic:
      return "ss";
    case msg::kReceiptTopic:
      return "ss";
    case msg::kReceiptHead:
      return "sss";
    case msg::kReceiptLine:
      return "dss";
    case msg::kReceiptLinesLeftOut:
      return "d";
    case msg::kReceiptPaidByCard:
      return "ss";
    case msg::kReceiptPaidOtherwise:
      return "ss";
    case msg::kItemWithSize:
      return "ss";
    case msg::kItemWithColour:
      return "ss";
    case msg::kItemWithSizeAndColour:
      return "sss";
    case msg::kShippingChoiceRow:
      return "dss";
    case msg::kPaymentChoiceRow:
      return "ds";
    case msg::kPaymentChoiceAdds:
      return "dss";
    case msg::kPaymentChoiceTakesOff:
      return "dss";
    case msg::kNoCardsInTheClear:
      return "";
    case msg::kSearchRow:
      return "dsss";
    case msg::kSearchListHelp:
      return "";
    case msg::kSearchHeader:
      return "";
    case msg::kWideDepartmentShopRow:
      // The wide rows take one text more than their plain namesakes: dsss against dss for a
      // department's shops, and dsss against ds for all shops.
      return "dsss";
    case msg::kWideAllShopsRow:
      return "dsss";
  }
  // Reached only by a number that has no case. It stands after the switch because a default label
  // would silence the warning for a name left out.
  return nullptr;
}

// Finds the names by trying each number from 0 to 999 on the switch. A name numbered 1000 or more
// would be missed here, but the test that reads the header would then fail, as its set would hold
// a number this list lacks.
std::vector<int16_t> named_numbers() {
  std::vector<int16_t> named;
  for (int n = 0; n < 1000; ++n)
    if (said_with(static_cast<msg::Message>(n))) named.push_back(static_cast<int16_t>(n));
  return named;
}

TEST(MessageNames, EachNamesACataloguedMessageWithItsArguments) {
  std::vector<int16_t> named = named_numbers();
  // Without this an empty list would let the loop below pass with nothing checked.
  ASSERT_FALSE(named.empty());
  for (int16_t n : named) {
    const host::MessageSignature* row = nullptr;
    // The whole catalogue is searched for each name, and the pointer stays null when no row has
    // the number.
    for (const host::MessageSignature& sig : message_catalogue())
      if (sig.number == n) row = &sig;
    // This has to stop the test, since the next line reads through the pointer.
    ASSERT_NE(row, nullptr) << "message " << n << " is named but not catalogued";
    EXPECT_EQ(row->kinds, said_with(static_cast<msg::Message>(n))) << "message " << n;
    // The number is looked up as if it were a state's; null means that no state has it for its
    // prompt, so the message may have a name of its own.
    EXPECT_EQ(state_row(state_of(n)), nullptr)
        << "message " << n << " is a state's prompt: the state names it";
  }
}

// A second name for a number already named passes the switch unseen, so
// the header's own lines are read: one name a number, each in the switch.
TEST(MessageNames, NoNumberIsNamedTwice) {
  // The header is read as text from the source tree, so the test needs the sources at hand when it
  // runs, not only when it is built.
  std::ifstream header(std::filesystem::path(QUINDORA_SOURCE_DIR) / "src/frame/messages.h");
  ASSERT_TRUE(header);
  // Matches a line that opens with a name in k, then " = ", digits and a comma, such as "
  // kExample = 12,". An enumerator written in another layout, or without its comma, is not
  // counted, and the comparison with the switch below then fails.
  const std::regex enumerator(R"(^\s*(k\w+) = (\d+),)");
  std::set<int> numbers;
  int names = 0;
  for (std::string line; std::getline(header, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, enumerator)) continue;
    ++names;
    // The insert reports false when the number is already in the set. With two names for 12 the
    // second insert fails, and the message gives the later name.
    EXPECT_TRUE(numbers.insert(std::stoi(m[2])).second) << m[1] << " names a named number";
  }
  std::vector<int16_t> named = named_numbers();
  // Equal sets mean that each number in the header has a case and each case a line in the header.
  EXPECT_EQ(std::set<int>(named.begin(), named.end()), numbers);
  // The sets hide repeats, so the lines are counted too: two names for one number give one entry
  // in the set but two in this count.
  EXPECT_EQ(names, static_cast<int>(named.size()));
}

// A menu shown again says the message after its prompt: its short form.
TEST(MessageNames, EveryMenuHasItsShortFormNamedNext) {
  for (const StateRow& row : state_catalogue()) {
    if (row.kind != Kind::kMenu) continue;
    // The short form is found by number alone: a menu whose prompt is message n needs a name for
    // message n + 1. Renumbering either one breaks the pair.
    auto short_form = static_cast<msg::Message>(number(row.state) + 1);
    EXPECT_NE(said_with(short_form), nullptr) << "menu " << number(row.state);
  }
}

TEST(MessageNames, EachIsInTheShippedFile) {
  core::MessageFile file;
  std::vector<std::string> errors;
  // The file is checked against the catalogue while it loads. A failed load ends the test with the
  // first error, since asking for single messages would tell nothing more.
  ASSERT_TRUE(file.load(std::filesystem::path(QUINDORA_SOURCE_DIR) / "share/kovord.mcv",
                        message_catalogue(), &errors))
      << (errors.empty() ? "" : errors.front());
  for (int16_t n : named_numbers()) EXPECT_TRUE(file.has(n)) << "message " << n;
}

}  // namespace
}  // namespace quindora::frame
