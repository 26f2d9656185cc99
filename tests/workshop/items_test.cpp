// Item maintenance: finding and adding by code, the fields, deleting, and
// the owner's item listing.
#include "support/said.h"
#include "workshop/fixture.h"

namespace quindora::workshop_test {
namespace {

class Items : public Workshop {
 protected:
  // The owner at the item menu of a new item WIDGET-1 in the main department.
  void new_widget() {
    type("I");
    ASSERT_EQ(host_.state(owner_), number(State::kItemCode));
    EXPECT_TRUE(Shows(type("widget-1"), said(State::kAddItem, "WIDGET-1")));
    EXPECT_TRUE(Shows(type("Y"), said(msg::kItemRecord, "WIDGET-1||0|0|No|No|No|0.00|")));
    ASSERT_EQ(host_.state(owner_), number(State::kItemField));
  }
};

TEST_F(Items, ANewItemIsStoredEmptyAndFoundAgain) {
  new_widget();
  records::Item it;
  ASSERT_TRUE(item("MAIN", "WIDGET-1", &it));
  EXPECT_EQ(it.head.name[0], 0);
  EXPECT_EQ(+it.head.price, 0);
  type("N");
  EXPECT_EQ(host_.state(owner_), number(State::kItemCode));
  EXPECT_TRUE(Shows(type("Widget-1"), said_with_args(msg::kItemRecord) + "WIDGET-1|"));
  EXPECT_EQ(host_.state(owner_), number(State::kItemField));
}

TEST_F(Items, NoToTheOfferAddsNothing) {
  type("I");
  type("GADGET");
  // An empty line does not add it: the offer is asked again.
  EXPECT_TRUE(Shows(type(""), said(State::kAddItem, "GADGET") + "\n"));
  EXPECT_EQ(host_.state(owner_), number(State::kAddItem));
  type("N");
  EXPECT_EQ(host_.state(owner_), number(State::kItemCode));
  records::Item it;
  EXPECT_FALSE(item("MAIN", "GADGET", &it));
  // Without departments to copy from, M and C are item codes.
  EXPECT_TRUE(Shows(type("m"), said(State::kAddItem, "M")));
  type("N");
  EXPECT_TRUE(Shows(type("C"), said(State::kAddItem, "C")));
}

TEST_F(Items, WeightsAreReadAsPoundsAndOptionalOunces) {
  new_widget();
  const struct {
    const char* typed;
    int16_t ounces;
  } cases[] = {{"3,8", 56}, {"3", 48}, {"3, 8", 48}, {"2,20", 52}, {"0,7", 7}};
  for (const auto& c : cases) {
    type("2");
    type(c.typed);
    EXPECT_EQ(host_.state(owner_), number(State::kItemField)) << c.typed;
    type("N");
    records::Item it;
    ASSERT_TRUE(item("MAIN", "WIDGET-1", &it));
    EXPECT_EQ(+it.head.weight, c.ounces) << c.typed;
    type("WIDGET-1");
  }
  type("2");
  type("3,8");
  EXPECT_TRUE(Shows(type("?"), said_with_args(msg::kItemRecord) + "WIDGET-1||3|8|"));
}

TEST_F(Items, PricesAreReadAsMoney) {
  new_widget();
  const struct {
    const char* typed;
    int32_t cents;
  } cases[] = {{"$12.5", 1250}, {"12.345", 1234}, {"0", 0}, {".05", 5}};
  for (const auto& c : cases) {
    type("6");
    type(c.typed);
    type("N");
    records::Item it;
    ASSERT_TRUE(item("MAIN", "WIDGET-1", &it));
    EXPECT_EQ(+it.head.price, c.cents) << c.typed;
    type("WIDGET-1");
  }
}

// Text that is not the number a field wants is refused with a message that
// says what it wants; the prompt comes again and the item keeps its value.
TEST_F(Items, FieldsRefuseWhatIsNotTheirNumber) {
  new_widget();
  type("2");
  type("3,8");
  type("6");
  type("4.25");
  const struct {
    const char* field;
    const char* typed;
    State state;
    std::string error;
  } cases[] = {
      {"6", "abc", State::kItemPrice, said(msg::kBadPrice)},
      {"6", "-5", State::kItemPrice, said(msg::kBadPrice)},
      {"6", "12abc", State::kItemPrice, said(msg::kBadPrice)},
      {"6", "99999999", State::kItemPrice, said(msg::kBadPrice)},
      {"6", "$", State::kItemPrice, said(msg::kBadPrice)},
      {"2", "two pounds", State::kItemWeight, said(msg::kBadWeight)},
      {"2", "1.5", State::kItemWeight, said(msg::kBadWeight)},
      {"2", "3,x", State::kItemWeight, said(msg::kBadWeight)},
      {"2", "2048", State::kItemWeight, said(msg::kBadWeight)},
      {"2", "-1", State::kItemWeight, said(msg::kBadWeight)},
  };
  for (const auto& c : cases) {
    type(c.field);
    std::string out = type(c.typed);
    EXPECT_TRUE(Shows(out, c.error + "\n" + said(c.state))) << c.typed;
    EXPECT_EQ(host_.state(owner_), number(c.state)) << c.typed;
    type("x");  // back to the item menu without change
    ASSERT_EQ(host_.state(owner_), number(State::kItemField)) << c.typed;
  }
  EXPECT_TRUE(Shows(type("?"), said(msg::kItemRecord, "WIDGET-1||3|8|No|No|No|4.25|")));
  type("N");
  records::Item it;
  ASSERT_TRUE(item("MAIN", "WIDGET-1", &it));
  EXPECT_EQ(+it.head.weight, 56);
  EXPECT_EQ(+it.head.price, 425);
}

TEST_F(Items, YesNoFieldsClearTheirBitFirst) {
  new_widget();
  type("5");  // the discount field
  type("Y");
  type("6");
  type("9.99 4");  // the rest of the line goes on to the item menu
  EXPECT_EQ(host_.state(owner_), number(State::kItemAsksColour));
  type("Y");
  EXPECT_EQ(host_.state(owner_), number(State::kItemField));
  EXPECT_TRUE(Shows(type("?"), "|No|Yes|Yes|9.99|"));
  type("4");
  EXPECT_TRUE(Shows(type("maybe"), said(msg::kAnswerYesOrNo)));
  EXPECT_EQ(host_.state(owner_), number(State::kItemAsksColour));
  type("x");
  type("N");
  records::Item it;
  ASSERT_TRUE(item("MAIN", "WIDGET-1", &it));
  EXPECT_EQ(+it.head.flags, records::kItemDiscount);  // colour cleared by the bad answer
  EXPECT_EQ(+it.head.price, 999);
}

TEST_F(Items, FieldChoiceErrorsAndTheNameField) {
  new_widget();
  EXPECT_TRUE(Shows(type("11"), said(msg::kChooseOneTo, "10")));
  EXPECT_TRUE(Shows(type("Q"), said(msg::kUnknownCommand, "Q")));
  type("1 not the name");
  EXPECT_EQ(host_.state(owner_), number(State::kItemName));
  type("A widget with a name much longer than thirty characters");
  type("x");  // leaving the item menu writes it
  EXPECT_EQ(host_.state(owner_), number(State::kOwnerMenu));
  records::Item it;
  ASSERT_TRUE(item("MAIN", "WIDGET-1", &it));
  EXPECT_STREQ(it.head.name, "A widget with a name much long");
  EXPECT_EQ(+it.head.flags, 0);  // the unsaved bit never reaches the file
}

TEST_F(Items, DescriptionIsWrittenWithTheItem) {
  new_widget();
  type("1");
  type("Widget");
  type("7");  // the name is written before the text entry starts
  records::Item it;
  ASSERT_TRUE(item("MAIN", "WIDGET-1", &it));
  EXPECT_STREQ(it.head.name, "Widget");
  type("A fine widget");
  type("/S");
  EXPECT_EQ(host_.state(owner_), number(State::kItemField));
  ASSERT_TRUE(item("MAIN", "WIDGET-1", &it));
  EXPECT_EQ(it.description[0], 0);  // kept, not yet written
  type("N");
  ASSERT_TRUE(item("MAIN", "WIDGET-1", &it));
  EXPECT_TRUE(Shows(it.description, "A fine widget"));
  // Abandoning a new text shows the stored one again.
  type("WIDGET-1");
  type("7");
  type("Something else");
  type("/A");
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, "A fine widget"));
  EXPECT_EQ(out.find("Something else"), std::string::npos);
}

