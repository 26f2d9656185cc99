// The shop front: welcome text, the department choice of a shop with
// departments against the main department of one without, and B, G, S, F.
#include "mall/mall_fixture.h"
#include "support/said.h"

namespace quindora::mall {
namespace {

class ShopFrontTest : public MallTest {
 protected:
  ShopFrontTest() {
    // In name order: "Alice Toys" (E 1) has departments, "Bob Books" (E 2)
    // only its main one.
    put_shop("alice", "Alice Toys", 2, "KOV00001");
    put_shop_department("alice", "MAIN", "Main department");
    put_shop_department("alice", "TOYS", "Toys");
    put_item("alice", "TOYS", "T1", "Kite", 1000);
    put_shop("bob", "Bob Books");
    put_shop_department("bob", "MAIN", "Main department");
    put_item("bob", "MAIN", "B1", "Atlas", 1999);
    put_item("bob", "MAIN", "B2", "Novel", 500);
  }
};

TEST_F(ShopFrontTest, OneDepartmentShopShowsItsMainDepartmentOnly) {
  put_welcome("bob", "Welcome to Bob's");
  int ch = host_.enter_mall("carol");
  std::string out = type(ch, "E 2");
  EXPECT_THAT(out, HasSubstr("Welcome to Bob's\n"));
  EXPECT_THAT(out, Not(HasSubstr(said_any(msg::kShopDepartmentsHeader))));
  EXPECT_THAT(out, HasSubstr(said_with_args(State::kShopFrontMainOnly)));
  EXPECT_THAT(out, HasSubstr("Main department"));
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
  // S belongs to shops with departments only.
  EXPECT_THAT(type(ch, "S"), HasSubstr(said(msg::kUnknownCommand, "S")));

  // A shop command typed ahead after the shop number goes to the shop menu.
  type(ch, "X");
  EXPECT_THAT(type(ch, "E 2 Q"), HasSubstr(said(msg::kUnknownCommand, "Q") + "\n" +
                                           said_with_args(msg::kShopFrontMainOnlyShort)));
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
}

TEST_F(ShopFrontTest, ShopWithDepartmentsAsksForOneFirst) {
  put_welcome("alice", "Welcome to Alice's");
  int ch = host_.enter_mall("carol");
  std::string out = type(ch, "E 1");
  EXPECT_THAT(out, HasSubstr("Welcome to Alice's\n"));
  EXPECT_THAT(out, HasSubstr(said(msg::kShopDepartmentsHeader)));
  EXPECT_THAT(out, HasSubstr(said(msg::kShopDepartmentRow, "1|Main department")));
  EXPECT_THAT(out, HasSubstr(said(msg::kShopDepartmentRow, "2|Toys")));
  EXPECT_EQ(host_.state(ch), number(State::kDepartmentNumber));
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr(said_with_args(State::kShopFront)));
  EXPECT_THAT(out, HasSubstr("Toys"));
  EXPECT_EQ(host_.state(ch), number(State::kShopFront));

  // S: the welcome text and the department list again.
  out = type(ch, "S");
  EXPECT_THAT(out, HasSubstr("Welcome to Alice's\n"));
  EXPECT_THAT(out, HasSubstr(said(msg::kShopDepartmentRow, "2|Toys")));
  EXPECT_EQ(host_.state(ch), number(State::kDepartmentNumber));

  // The main department of a shop with departments has no items here.
  EXPECT_THAT(type(ch, "1 B"), HasSubstr(said(msg::kNothingFound)));
  EXPECT_EQ(host_.state(ch), number(State::kShopFront));

  // A department number typed ahead chooses at once, and a command after it
  // goes straight to the shop menu.
  type(ch, "X");
  out = type(ch, "E 1 2 Q");
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kShopDepartmentRow))));
  EXPECT_THAT(out, HasSubstr(said(msg::kUnknownCommand, "Q") + "\n" +
                             said(msg::kShopFrontShort, "Alice Toys|Toys")));
  type(ch, "X");
  EXPECT_THAT(type(ch, "E 1 3"), HasSubstr(said_with_args(msg::kNotAListNumber)));
  EXPECT_EQ(host_.state(ch), number(State::kDepartmentNumber));
}

