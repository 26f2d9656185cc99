// Amounts typed by the user, money texts, card expiry and centring.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/host_core.h"
#include "frame/frame.h"
#include "frame/module.h"
#include "frame_fixture.h"

namespace quindora::frame::test {
namespace {

using Money = FrameTest;

// The lenient reader: a word that is no amount gives 0 and stays on the line. Digits past the
// second decimal are dropped, not rounded, so 12.567 gives 1256.
TEST_F(Money, ParseAmount) {
  struct Case {
    const char* typed;
    int32_t cents;
    const char* left;  // what the next command reads
  } cases[] = {
      {"12.5", 1250, ""},
      {"12.567", 1256, ""},
      {"12.345", 1234, ""},
      {"-3", -300, ""},
      {"-1", -100, ""},
      {"100.01", 10001, ""},
      {"-0.50", -50, ""},
      {".5", 50, ""},
      {"7.", 700, ""},
      {"abc", 0, "abc"},
      {"3 4", 300, "4"},
      {"21474836.47", INT32_MAX, ""},
      {"99999999999", INT32_MAX, ""},  // saturates instead of overflowing
      {"-99999999999", -INT32_MAX, ""},
      {"21474836.48", INT32_MAX, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The reader takes no text argument; it works on the host's current input line, so each case
    // has to put its own line there first.
    host_.core().replace_input(c.typed);
    // Too large an amount stops at the ends of the range: 21474836.48 is one cent over and gives
    // INT32_MAX. The lower end is -INT32_MAX, not INT32_MIN.
    EXPECT_EQ(parse_amount(), c.cents);
    EXPECT_STREQ(host_.core().rest_of_input(), c.left);
  }
}

// The sign comes after the dollar, as in "$-2", and a dollar alone counts as 0 here, while the
// strict reader below refuses it.
TEST_F(Money, ParseMoneyTakesADollarSign) {
  struct Case {
    const char* typed;
    int32_t cents;
  } cases[] = {{"$7.05", 705}, {"$12.5", 1250}, {"7.05", 705}, {"$-2", -200}, {"$", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    host_.core().replace_input(c.typed);
    EXPECT_EQ(parse_money(), c.cents);
  }
}

// The strict reader takes a number only when the command is one; anything
// else reads nothing and leaves the line as it was.
TEST_F(Money, ReadAmountTakesOnlyANumber) {
  // Only the dollar is allowed, so with these rules "-5" and "5%" are both refused.
  const AmountRules money{.dollar = true};
  // The stop characters end a number without being read: "5%" gives 500 and leaves "%", and
  // "4.50,1" gives 450 and leaves ",1" for whatever reads next.
  const AmountRules charge{.dollar = true, .negative = true, .stops = "%,"};
  struct Case {
    const char* typed;
    const AmountRules* rules;
    bool ok;
    int32_t cents;
    const char* left;
  } cases[] = {
      {"$12.5", &money, true, 1250, ""},
      {" 12.345 6", &money, true, 1234, "6"},
      {".05", &money, true, 5, ""},
      {"7.", &money, true, 700, ""},
      {"21474836.47", &money, true, INT32_MAX, ""},
      {"21474836.48", &money, false, 0, "21474836.48"},
      {"99999999999999999999", &money, false, 0, "99999999999999999999"},
      {"abc", &money, false, 0, "abc"},
      {"-5", &money, false, 0, "-5"},
      {"12abc", &money, false, 0, "12abc"},
      {"5%", &money, false, 0, "5%"},
      {"$", &money, false, 0, "$"},
      {".", &money, false, 0, "."},
      {"", &money, false, 0, ""},
      {"-2.50", &charge, true, -250, ""},
      {"5%", &charge, true, 500, "%"},
      {"4.50,1", &charge, true, 450, ",1"},
      {"free", &charge, false, 0, "free"},
      {"-", &charge, false, 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    host_.core().replace_input(c.typed);
    // Set anew for each case, so a refused line must leave 0 here. The strict reader refuses
    // 21474836.48 where the lenient one would cap it.
    int32_t cents = 0;
    EXPECT_EQ(read_amount(&cents, *c.rules), c.ok);
    EXPECT_EQ(cents, c.cents);
    EXPECT_STREQ(host_.core().rest_of_input(), c.left);
  }
  // Whole numbers take no sign, not even a plus, and no fraction. 2147483648 is refused although
  // the result is 64 bits wide: the limit is on the value, not on the type.
  struct Whole {
    const char* typed;
    bool ok;
    int64_t n;
  } wholes[] = {{"3", true, 3},     {"  42 x", true, 42}, {"1.5", false, 0},
                {"3abc", false, 0}, {"-1", false, 0},     {"+1", false, 0},
                {"", false, 0},     {"abc", false, 0},    {"2147483648", false, 0}};
  for (const Whole& w : wholes) {
    SCOPED_TRACE(w.typed);
    host_.core().replace_input(w.typed);
    int64_t n = 0;
    EXPECT_EQ(read_whole_number(&n), w.ok);
    EXPECT_EQ(n, w.n);
  }
}

TEST(MoneyText, ShowsUnitsAndCents) {
  struct Case {
    // The text shows a minus b, so 1000 and 1 give 9.99. Both are 64 bits wide because a quantity
    // times a price can pass 32 bits, as in the last case.
    int64_t a, b;
    const char* text;
  } cases[] = {{5, 0, "0.05"},
               {-525, 0, "-5.25"},
               {-50, 0, "-0.50"},
               {1000, 1, "9.99"},
               {0, 0, "0.00"},
               {0, 1, "-0.01"},
               {INT32_MAX, 0, "21474836.47"},
               {INT32_MIN, 0, "-21474836.48"},
               {int64_t{32767} * INT32_MAX, 0, "703665966612.49"}};
  for (const Case& c : cases) EXPECT_STREQ(money_text(c.a, c.b).c_str(), c.text);
}

// Every text made in one argument list stays itself until the message is
// formatted, however many there are.
void expect_texts(std::initializer_list<Arg> args) {
  int i = 0;
  for (const Arg& a : args) {
    // The first twenty texts are f100 to f119. From 20 on they are amounts that match their own
    // index, so argument 20 is 20.00, made from 2000 cents.
    std::string want = i < 20 ? "f" + std::to_string(100 + i) : std::to_string(i) + ".00";
    EXPECT_EQ(std::string(a.text), want) << "argument " << i;
    ++i;
  }
  // Twenty fields and six amounts; the count shows that none was left out.
  EXPECT_EQ(i, 26);
}
template <size_t... I>
void many_texts_in_one_list(std::index_sequence<I...>) {
  char fields[20][4];  // full fields: no terminator
  // "f100" is four characters, so the copy fills the field and leaves no room for a terminator.
  for (int i = 0; i < 20; ++i) std::memcpy(fields[i], ("f" + std::to_string(100 + i)).data(), 4);
  // The texts are made inside the call itself, so temporaries among them live until it returns.
  // Building the list in a variable first would end them too early.
  expect_texts({Arg::txt(field_text(fields[I]))..., Arg::txt(money_text(2000, 0)),
                Arg::txt(money_text(2100, 0)), Arg::txt(money_text(2200, 0)),
                Arg::txt(money_text(2300, 0)), Arg::txt(money_text(2400, 0)),
                Arg::txt(money_text(2500, 0))});
}

TEST(MoneyText, ManyTextsInOneMessageStayRight) {
  many_texts_in_one_list(std::make_index_sequence<20>());
}

// Only the left side is padded: ten characters in a width of 30 get (30 - 10) / 2 = 10 spaces.
TEST(CentreText, PadsToTheMiddleAndNeverOverruns) {
  EXPECT_EQ(std::string(centre_text("0123456789", 30)), std::string(10, ' ') + "0123456789");
  std::string thirty(30, 'a');
  EXPECT_EQ(std::string(centre_text(thirty.c_str(), 30)), thirty);
  EXPECT_EQ(std::string(centre_text("", 30)), std::string(15, ' '));
  std::string long_text(200, 'b');
  // The result never passes 80 characters, whatever the width. With a width of 300, "ab" would
  // need 149 spaces but gets 78, which leaves room for the text.
  EXPECT_EQ(std::string(centre_text(long_text.c_str(), 30)), std::string(80, 'b'));
  EXPECT_EQ(std::string(centre_text("ab", 300)), std::string(78, ' ') + "ab");
}

TEST(TextLines, StoredTextsEndOnceAndFormsLoseBlankAndDoubledEmptyLines) {
  const struct {
    const char* text;
    const char* block;
  } blocks[] = {
      {"Welcome!\r\r", "Welcome!\r"},
      {"Two\rlines  \r \r", "Two\rlines\r"},
      {"No break", "No break\r"},
      {" \r\n\t", ""},
      {"", ""},
  };
  for (const auto& b : blocks) {
    EXPECT_EQ(text_block(b.text), b.block) << b.text;
    // Taking the end off and putting one break back must give the block again; a blank text has no
    // break to put back.
    EXPECT_EQ(text_without_end(b.text) + (*b.block ? "\r" : ""), b.block) << b.text;
  }
  const struct {
    const char* text;
    const char* tidy;
  } forms[] = {
      {"\nHEAD\n\nA    B\n      \n\nPay\n   \n\nItems\n", "\nHEAD\n\nA    B\n\nPay\n\nItems\n"},
      {"\n\n\nx  \n", "\nx\n"},
      {"  indented stays\n", "  indented stays\n"},
      {"no end  ", "no end  "},
  };
  for (const auto& f : forms) {
    std::string lf = f.text;
    tidy_lines(lf);
    EXPECT_EQ(lf, f.tidy) << f.text;
    // The same forms are run again with carriage returns as line ends, and must tidy to the same
    // result.
    std::string cr = f.text, want = f.tidy;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    std::replace(want.begin(), want.end(), '\n', '\r');
    tidy_lines(cr, '\r');
    EXPECT_EQ(cr, want) << f.text;
  }
}

// A host whose clock stands at the given month.
std::unique_ptr<core::HostCore> host_at(int year, int month) {
  std::tm tm{};
  // The C library counts years from 1900 and months from 0, so June 1995 is stored as 95 and 5.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  // Noon in mid-month keeps the date inside the wanted month even if the clock is an hour off for
  // summer time.
  tm.tm_mday = 15;
  tm.tm_hour = 12;
  std::time_t when = std::mktime(&tm);
  core::HostSettings settings;
  settings.data_dir =
      std::filesystem::temp_directory_path() /
      ("quindora-expiry-" + std::to_string(::getpid()) + "-" + std::to_string(year));
  // The process number keeps parallel runs apart, and clearing the directory makes the host start
  // without old files.
  std::filesystem::remove_all(settings.data_dir);
  settings.test_messages = true;
  settings.module = module_entry();
  settings.clock = [when] { return when; };
  std::string error;
  auto core = core::HostCore::start(settings, &error);
  // A function that returns a value cannot use the ASSERT macros, so the caller has to check for
  // null itself.
  EXPECT_NE(core, nullptr) << error;
  return core;
}

TEST(CardExpiry, TwoDigitYearsTakeTheNearestCentury) {
  struct Case {
    int year, month;
    const char* typed;
    int valid;
  } cases[] = {
      {1995, 6, "6/95", 1},
      {1995, 6, "5/95", 0},
      {1995, 6, "12/94", 0},
      {1995, 6, "1/96", 1},
      {1995, 6, "13/95", 0},
      {1995, 6, "00/96", 0},
      {1995, 6, "12/96 x", 0},
      {1995, 6, "6/1995", 1},
      {2026, 3, "12/28", 1},
      {2026, 3, "12/25", 0},
      {2026, 3, "3/26", 1},
      {2026, 3, "2/26", 0},
      {2026, 3, "01/27", 1},
      {2026, 3, "3/2026", 1},
      {2026, 3, "3/2025", 0},
      {2026, 3, "4/026", 0},
      {2026, 3, "", 0},
      {2026, 3, "12", 0},
      {2026, 3, "/28", 0},
      {2026, 3, "ab/cd", 0},
      {2026, 3, "1/-5", 0},
      {2026, 3, "1/99999999999999999999", 1},
      {2026, 3, "99999999999999999999/26", 0},
  };
  int shown_year = 0;
  std::unique_ptr<core::HostCore> core;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + " " + c.typed);
    // A new host is started only when the year changes, so the cases must stay grouped by year,
    // with one month for each year.
    if (c.year != shown_year) {
      // The old host is ended before the next one starts; the function under test is given no host
      // and goes by the running one.
      core.reset();
      core = host_at(c.year, c.month);
      ASSERT_NE(core, nullptr);
      shown_year = c.year;
    }
    EXPECT_EQ(card_expiry_valid(c.typed), c.valid);
  }
  if (core) {
    // The path is copied out first because the settings go away with the host, and the host must
    // end before its files are removed.
    auto dir = core->settings().data_dir;
    core.reset();
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace quindora::frame::test