TEST_F(Items, DeleteIsImmediate) {
  new_widget();
  EXPECT_TRUE(Shows(type("D"), said(msg::kItemDeleted)));
  EXPECT_EQ(host_.state(owner_), number(State::kItemCode));
  records::Item it;
  EXPECT_FALSE(item("MAIN", "WIDGET-1", &it));
}

TEST_F(Items, AnItemRemovedMeanwhileIsNotWrittenBack) {
  new_widget();
  type("1");
  type("Changed name");
  int boss = manager_in_owner_shop();
  for (const char* line : {"I", "WIDGET-1", "D"}) host_.type(boss, line);
  records::Item it;
  ASSERT_FALSE(item("MAIN", "WIDGET-1", &it));
  EXPECT_TRUE(Shows(type("N"), said(msg::kRecordGone)));
  EXPECT_EQ(host_.state(owner_), number(State::kItemCode));
  EXPECT_FALSE(item("MAIN", "WIDGET-1", &it));
  // Deleting it again is told the same way.
  type("WIDGET-1");
  type("Y");
  host_.type(boss, "WIDGET-1");
  host_.type(boss, "D");
  EXPECT_TRUE(Shows(type("D"), said(msg::kRecordGone)));
}

TEST_F(Items, HelpListsTheDepartmentsItems) {
  type("I");
  EXPECT_TRUE(Shows(type("?"), said(msg::kNoItems)));
  type("x");
  add_item("MAIN", "B2", "Second", "2");
  add_item("MAIN", "A1", "First", "1.50");
  type("I");
  std::string out = type("?");
  EXPECT_TRUE(Shows(out, said(msg::kOwnerItemsHeader)));
  EXPECT_TRUE(Shows(out, said(msg::kOwnerItemRow, "A1|First|0|0|N|N|N|1.50")));
  EXPECT_TRUE(Shows(out, said(msg::kOwnerItemRow, "B2|Second|0|0|N|N|N|2.00")));
  EXPECT_LT(out.find(said_with_args(msg::kOwnerItemRow) + "A1"),
            out.find(said_with_args(msg::kOwnerItemRow) + "B2"));
  EXPECT_EQ(host_.state(owner_), number(State::kItemCode));
}

}  // namespace
}  // namespace quindora::workshop_test

