// The shop front: welcome text, the department choice of a shop with
// departments against the main department of one without, and B, G, S, F.
#include "mall/mall_fixture.h"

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
  EXPECT_THAT(out, Not(HasSubstr("{68")));
  EXPECT_THAT(out, HasSubstr("{146|"));
  EXPECT_THAT(out, HasSubstr("Main department"));
  EXPECT_EQ(host_.state(ch), 146);
  // S belongs to shops with departments only.
  EXPECT_THAT(type(ch, "S"), HasSubstr("{218|S}"));

  // A shop command typed ahead after the shop number goes to the shop menu.
  type(ch, "X");
  EXPECT_THAT(type(ch, "E 2 Q"), HasSubstr("{218|Q}\n{147|"));
  EXPECT_EQ(host_.state(ch), 146);
}

TEST_F(ShopFrontTest, ShopWithDepartmentsAsksForOneFirst) {
  put_welcome("alice", "Welcome to Alice's");
  int ch = host_.enter_mall("carol");
  std::string out = type(ch, "E 1");
  EXPECT_THAT(out, HasSubstr("Welcome to Alice's\n"));
  EXPECT_THAT(out, HasSubstr("{68}"));
  EXPECT_THAT(out, HasSubstr("{69|1|Main department}"));
  EXPECT_THAT(out, HasSubstr("{69|2|Toys}"));
  EXPECT_EQ(host_.state(ch), 70);
  out = type(ch, "2");
  EXPECT_THAT(out, HasSubstr("{144|"));
  EXPECT_THAT(out, HasSubstr("Toys"));
  EXPECT_EQ(host_.state(ch), 144);

  // S: the welcome text and the department list again.
  out = type(ch, "S");
  EXPECT_THAT(out, HasSubstr("Welcome to Alice's\n"));
  EXPECT_THAT(out, HasSubstr("{69|2|Toys}"));
  EXPECT_EQ(host_.state(ch), 70);

  // The main department of a shop with departments has no items here.
  EXPECT_THAT(type(ch, "1 B"), HasSubstr("{56}"));
  EXPECT_EQ(host_.state(ch), 144);

  // A department number typed ahead chooses at once, and a command after it
  // goes straight to the shop menu.
  type(ch, "X");
  out = type(ch, "E 1 2 Q");
  EXPECT_THAT(out, Not(HasSubstr("{69|")));
  EXPECT_THAT(out, HasSubstr("{218|Q}\n{145|Alice Toys|Toys}"));
  type(ch, "X");
  EXPECT_THAT(type(ch, "E 1 3"), HasSubstr("{214|"));
  EXPECT_EQ(host_.state(ch), 70);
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
  EXPECT_THAT(out, HasSubstr("{220|bob}"));
  EXPECT_THAT(out, HasSubstr("{213}"));
  EXPECT_THAT(out, HasSubstr("{147|Bob Books|Main department}"));
  EXPECT_EQ(host_.state(ch), 146);
  host_.settle();
  EXPECT_THAT(host_.read(owner), HasSubstr("{211|carol}"));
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
  EXPECT_THAT(out, Not(HasSubstr("{213}")));
  EXPECT_THAT(out, HasSubstr("{147|"));
  host_.settle();
  EXPECT_THAT(host_.read(owner), Not(HasSubstr("{211")));
  EXPECT_EQ(host_.mail_for("bob").size(), 1u);

  // The owner in the own shop: sent, but no notice and no message 220.
  type(owner, "E 2");
  type(owner, "F");
  type(owner, "Memo");
  type(owner, "Note to self.");
  out = type(owner, "/S");
  EXPECT_THAT(out, HasSubstr("{213}"));
  EXPECT_THAT(out, Not(HasSubstr("{220")));
  EXPECT_THAT(out, Not(HasSubstr("{211")));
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
  EXPECT_THAT(out, HasSubstr("{213}"));
  EXPECT_EQ(host_.state(ch), 146);
  EXPECT_EQ(count(records::kMessages), 0);  // no welcome message made of it
  host_.settle();
  EXPECT_THAT(host_.read(owner), HasSubstr("{211|carol}"));
  ASSERT_EQ(host_.mail_for("bob").size(), 1u);
  EXPECT_THAT(host_.mail_for("bob")[0].body, HasSubstr("Hello Bob."));
}

// The item list and the item choice belong to the cart dialogue; the shop
// front starts them.
TEST_F(ShopFrontTest, BrowseListsTheItemsOfTheCurrentDepartment) {
  int ch = host_.enter_mall("carol");
  type(ch, "E 2");
  std::string out = type(ch, "B");
  EXPECT_THAT(out, HasSubstr("{148}"));
  EXPECT_THAT(out, HasSubstr("{149|1|Atlas|19.99}"));
  EXPECT_THAT(out, HasSubstr("{149|2|Novel|5.00}"));
  EXPECT_THAT(out, HasSubstr("{151|2}"));

  // B with a number shows that item at once, without the list.
  type(ch, "X");
  out = type(ch, "B 2");
  EXPECT_THAT(out, Not(HasSubstr("{149|")));
  EXPECT_THAT(out, HasSubstr("{152|Novel|"));
  EXPECT_EQ(host_.state(ch), 154);
  // Declined, the list goes on from the chosen item under its own number.
  out = type(ch, "N");
  EXPECT_THAT(out, HasSubstr("{149|2|Novel|5.00}"));
  EXPECT_THAT(out, Not(HasSubstr("{149|1|")));
  EXPECT_THAT(out, HasSubstr("{151|2}"));
  EXPECT_THAT(type(ch, "X"), HasSubstr("{147|"));
  EXPECT_THAT(type(ch, "B 3"), HasSubstr("{214|"));

  // Only the items of the chosen department of a shop with departments.
  type(ch, "X");
  out = type(ch, "E 1 2 B");
  EXPECT_THAT(out, HasSubstr("{149|1|Kite|10.00}"));
  EXPECT_THAT(out, HasSubstr("{151|1}"));
}

TEST_F(ShopFrontTest, DescriptionFileIsShownOrRefused) {
  host_.write_file("KOV00001.SIF", "All about Alice's toys.\n");
  int ch = host_.enter_mall("carol");
  type(ch, "E 1 2");
  std::string out = type(ch, "G");
  host_.settle();
  out += host_.read(ch);
  EXPECT_THAT(out, HasSubstr("All about Alice's toys."));
  EXPECT_EQ(host_.state(ch), 144);

  type(ch, "X");
  type(ch, "E 2");
  EXPECT_THAT(type(ch, "G"), HasSubstr("{217}"));  // Bob never wrote one
  EXPECT_EQ(host_.state(ch), 146);
}

}  // namespace
}  // namespace quindora::mall
