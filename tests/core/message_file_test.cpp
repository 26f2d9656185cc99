// The message file: its text format, the check of every conversion against
// the kinds of the arguments its message is given, formatting, the test
// message file, the shipped file and the `quindora messages` command.
#include "core/message_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/escapes.h"
#include "frame/catalogue.h"

namespace quindora::core {
namespace {

using host::Arg;
using host::MessageSignature;

// Every problem joined, one a line, for readable failures.
std::string joined(const std::vector<std::string>& errors) {
  // Every entry ends in a line break, so an empty list gives an empty string. Tests also search
  // this text when the position of the error in the list does not matter.
  std::string out;
  for (const auto& e : errors) out += e + "\n";
  return out;
}

// ---- the text format -----------------------------------------------------

struct ParseCase {
  const char* name;
  const char* file;
  int number;            // message whose text is checked
  const char* expected;  // its text with escapes resolved
};

TEST(MessageFileParse, EntriesContinuationsEscapesAndComments) {
  // The literals for the escape byte and the byte order mark have to be split: a C++ \x escape
  // takes every hex digit that follows, so the A and the 7 behind them would be swallowed. In the
  // escapes case the raw string hands the backslashes to the parser unresolved.
  const ParseCase cases[] = {
      {"one literal", "7 \"Hello\"\n", 7, "Hello"},
      {"literals on one line join", "7 \"a\" \"b\"  \"c\"\n", 7, "abc"},
      {"continuation lines join", "7 \"a\"\n  \"b\"\n\t\"c\"\n8 \"d\"\n", 7, "abc"},
      {"comments and blank lines between continuations", "7 \"a\"\n\n  # note\n  \"b\"\n", 7, "ab"},
      {"comment after the literals", "7 \"a\"  # trailing note\n", 7, "a"},
      {"a # inside a literal is text", "7 \"#1\"\n", 7, "#1"},
      {"escapes",
       R"(7 "\r\n\t\\\"\e\x41\x7e")"
       "\n",
       7,
       "\r\n\t\\\"\x1b"
       "A~"},
      {"CR LF line ends", "7 \"a\"\r\n  \"b\"\r\n", 7, "ab"},
      {"UTF-8 byte order mark",
       "\xEF\xBB\xBF"
       "7 \"a\"\n",
       7, "a"},
      {"no newline at the end", "7 \"a\"", 7, "a"},
      {"empty literal", "7 \"\"\n", 7, ""},
  };
  for (const ParseCase& c : cases) {
    // Every case uses message 7, so each gets a MessageFile of its own; text left from the case
    // before cannot hide a failed load.
    MessageFile file;
    std::vector<std::string> errors;
    EXPECT_TRUE(file.load_text(c.file, {}, &errors)) << c.name << "\n" << joined(errors);
    EXPECT_EQ(file.text(c.number), c.expected) << c.name;
  }
}

struct BrokenCase {
  // A string_view because one case holds a NUL byte: built from a bare char pointer it would end
  // there. That case gives its length, 8, which counts the NUL and the line end.
  std::string_view file;
  const char* error;  // part of the one error expected
};

TEST(MessageFileParse, MalformedLinesAreReportedWithTheirLine) {
  // In the \x4 case the closing quote stands where the second hex digit belongs. A file that ends
  // right after a backslash counts as an unterminated literal, not as an unknown escape. The
  // twenty-digit number is past 64 bits and must still give the range error instead of wrapping
  // round to a small number.
  const BrokenCase cases[] = {
      {"7 \"open\n", "line 1: message 7: unterminated literal"},
      {"7 \"a\\q\"\n", "unknown escape '\\q'"},
      {"7 \"a\\x4\"\n", "\\x needs two hex digits"},
      {"7 \"a\\x00\"\n", "\\x00 is refused"},
      {std::string_view("7 \"a\0b\"\n", 8), "a NUL byte is refused"},
      {"7 \"a\\", "unterminated literal"},
      {"  \"stray\"\n", "line 1: continuation without an entry"},
      {"7 \"a\" b\n", "unexpected text after a literal"},
      {"7\n", "message 7: expected a double-quoted literal"},
      {"7x \"a\"\n", "expected a message number"},
      {"hello\n", "line 1: expected a message number"},
      {"70000 \"a\"\n", "message number above 65535"},
      {"99999999999999999999 \"a\"\n", "message number above 65535"},
      {"7 \"a\"\n\n7 \"b\"\n", "line 3: message 7 again (first on line 1)"},
      {"7 \"a\"\n  \"b\" x\n", "line 2: unexpected text after a literal"},
  };
  for (const BrokenCase& c : cases) {
    MessageFile file;
    std::vector<std::string> errors;
    EXPECT_FALSE(file.load_text(c.file, {}, &errors)) << c.file;
    // One mistake must give one error, with no follow-up reports from the rest of the line. ASSERT
    // is needed because the next check reads errors[0].
    ASSERT_EQ(errors.size(), 1u) << c.file << "\n" << joined(errors);
    EXPECT_NE(errors[0].find(c.error), std::string::npos) << c.file << "\n" << errors[0];
  }
}

TEST(MessageFileParse, ABrokenEntryIsDroppedAndTheRestKept) {
  MessageFile file;
  std::vector<std::string> errors;
  EXPECT_FALSE(file.load_text("7 \"a\"\n  \"b\\q\"\n  \"c\"\n8 \"d\"\n7 \"again\"\n", {}, &errors));
  EXPECT_FALSE(file.has(7));  // its continuation was broken
  EXPECT_EQ(file.text(8), "d");
  // The dropped entry must be gone from the list of numbers as well as from has().
  EXPECT_EQ(file.numbers(), std::vector<int>{8});
  // The repeat is refused even though the first entry was dropped.
  EXPECT_EQ(errors.size(), 2u) << joined(errors);
  EXPECT_NE(joined(errors).find("line 5: message 7 again (first on line 1)"), std::string::npos);
}

// ---- conversions against the argument kinds --------------------------------

struct KindCase {
  // One letter an argument, in the order the caller passes them: d for a number, l for a long, s
  // for a text, c for a character. An empty string means the message takes no arguments.
  const char* kinds;  // catalogue kinds of message 5
  const char* text;   // its text in the file
  const char* error;  // part of the error expected, or null when it fits
};

TEST(MessageFileCheck, ConversionsMustFitTheKindsInCountAndOrder) {
  // A text fits when its conversions match the first letters of the kinds one by one. "%-3d|%hd"
  // fails for "d" on count, since the second conversion has no argument left, and "%d %s" fails
  // for "sd" on order. "%s" fits "ssd" because just the tail is left out. The error quotes the
  // conversions without the wording between them, so "|" does not show up. The width of twenty
  // digits must be refused as too large, not overflow into a width that passes.
  const KindCase cases[] = {
      {"d", "%5d", nullptr},
      {"d", "%-3d|%hd", "expects d, file has %-3d %hd"},
      {"dd", "%x %o", nullptr},
      {"d", "%s", "message 5: expects d, file has %s"},
      {"l", "%ld %lu", "expects l, file has %ld %lu"},
      {"l", "%ld", nullptr},
      {"l", "%d", "expects l, file has %d"},
      {"d", "%ld", "expects d, file has %ld"},
      {"s", "%-20s", nullptr},
      {"s", "%.3s", nullptr},
      {"c", "%c", nullptr},
      {"c", "%s", "expects c, file has %s"},
      {"sd", "%s %d", nullptr},
      {"sd", "%d %s", "expects s d, file has %d %s"},
      {"ssd", "%s", nullptr},  // a text may leave trailing arguments out
      {"", "100%%", nullptr},
      {"", "%d", "expects no arguments, file has %d"},
      {"d", "%*d", "'*' widths are refused"},
      {"d", "%.*d", "'*' precisions are refused"},
      {"s", "%1$s", "numbered arguments are refused"},
      {"d", "%lld", "length 'll' is refused"},
      {"d", "%zd", "length 'z' is refused"},
      {"s", "%ls", "length 'l' is refused"},
      {"d", "%n", "unknown conversion 'n'"},
      {"d", "%f", "unknown conversion 'f'"},
      {"c", "%.2c", "a precision does not fit %c"},
      {"s", "%#s", "flag '#' does not fit %s"},
      {"s", "%05s", "flag '0' does not fit %s"},
      {"d", "%300d", "width above 255"},
      {"d", "%.300d", "precision above 255"},
      {"d", "%99999999999999999999d", "width above 255"},
      {"", "50%", "a lone '%' at the end"},
      {"d", "%-", "unfinished conversion"},
  };
  for (const KindCase& c : cases) {
    // The catalogue has one row and the file one entry, both numbered 5, so a missing message
    // cannot add an error of its own.
    const MessageSignature catalogue[] = {{5, c.kinds}};
    // quote() supplies the double quotes the format demands and escapes what needs it, so the
    // conversions reach the check as written in the table.
    std::string text = std::string("5 ") + MessageFile::quote(c.text) + "\n";
    MessageFile file;
    std::vector<std::string> errors;
    bool clean = file.load_text(text, catalogue, &errors);
    if (c.error == nullptr) {
      EXPECT_TRUE(clean) << c.kinds << " " << c.text << "\n" << joined(errors);
    } else {
      EXPECT_FALSE(clean) << c.kinds << " " << c.text;
      // Unlike the malformed lines above, the number of errors is left open here; the expected
      // part may stand in any of them.
      EXPECT_NE(joined(errors).find(c.error), std::string::npos) << c.kinds << " " << c.text << "\n"
                                                                 << joined(errors);
    }
  }
}

TEST(MessageFileCheck, TheCatalogueNamesMissingMessagesAndItsOwnSlips) {
  // Message 5 is in order. Row 6 has the letter q, which is no known kind, 7 is listed twice with
  // different kinds, and 8 has no entry in the text below. These are three separate slips, and two
  // of them lie in the catalogue rather than in the file.
  const MessageSignature catalogue[] = {{5, "d"}, {6, "sq"}, {7, "s"}, {7, "d"}, {8, "s"}};
  MessageFile file;
  std::vector<std::string> errors;
  EXPECT_FALSE(file.load_text("5 \"%d\"\n6 \"x\"\n7 \"%s\"\n", catalogue, &errors));
  std::string all = joined(errors);
  EXPECT_NE(all.find("message 8: missing, expects s"), std::string::npos) << all;
  EXPECT_NE(all.find("message 6 has unknown argument kinds \"sq\""), std::string::npos) << all;
  EXPECT_NE(all.find("message 7 listed as s and as d"), std::string::npos) << all;
  // Exactly three: the text "%s" of message 7 agrees with its first row and must not also be
  // reported against the second.
  EXPECT_EQ(errors.size(), 3u) << all;
}

// ---- formatting ---------------------------------------------------------------

class MessageFormat : public ::testing::Test {
 protected:
  // The ASSERT matters here: after a fatal failure in SetUp gtest does not run the test body, so a
  // broken fixture shows up once instead of as a string of odd format results.
  void SetUp() override {
    // Static, so the rows outlive SetUp and are still there while the test bodies use file_. The
    // extra 1 on message 8 lets a caller pass one argument although two kinds are listed. Message
    // 7 is the other way round: its text shows one argument, but the caller owes both.
    static const MessageSignature kCatalogue[] = {{1, "dsc"}, {3, "d"},  {4, "c"},    {5, "s"},
                                                  {6, ""},    {7, "sd"}, {8, "dd", 1}};
    const char* text =
        "1 \"[%3d|%-4s|%c]\"\n"
        "3 \"no %d.\"\n"
        "4 \"<%-3c>\"\n"
        "5 \"%s!\"\n"
        "6 \"50%% off\"\n"
        "7 \"%s\"\n"
        "8 \"%d-%d\"\n";
    std::vector<std::string> errors;
    ASSERT_TRUE(file_.load_text(text, kCatalogue, &errors)) << joined(errors);
  }
  MessageFile file_;
};

TEST_F(MessageFormat, EachConversionGetsItsArgument) {
  // Starting from a stale value shows that a successful format clears the string. A caller can
  // therefore reuse one string over several calls and test it for empty after each.
  std::string problem = "stale";
  EXPECT_EQ(file_.format(1, {Arg::num(7), Arg::txt("ab"), Arg::chr('Z')}, &problem),
            "[  7|ab  |Z]");
  EXPECT_EQ(problem, "");
  EXPECT_EQ(file_.format(6, {}, &problem), "50% off");
  // A null text counts as an empty one and is no problem, unlike a missing argument, which is
  // reported.
  EXPECT_EQ(file_.format(5, {Arg::txt(nullptr)}, &problem), "!");
  EXPECT_EQ(problem, "");
  // The arguments may come from an array as well as from a braced list; both must give the same
  // result.
  const Arg from_a_span[] = {Arg::txt("s")};
  EXPECT_EQ(file_.format(5, from_a_span, &problem), "s!");
}

TEST(MessageFormatLong, UnsignedConversionsShowThirtyTwoBits) {
  MessageFile file;
  const MessageSignature catalogue[] = {{2, "lll"}};
  ASSERT_TRUE(file.load_text("2 \"%ld %lx %lu\"\n", catalogue, nullptr));
  // Where long has 64 bits, the C library would print -1 under %lx as sixteen f's. Here eight are
  // wanted, and -2 under %lu gives 4294967296 - 2 = 4294967294. %ld keeps its sign.
  EXPECT_EQ(file.format(2, {Arg::lng(-1), Arg::lng(-1), Arg::lng(-2)}, nullptr),
            "-1 ffffffff 4294967294");
}

TEST(MessageFormatText, WidthAndPrecisionCountColumnsAndNeverCutACharacter) {
  MessageFile file;
  const MessageSignature catalogue[] = {{2, "ss"}};
  ASSERT_TRUE(file.load_text("2 \"[%-6s|%4.3s]\"\n", catalogue, nullptr));
  struct Case {
    std::string left, right, shown;
  };
  // In the first case %4.3s cuts "abcdef" to "abc" and pads it to four columns. The accented name
  // in the second is three columns but four bytes, so %-6s must add three blanks; counting bytes
  // would add two. One emoji takes two of the three columns allowed, so the second is dropped
  // whole and two blanks fill the width of four.
  const Case cases[] = {
      {"abc", "abcdef", "[abc   | abc]"},
      // An emoji is two columns: a second one would pass the precision.
      {"Zo\xc3\xab", "\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92", "[Zo\xc3\xab   |  \xf0\x9f\x9b\x92]"},
      // A colour takes no column; a combining mark stays with its letter.
      {"\x1b[1mab\x1b[0m", "e\xcc\x88xyz", "[\x1b[1mab\x1b[0m    | e\xcc\x88xy]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file.format(2, {Arg::txt(c.left.c_str()), Arg::txt(c.right.c_str())}, nullptr),
              c.shown);
  }
}

// A caller's slip that the text can hide (an empty field, an argument the
// text leaves out) is still reported, so the host can log it.
TEST_F(MessageFormat, ArgumentsMoreOrFewerThanCataloguedShowButAreAProblem) {
  struct Case {
    int number;
    std::vector<Arg> args;
    const char* shown;
    const char* problem;  // nullptr: none
  };
  // A missing argument takes its whole field with it, padding included: message 1 with one number
  // gives "[  1||]", although %-4s would pad even an empty text to four blanks. Too many arguments
  // do no harm to the text. For message 8 the problem names the full count, 2, even though one
  // argument would have passed.
  const std::vector<Case> cases = {
      {3, {}, "no .", "message 3 given 0 arguments, takes 1"},
      {1, {Arg::num(1)}, "[  1||]", "message 1 given 1 arguments, takes 3"},
      {7, {Arg::txt("a")}, "a", "message 7 given 1 arguments, takes 2"},
      {5, {Arg::txt("a"), Arg::txt("b")}, "a!", "message 5 given 2 arguments, takes 1"},
      {6, {Arg::num(1)}, "50% off", "message 6 given 1 arguments, takes 0"},
      {7, {Arg::txt("a"), Arg::num(9)}, "a", nullptr},  // the text leaves one out
      {8, {Arg::num(1)}, "1-", nullptr},                // as few as its row allows
      {8, {}, "-", "message 8 given 0 arguments, takes 2"},
  };
  for (const Case& c : cases) {
    // Set anew for every case, so the rows without a problem prove that format() emptied the
    // string itself.
    std::string problem = "stale";
    EXPECT_EQ(file_.format(c.number, c.args, &problem), c.shown) << c.number;
    if (c.problem == nullptr) {
      EXPECT_EQ(problem, "") << c.number;
    } else {
      EXPECT_EQ(problem, c.problem) << c.number;
    }
  }
}

TEST_F(MessageFormat, AnArgumentOfTheWrongKindIsNeverFormatted) {
  std::string problem;
  // The number must not reach the text conversion, where C formatting would take it for a pointer.
  // The field stays empty and the rest of the text is still shown.
  EXPECT_EQ(file_.format(5, {Arg::num(42)}, &problem), "!");
  EXPECT_NE(problem.find("message 5: argument 1 is a number, expected a text"), std::string::npos)
      << problem;
  // Two slips in one call: the first argument has the wrong kind and the third is missing. The
  // wrong kind must still be named, the good second argument must land in its own field, and the
  // %3d field disappears without leaving its three blanks.
  EXPECT_EQ(file_.format(1, {Arg::txt("x"), Arg::txt("ab")}, &problem), "[|ab  |]");
  EXPECT_NE(problem.find("argument 1 is a text, expected a number"), std::string::npos) << problem;
  // A wrong kind is reported even where the text leaves the argument out.
  EXPECT_EQ(file_.format(7, {Arg::txt("a"), Arg::txt("b")}, &problem), "a");
  EXPECT_NE(problem.find("argument 2 is a text, expected a number"), std::string::npos) << problem;
  Arg forged = Arg::num(1);
  // A kind that none of the makers used in these tests produces, as a damaged or badly built Arg
  // might carry. The value inside is a valid number, so the field can stay empty just because the
  // kind was looked at first.
  forged.kind = static_cast<host::ArgKind>('q');
  EXPECT_EQ(file_.format(3, {forged}, &problem), "no .");
  EXPECT_NE(problem.find("unknown kind"), std::string::npos) << problem;
}

TEST_F(MessageFormat, ANulCharacterKeepsOnlyItsPadding) {
  // An ordinary character in %-3c gets two blanks behind it. A NUL would end the text for whoever
  // reads it as a C string, so it is left out and the field becomes three blanks.
  EXPECT_EQ(file_.format(4, {Arg::chr('\0')}, nullptr), std::string("<   >"));
  // A high byte that is not valid UTF-8 on its own still passes through unchanged and counts as
  // one column.
  EXPECT_EQ(file_.format(4, {Arg::chr('\xE9')}, nullptr), std::string("<\xE9  >"));
}

TEST_F(MessageFormat, AMessageNotInTheFileIsEmptyWithAProblem) {
  std::string problem;
  EXPECT_EQ(file_.format(99, {Arg::num(1)}, &problem), "");
  EXPECT_NE(problem.find("message 99 is not in the message file"), std::string::npos);
}

TEST_F(MessageFormat, LongTextsAreNotCut) {
  // Long enough to show up a fixed buffer of a few hundred bytes or even 2 KB: 3001 characters
  // must come back.
  std::string big(3000, 'x');
  EXPECT_EQ(file_.format(5, {Arg::txt(big.c_str())}, nullptr), big + "!");
}

// ---- writing files -------------------------------------------------------------

TEST(MessageFileWrite, QuoteRoundTripsEveryByteButNul) {
  std::string all;
  // The counter is an int because a char could not reach 256 and the loop would not end. NUL is
  // left out since the parser refuses it. The 254 bytes that remain include the quote, the
  // backslash, CR and LF, which would break the entry if quote() let them through bare.
  for (int b = 1; b < 256; ++b) {
    if (b != '%') all += static_cast<char>(b);  // '%' starts a conversion
  }
  MessageFile file;
  std::vector<std::string> errors;
  ASSERT_TRUE(file.load_text("3 " + MessageFile::quote(all) + "\n", {}, &errors)) << joined(errors);
  EXPECT_EQ(file.text(3), all);
}

TEST(MessageFileWrite, TheTestFileShowsNumberAndArgumentsAndKeepsDefaultAnswers) {
  // The rows are out of order, while the expected text is sorted by number. Message 11 has no
  // entry in the file below and must still be written, as one without a default answer.
  const MessageSignature catalogue[] = {{9, "l"}, {5, "sd"}, {7, ""}, {8, "c"}, {10, ""}, {11, ""}};
  // Loaded against an empty catalogue, so the %s in message 10, which takes no arguments by its
  // row, is not refused here.
  MessageFile shipped;
  ASSERT_TRUE(
      shipped.load_text("5 \"Add %s %d (Y/n)? Y\"\n"  // a default answer
                        "7 \"Name: \"\n"              // none: ends in a blank
                        "8 \"Menu\\r\"\n"             // none: ends in a line break
                        "9 \"Rate %ld%%\"\n"          // '%' as its default answer
                        "10 \"Next: %s\"\n",          // ends in a conversion: none
                        {}, nullptr));
  // The arguments come from the catalogue, and the last character from the shipped text. Message 5
  // ends in Y, so the Y follows the closing brace and an empty line still means Y in tests.
  // Message 9 ends in a real percent sign, which must be doubled again to survive loading. A text
  // without a default answer ends in \r instead, so that the brace is not taken for one.
  std::string text = MessageFile::test_file_text(catalogue, &shipped);
  EXPECT_EQ(text,
            "# Test messages: each shows its number and its arguments.\n"
            "5 \"{5|%s|%d}Y\"\n"
            "7 \"{7}\\r\"\n"
            "8 \"{8|%c}\\r\"\n"
            "9 \"{9|%ld}%%\"\n"
            "10 \"{10}\\r\"\n"
            "11 \"{11}\\r\"\n");

  // Loading the generated text against the same catalogue shows that it would pass the check made
  // on a real message file.
  MessageFile test;
  std::vector<std::string> errors;
  ASSERT_TRUE(test.load_text(text, catalogue, &errors)) << joined(errors);
  EXPECT_EQ(test.format(5, {Arg::txt("a"), Arg::num(3)}, nullptr), "{5|a|3}Y");
  // -70000 does not fit in 16 bits, so a long cut short on the way would show.
  EXPECT_EQ(test.format(9, {Arg::lng(-70000)}, nullptr), "{9|-70000}%");
  // The bars stay when an argument is missing, so a test can see which position was empty.
  EXPECT_EQ(test.format(5, {Arg::txt("a")}, nullptr), "{5|a|}Y");
}

// ---- the shipped file ------------------------------------------------------------

const std::filesystem::path kShipped =
    std::filesystem::path(QUINDORA_SOURCE_DIR) / "share/kovord.mcv";

TEST(ShippedMessages, EveryCataloguedMessageIsThereAndFits) {
  MessageFile file;
  std::vector<std::string> errors;
  EXPECT_TRUE(file.load(kShipped, frame::message_catalogue(), &errors)) << joined(errors);
  // load() should already have reported a missing message; this names every absent number by
  // itself even if that check stopped working.
  for (const MessageSignature& sig : frame::message_catalogue()) {
    EXPECT_TRUE(file.has(sig.number)) << sig.number;
  }
}

TEST(ShippedMessages, PromptsWhereAnEmptyLineMeansSomethingElseHaveNoDefault) {
  MessageFile file;
  ASSERT_TRUE(file.load(kShipped, frame::message_catalogue(), nullptr));
  // 41, 43, 50, 150: an empty line continues the list; 96: it shows the
  // help; 179, 223: it keeps the proposal; 62, 87, 99, 206: they delete or
  // empty something; the menus and field prompts would take a stray letter.
  const int no_default[] = {30,  31,  32,  33,  34,  35,  36,  37,  41,  42,  43,  44,
                            50,  51,  53,  57,  62,  70,  87,  91,  92,  93,  94,  96,
                            99,  102, 113, 119, 136, 144, 145, 146, 147, 150, 151, 161,
                            162, 165, 172, 179, 181, 182, 185, 188, 193, 206, 221, 223};
  for (int n : no_default) {
    const std::string& text = file.text(n);
    // back() on an empty string is undefined, so an empty text has to stop the test here.
    ASSERT_FALSE(text.empty()) << n;
    char last = text.back();
    // A final blank, tab or line break means there is no default answer, the same rule the test
    // file follows above.
    EXPECT_TRUE(last == ' ' || last == '\t' || last == '\r' || last == '\n')
        << "message " << n << " ends in a default answer '" << last << "'";
  }
}

// The prompt line a user types on: the text after its last line break, with
// its escapes and its default answer taken out.
std::string typing_line(const std::string& text) {
  // Escapes go first; otherwise the m that closes a colour sequence could pass for the default
  // answer. "Add it?\r(Y/n)? Y" becomes "Add it?\r(Y/n)? " and then "(Y/n)? ".
  std::string plain = strip_escapes(text);
  if (!plain.empty() && plain.back() != ' ' && plain.back() != '\r') plain.pop_back();
  size_t cut = plain.rfind('\r');
  // A text that ends in a line break leaves an empty line, as the user then types from the first
  // column.
  return cut == std::string::npos ? plain : plain.substr(cut + 1);
}

// Columns a prompt line takes: a number counts 5, a text its precision or
// 10, a character or "%%" one.
size_t columns(const std::string& line) {
  size_t n = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '%') {
      ++n;
      continue;
    }
    // The search starts after the percent sign, so in "%%" it stops at the second one with nothing
    // between and counts a single column. For "%.12s" it finds the s, and the digits after the dot
    // give 12. "No. %d of %.12s: " comes to 4 + 5 + 4 + 12 + 2 = 27.
    size_t end = line.find_first_of("dsclu%", i + 1);
    if (end == std::string::npos) break;
    std::string conversion = line.substr(i + 1, end - i - 1);
    size_t dot = conversion.find('.');
    if (line[end] == 's')
      n += dot == std::string::npos ? 10 : std::stoul(conversion.substr(dot + 1));
    else if (line[end] == 'd' || line[end] == 'l' || line[end] == 'u')
      n += 5;
    else
      n += 1;
    // Stops on the conversion letter; the loop's own step then moves past it.
    i = end;
  }
  return n;
}

