// CSV fields and rows of the orders put out for the owner's books.
#include "cli/order_export.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace quindora::server {
namespace {

// Texts with a comma or quotes stay whole; a negative amount stays a number.
TEST(OrderExport, RowsKeepTextsWholeAndAmountsPlain) {
  Order o;
  o.number = "17";
  o.shopper = "sue";
  o.lines = {{"O100", "Trail T-Shirt", "XL", "Red, dark", "3", "19.50", "58.50"},
             {"B300", "Atlas \"of\" the Sea", "", "", "1", "19.95", "19.95"}};
  o.merchandise = "78.45";
  o.discount = "-3.92";
  o.total = "92.85";

  std::ostringstream csv;
  write_csv(csv, {o});
  EXPECT_NE(csv.str().find(",\"Red, dark\","), std::string::npos) << csv.str();
  EXPECT_NE(csv.str().find(",\"Atlas \"\"of\"\" the Sea\","), std::string::npos) << csv.str();
  EXPECT_NE(csv.str().find(",-3.92,"), std::string::npos) << "an amount is not a formula";
}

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
  EXPECT_EQ(csv_field("-5.00", false), "-5.00");
}

}  // namespace
}  // namespace quindora::server