// F: a message to the owner typed in the editor; the owner on line gets a
// notice and the sender is told so; the owner writing to the own shop is
// not notified; an abandoned text sends nothing.
TEST_F(ShopFrontTest, FeedbackReachesTheOwner) {
  int owner = host_.enter_mall("bob");
  host_.read(owner);
  int ch = host_.enter_mall("carol");
  type(ch, "E 2");
  EXPECT_THAT(type(ch, "F"), Not(HasSubstr("{14")));
  type(ch, "Atlases");  // the editor asks for the topic first
  type(ch, "Please stock more atlases.");
  std::string out = type(ch, "/S");
  EXPECT_THAT(out, HasSubstr(said(msg::kOwnerTold, "bob")));
  EXPECT_THAT(out, HasSubstr(said(msg::kMessageSent)));
  EXPECT_THAT(out, HasSubstr(said(msg::kShopFrontMainOnlyShort, "Bob Books|Main department")));
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
  host_.settle();
  EXPECT_THAT(host_.read(owner), HasSubstr(said(msg::kShopperMessageNotice, "carol")));
  auto mail = host_.mail_for("bob");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].from, "carol");
  EXPECT_EQ(mail[0].topic, "Bob Books");
  EXPECT_EQ(mail[0].attachment, "Atlases");
  EXPECT_THAT(mail[0].body, HasSubstr("Please stock more atlases."));

  type(ch, "F");
  type(ch, "Oops");
  type(ch, "Never mind.");
  out = type(ch, "/A");
  EXPECT_THAT(out, Not(HasSubstr(said(msg::kMessageSent))));
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kShopFrontMainOnlyShort)));
  host_.settle();
  EXPECT_THAT(host_.read(owner), Not(HasSubstr(said_any(msg::kShopperMessageNotice))));
  EXPECT_EQ(host_.mail_for("bob").size(), 1u);

  // The owner in the own shop: sent, but no notice and no "owner told".
  type(owner, "E 2");
  type(owner, "F");
  type(owner, "Memo");
  type(owner, "Note to self.");
  out = type(owner, "/S");
  EXPECT_THAT(out, HasSubstr(said(msg::kMessageSent)));
  EXPECT_THAT(out, Not(HasSubstr(said_any(msg::kOwnerTold))));
  EXPECT_THAT(out, Not(HasSubstr(said_any(msg::kShopperMessageNotice))));
  mail = host_.mail_for("bob");
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_EQ(mail[1].from, "bob");
}

// Typed ahead on the line that enters the shop, F still mails the owner
// (the editor's completion must find the shop menu as its state).
TEST_F(ShopFrontTest, FeedbackTypedAheadOnTheEntryLine) {
  int owner = host_.enter_mall("bob");
  host_.read(owner);
  int ch = host_.enter_mall("carol");
  type(ch, "E 2 F");
  type(ch, "Hello");
  type(ch, "Hello Bob.");
  std::string out = type(ch, "/S");
  EXPECT_THAT(out, HasSubstr(said(msg::kMessageSent)));
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
  EXPECT_EQ(count(records::kMessages), 0);  // no welcome message made of it
  host_.settle();
  EXPECT_THAT(host_.read(owner), HasSubstr(said(msg::kShopperMessageNotice, "carol")));
  ASSERT_EQ(host_.mail_for("bob").size(), 1u);
  EXPECT_THAT(host_.mail_for("bob")[0].body, HasSubstr("Hello Bob."));
}

// The item list and the item choice belong to the cart dialogue; the shop
// front starts them.
TEST_F(ShopFrontTest, BrowseListsTheItemsOfTheCurrentDepartment) {
  int ch = host_.enter_mall("carol");
  type(ch, "E 2");
  std::string out = type(ch, "B");
  EXPECT_THAT(out, HasSubstr(said(msg::kItemListHeader)));
  EXPECT_THAT(out, HasSubstr(said(msg::kItemRow, "1|Atlas|19.99")));
  EXPECT_THAT(out, HasSubstr(said(msg::kItemRow, "2|Novel|5.00")));
  EXPECT_THAT(out, HasSubstr(said(State::kItemListEnd, "2")));

  // B with a number shows that item at once, without the list.
  type(ch, "X");
  out = type(ch, "B 2");
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kItemRow))));
  EXPECT_THAT(out, HasSubstr(said_with_args(msg::kItemDetail) + "Novel|"));
  EXPECT_EQ(host_.state(ch), number(State::kAddToCart));
  // Declined, the list goes on from the chosen item under its own number.
  out = type(ch, "N");
  EXPECT_THAT(out, HasSubstr(said(msg::kItemRow, "2|Novel|5.00")));
  EXPECT_THAT(out, Not(HasSubstr(said_with_args(msg::kItemRow) + "1|")));
  EXPECT_THAT(out, HasSubstr(said(State::kItemListEnd, "2")));
  EXPECT_THAT(type(ch, "X"), HasSubstr(said_with_args(msg::kShopFrontMainOnlyShort)));
  EXPECT_THAT(type(ch, "B 3"), HasSubstr(said_with_args(msg::kNotAListNumber)));

  // Only the items of the chosen department of a shop with departments.
  type(ch, "X");
  out = type(ch, "E 1 2 B");
  EXPECT_THAT(out, HasSubstr(said(msg::kItemRow, "1|Kite|10.00")));
  EXPECT_THAT(out, HasSubstr(said(State::kItemListEnd, "1")));
}

TEST_F(ShopFrontTest, DescriptionFileIsShownOrRefused) {
  host_.write_file("KOV00001.SIF", "All about Alice's toys.\n");
  int ch = host_.enter_mall("carol");
  type(ch, "E 1 2");
  std::string out = type(ch, "G");
  host_.settle();
  out += host_.read(ch);
  EXPECT_THAT(out, HasSubstr("All about Alice's toys."));
  EXPECT_EQ(host_.state(ch), number(State::kShopFront));

  type(ch, "X");
  type(ch, "E 2");
  EXPECT_THAT(type(ch, "G"), HasSubstr(said(msg::kTextUnavailable)));  // Bob never wrote one
  EXPECT_EQ(host_.state(ch), number(State::kShopFrontMainOnly));
}

}  // namespace
}  // namespace quindora::mall