TEST(ShippedMessages, EveryPromptLeavesTwentyColumnsToTypeInEighty) {
  MessageFile file;
  ASSERT_TRUE(file.load(kShipped, frame::message_catalogue(), nullptr));
  for (const frame::StateRow& row : frame::state_catalogue()) {
    // A state and the message that prompts for it share one number, so the state catalogue can be
    // used to look up texts.
    int n = static_cast<int>(row.state);
    // Not every state needs a text of its own; whether a catalogued message is missing is checked
    // by the first test on the shipped file.
    if (!file.has(n)) continue;
    std::string line = typing_line(file.text(n));
    // Eighty columns less the twenty kept free for typing.
    EXPECT_LE(columns(line), 60u) << "message " << n << ": \"" << line << "\"";
  }
}

TEST(ShippedMessages, YesNoQuestionsShowTheirDefaultInOneForm) {
  MessageFile file;
  ASSERT_TRUE(file.load(kShipped, frame::message_catalogue(), nullptr));
  // The capital letter is the answer an empty line gives; (y/n) has none.
  const std::string forms[] = {"(Y/n)? Y", "(y/N)? N", "(y/n)? "};
  for (const frame::StateRow& row : frame::state_catalogue()) {
    if (row.kind != frame::Kind::kConfirmation) continue;
    int n = static_cast<int>(row.state);
    // A colour reset may stand between the question mark and the blank, which would break up the
    // form if the escapes were left in.
    std::string plain = strip_escapes(file.text(n));
    bool one_of = false;
    // Compares the end of the text. The size test must come first: for a text shorter than the
    // form the subtraction would wrap round and compare() would throw.
    for (const std::string& form : forms)
      one_of = one_of || (plain.size() >= form.size() &&
                          plain.compare(plain.size() - form.size(), form.size(), form) == 0);
    EXPECT_TRUE(one_of) << "message " << n << ": \"" << plain << "\"";
  }
  for (int n : file.numbers()) EXPECT_EQ(file.text(n).find("(Y/N)"), std::string::npos) << n;
}