namespace quindora::workshop_test {
namespace {

// The stock is written as it is typed: set, added to, and no longer
// counted; a bad entry changes nothing.
TEST_F(Items, StockIsSetAddedToAndStoppedAtOnce) {
  new_widget();
  records::Stock st;
  auto stock = [&] { return testing::read_stock(host_, kOwner, "WIDGET-1", &st); };
  EXPECT_TRUE(Shows(type("?"), "{315}"));
  const struct {
    const char* typed;
    const char* shown;  // what follows the entry
    int on_hand;        // -1: not counted
  } cases[] = {
      {"5", "{314|5}\n{136}", 5},  {"+3", "{314|8}\n{136}", 8}, {"+0", "{316}", 8},
      {"-2", "{316}", 8},          {"2.5", "{316}", 8},         {"U", "{315}\n{136}", -1},
      {"+4", "{314|4}\n{136}", 4}, {"0", "{314|0}\n{136}", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    type("8");
    ASSERT_EQ(host_.state(owner_), 320);
    EXPECT_TRUE(Shows(type(c.typed), c.shown));
    if (std::string(c.shown) == "{316}") type("x");
    EXPECT_EQ(host_.state(owner_), 136);
    ASSERT_EQ(stock(), c.on_hand >= 0);
    if (c.on_hand >= 0) {
      EXPECT_EQ(+st.on_hand, c.on_hand);
    }
  }
  EXPECT_TRUE(Shows(type("?"), "{314|0}"));
}

}  // namespace
}  // namespace quindora::workshop_test
