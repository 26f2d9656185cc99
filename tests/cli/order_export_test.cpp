// CSV fields and rows of the orders put out for the owner's books.
#include "cli/order_export.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/csv.h"

namespace quindora::server {
namespace {

// Texts with a comma or quotes stay whole; a negative amount stays a number.
TEST(OrderExport, RowsKeepTextsWholeAndAmountsPlain) {
  Order o;
  o.number = "17";
  o.shopper = "sue";
  // The amounts agree with each other: 3 x 19.50 = 58.50, and 58.50 + 19.95 = 78.45, the
  // merchandise below.
  o.lines = {{"O100", "Trail T-Shirt", "XL", "Red, dark", "3", "19.50", "58.50"},
             {"B300", "Atlas \"of\" the Sea", "", "", "1", "19.95", "19.95"}};
  o.merchandise = "78.45";
  o.discount = "-3.92";
  o.total = "92.85";

  std::ostringstream csv;
  write_csv(csv, {o});
  EXPECT_NE(csv.str().find(",\"Red, dark\","), std::string::npos) << csv.str();
  EXPECT_NE(csv.str().find(",\"Atlas \"\"of\"\" the Sea\","), std::string::npos) << csv.str();
  // The minus has no apostrophe before it, though a text starting with a dash does get one, as
  // ship_extra shows in the next test.
  EXPECT_NE(csv.str().find(",-3.92,"), std::string::npos) << "an amount is not a formula";
}

// Addresses and the status read back field for field through a real CSV
// parse, whatever their texts hold: every row as wide as the header.
TEST(OrderExport, AddressesAndStatusReadBackWhole) {
  Order o;
  o.number = "3";
  o.date = "2026-01-02 10:15";
  o.lines = {{"A1", "Map", "", "", "1", "5.00", "5.00"},
             {"A2", "Pen", "", "", "2", "1.00", "2.00"}};
  o.status = "shipped";
  o.status_date = "2026-01-03 09:00";
  o.history = {{"placed", "2026-01-02 10:15", "sue", ""},
               {"accepted", "2026-01-02 11:00", "bob", ""},
               {"shipped", "2026-01-03 09:00", "bob", "Post RR123"}};
  o.carrier = "Post";
  o.tracking = "RR123, \"express\"";
  // The street holds a CR LF of its own, so the output has more line ends than rows and must be
  // parsed, not split at line breaks.
  o.bill_to = {"O'Brien, \"Sue\"", "1 Main St\r\nFlat 2", "Z\xc3\xbcrich", "", "8001", "", "CH"};
  o.ship_to = {"=HYPERLINK(\"x\")", "  spaced  ", "Caf\xe9", "ZH", "8001", "-", "CH"};

  std::ostringstream out;
  write_csv(out, {o});
  std::vector<std::vector<std::string>> rows = testing::parse_csv(out.str());
  ASSERT_EQ(rows.size(), 3u) << out.str();
  std::vector<std::map<std::string, std::string>> records = testing::csv_records(out.str());
  ASSERT_EQ(records.size(), 2u) << "a row as wide as the header: " << out.str();
  // Order-level columns repeat on both rows. The reference is not const because operator[] on a
  // map may insert.
  for (auto& r : records) {
    EXPECT_EQ(r["status"], "shipped");
    EXPECT_EQ(r["status_date"], "2026-01-03 09:00");
    // No field set above holds this date directly; it is the time of the accepted entry in the
    // history.
    EXPECT_EQ(r["accepted_date"], "2026-01-02 11:00");
    EXPECT_EQ(r["shipped_date"], "2026-01-03 09:00");
    EXPECT_EQ(r["delivered_date"], "");
    EXPECT_EQ(r["tracking"], "RR123, \"express\"");
    EXPECT_EQ(r["bill_name"], "O'Brien, \"Sue\"");
    EXPECT_EQ(r["bill_street"], "1 Main St\r\nFlat 2");
    // These bytes are valid UTF-8 already and pass unchanged; taken as Latin-1, C3 BC would grow
    // to four bytes.
    EXPECT_EQ(r["bill_city"], "Z\xc3\xbcrich");
    EXPECT_EQ(r["bill_country"], "CH");
    EXPECT_EQ(r["ship_name"], "'=HYPERLINK(\"x\")") << "no formula reaches a spreadsheet";
    EXPECT_EQ(r["ship_street"], "  spaced  ");
    EXPECT_EQ(r["ship_city"], "Caf\xc3\xa9") << "a Latin-1 byte comes out as UTF-8";
    EXPECT_EQ(r["ship_extra"], "'-");
  }
  EXPECT_EQ(records[1]["item_code"], "A2");
}

// A leading = or @ gets an apostrophe but no quotes, while a comma, a quote, a line break or a
// leading blank puts the field in quotes.
TEST(OrderExport, CsvFieldsAreQuotedWhereNeeded) {
  const struct {
    const char* text;
    const char* field;
  } cases[] = {
      {"plain", "plain"},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"two\r\nlines", "\"two\r\nlines\""},
      {" padded", "\" padded\""},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"@home", "'@home"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(csv_field(c.text), c.field) << c.text;
  // With false as the second argument the minus gets no apostrophe, so a spreadsheet still reads a
  // number.
  EXPECT_EQ(csv_field("-5.00", false), "-5.00");
}

}  // namespace
}  // namespace quindora::server