TEST(ShippedMessages, ColourNeverOutlastsAMessageNorHidesItsLastCharacter) {
  MessageFile file;
  ASSERT_TRUE(file.load(kShipped, frame::message_catalogue(), nullptr));
  int coloured = 0;
  for (int n : file.numbers()) {
    const std::string& text = file.text(n);
    std::string plain = strip_escapes(text);
    ASSERT_FALSE(plain.empty()) << n;
    // For "Y\e[0m" the plain text ends in Y but the full text in m, and m would be taken as the
    // default answer. The reset must therefore come before the last character.
    EXPECT_EQ(plain.back(), text.back()) << "message " << n << " ends in an escape";
    // Looking at the last sequence is enough: if it is the reset, whatever colour came earlier has
    // been ended.
    size_t last = text.rfind("\x1b[");
    if (last == std::string::npos) continue;
    ++coloured;
    EXPECT_EQ(text.compare(last, 4, "\x1b[0m"), 0) << "message " << n << " leaves colour on";
  }
  EXPECT_GT(coloured, 100) << "headings, prompts, errors and totals are coloured";
  // The order form goes into the owner's attachment as shown: plain.
  for (int n : {195, 196, 197, 198, 199, 200, 201, 203})
    EXPECT_EQ(file.text(n).find('\x1b'), std::string::npos) << n;
  // The test file made from it stays plain.
  std::string test_text = MessageFile::test_file_text(frame::message_catalogue(), &file);
  // test_file_text() gives text in the file's own notation, where an escape could appear spelled
  // out as \e or as the raw byte, so both are looked for.
  EXPECT_EQ(test_text.find("\\e"), std::string::npos);
  EXPECT_EQ(test_text.find('\x1b'), std::string::npos);
}

// ---- the command line -------------------------------------------------------------

struct CommandResult {
  // -1 when the command could not be started or did not exit by itself, for example when a signal
  // ended it. A crash can therefore not be mistaken for exit code 1, which the command gives for
  // problems found.
  int exit_code;
  std::string output;  // standard output and error together
};

CommandResult run(const std::string& arguments) {
  std::string command = std::string(QUINDORA_BINARY) + " " + arguments + " 2>&1";
  CommandResult result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // pclose() waits for the command and gives a wait status, not the exit code, which has to be
  // taken out of it. Reading to the end first keeps the command from blocking on a full pipe.
  int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

TEST(MessagesCommand, SignaturesPrintTheWholeCatalogue) {
  CommandResult r = run("messages signatures");
  ASSERT_EQ(r.exit_code, 0) << r.output;
  std::string expected;
  for (const MessageSignature& sig : frame::message_catalogue()) {
    expected += std::to_string(sig.number);
    for (char k : sig.kinds) expected += std::string(" ") + k;
    expected += "\n";
  }
  EXPECT_EQ(r.output, expected);
  // These two lines are fixed by hand, since the comparison above follows the catalogue and would
  // pass with a wrong row. The leading line break keeps 155 from matching 55.
  EXPECT_NE(r.output.find("\n55 s s s\n"), std::string::npos);
  EXPECT_NE(r.output.find("\n53\n"), std::string::npos);
}

TEST(MessagesCommand, CheckPassesTheShippedFileAndNamesEachProblemOfABrokenOne) {
  CommandResult good = run("messages check " + kShipped.string());
  EXPECT_EQ(good.exit_code, 0) << good.output;

  // The shipped file with message 55 taking a number for its first text,
  // and message 56 gone.
  std::ifstream in(kShipped);
  std::string line, broken;
  while (std::getline(in, line)) {
    // rfind() with position 0 is a test for the start of the line, and the blank after the number
    // keeps 550 out. Just this one line is replaced or dropped, so continuation lines below it
    // would stay in the copy.
    if (line.rfind("55 ", 0) == 0) line = "55 \"%d %s %s\\r\"";
    if (line.rfind("56 ", 0) == 0) continue;
    broken += line + "\n";
  }
  auto path = std::filesystem::path(::testing::TempDir()) / "broken.mcv";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the command reads it.
  std::ofstream(path) << broken;
  CommandResult bad = run("messages check " + path.string());
  EXPECT_EQ(bad.exit_code, 1) << bad.output;
  EXPECT_NE(bad.output.find("message 55: expects s s s, file has %d %s %s"), std::string::npos)
      << bad.output;
  EXPECT_NE(bad.output.find("message 56: missing"), std::string::npos) << bad.output;
  EXPECT_NE(bad.output.find("2 problems"), std::string::npos) << bad.output;

  // A file that cannot be read gives the same exit code as a broken one; the message tells them
  // apart.
  CommandResult missing =
      run("messages check " + (path.parent_path() / "no-such-file.mcv").string());
  EXPECT_EQ(missing.exit_code, 1) << missing.output;
  EXPECT_NE(missing.output.find("cannot read"), std::string::npos) << missing.output;
}

TEST(MessagesCommand, CheckRefusesAColourEndedAfterAPromptsLastCharacter) {
  // The reset after the default answer would make "m" the answer.
  std::ifstream in(kShipped);
  std::string line, edited;
  while (std::getline(in, line)) {
    // The replacement differs from a good prompt in where the reset stands: behind the Y instead
    // of before it. No conversion is involved, so the kinds cannot be what the check objects to.
    if (line.rfind("154 ", 0) == 0)
      line = "154 \"\\r\\e[1;33mPut this item in your cart? Y\\e[0m\"";
    edited += line + "\n";
  }
  auto path = std::filesystem::path(::testing::TempDir()) / "late-reset.mcv";
  std::ofstream(path) << edited;
  CommandResult r = run("messages check " + path.string());
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("message 154: an escape sequence ends it"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("1 problem"), std::string::npos) << r.output;
}

TEST(MessagesCommand, CheckWithoutAFileReadsTheOneBesideTheBinary) {
  CommandResult r = run("messages check");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  // Looks for the file name alone, since the directory depends on where the binary was built.
  EXPECT_NE(r.output.find("kovord.mcv"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace quindora::core
