#include "net/telnet_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quindora::server {
namespace {

using namespace std::string_literals;

// Telnet bytes as a peer sends them.
const std::string kIac = "\xff";
const std::string kDoEcho = "\xff\xfd\x01";
const std::string kDontEcho = "\xff\xfe\x01";
std::string naws(int w, int h) {
  std::string s = "\xff\xfa\x1f"s;
  for (int v : {w >> 8, w & 0xff, h >> 8, h & 0xff}) {
    s.push_back(static_cast<char>(v));
    if (v == 0xff) s.push_back(static_cast<char>(v));  // doubled IAC
  }
  return s + "\xff\xf0"s;
}

struct Recorder : TelnetSession::Listener {
  std::string sent;
  std::vector<std::string> lines;
  std::vector<std::pair<int, int>> windows;
  int typed_count = 0;
  void send_bytes(std::string_view b) override { sent.append(b); }
  void line(std::string_view t) override { lines.emplace_back(t); }
  void window_size(int w, int h) override { windows.emplace_back(w, h); }
  void typed() override { ++typed_count; }
};

struct Fixture : ::testing::Test {
  Recorder peer;
  TelnetSession session{&peer};
  // A session whose peer has agreed that the server echoes.
  void agree_echo() {
    session.receive(kDoEcho);
    peer.sent.clear();
  }
};

using TelnetSessionTest = Fixture;

TEST_F(TelnetSessionTest, OpensWithEchoSgaNawsAndTerminalType) {
  session.start();
  EXPECT_EQ(peer.sent, "\xff\xfb\x01\xff\xfb\x03\xff\xfd\x1f\xff\xfd\x18");
}

TEST_F(TelnetSessionTest, AsksForTheTerminalTypeWhenThePeerWillTellIt) {
  session.start();
  peer.sent.clear();
  session.receive("\xff\xfb\x18");  // WILL TERMINAL-TYPE
  EXPECT_EQ(peer.sent, "\xff\xfa\x18\x01\xff\xf0");
  session.receive(
      std::string("\xff\xfa\x18\x00xterm-256color\xff\xf0"
                  "ab\r\n",
                  24));
  EXPECT_EQ(session.terminal_type(), "xterm-256color");
  EXPECT_EQ(peer.lines, std::vector<std::string>{"ab"});
  // A name longer than any terminal's is not kept.
  session.receive("\xff\xfa\x18\x00" + std::string(80, 'x') + "\xff\xf0");
  EXPECT_EQ(session.terminal_type(), "xterm-256color");
}

TEST_F(TelnetSessionTest, EveryLineEndFinishesOneLine) {
  struct Case {
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{"abc\r\n"}, {"abc"}},
      {{std::string("abc\r\0", 5)}, {"abc"}},
      {{"abc\n"}, {"abc"}},
      {{"abc\r", "\n", "def\r\n"}, {"abc", "def"}},  // CR LF split over reads
      {{"abc\rdef\r"}, {"abc", "def"}},              // bare CR
      {{"a\r\r\n"}, {"a", ""}},                      // the LF goes with the second CR
      {{"\n\n"}, {"", ""}},
  };
  for (const auto& c : cases) {
    Recorder r;
    TelnetSession s(&r);
    for (const auto& chunk : c.chunks) s.receive(chunk);
    EXPECT_EQ(r.lines, c.lines) << testing::PrintToString(c.chunks);
  }
}

TEST_F(TelnetSessionTest, EchoesOnlyWhenAgreedAndNotWhileHidden) {
  session.receive("ab\r\n");
  EXPECT_EQ(peer.sent, "");  // the peer echoes itself
  agree_echo();
  session.receive("cd\r\n");
  EXPECT_EQ(peer.sent, "cd\r\n");
  peer.sent.clear();
  session.set_hidden(true);
  session.receive("secret\b\r\n");
  EXPECT_EQ(peer.sent, "\r\n");
  session.set_hidden(false);
  session.receive(kDontEcho + "x");
  EXPECT_EQ(peer.sent.find('x'), std::string::npos);
  EXPECT_EQ(peer.lines, (std::vector<std::string>{"ab", "cd", "secre"}));
}

TEST_F(TelnetSessionTest, EditingKeysTakeBackWithEcho) {
  agree_echo();
  session.receive("\bab");  // backspace on an empty line echoes nothing
  session.receive(
      "x\bc\x7f\x7f"
      "d\r\n");
  EXPECT_EQ(peer.lines, std::vector<std::string>{"ad"});
  EXPECT_EQ(peer.sent, "abx\b \bc\b \b\b \bd\r\n");
  peer.sent.clear();
  session.receive("xyz\x15q\xff\xf7\r\n");  // Ctrl-U, then IAC EC
  EXPECT_EQ(peer.lines.back(), "");
  EXPECT_EQ(peer.sent, "xyz\b \b\b \b\b \bq\b \b\r\n");
}

TEST_F(TelnetSessionTest, InputLimitRefusesPastItAndCutsBack) {
  agree_echo();
  session.set_input_limit(3);
  session.receive("abcdef\r\n");
  EXPECT_EQ(peer.lines.back(), "abc");
  EXPECT_EQ(peer.sent, "abc\a\a\a\r\n");
  session.set_input_limit(10);
  session.receive("123456");
  session.set_input_limit(2);  // a partly typed line is cut to the new limit
  session.receive("\r");
  EXPECT_EQ(peer.lines.back(), "12");
  session.set_input_limit(0);
  EXPECT_EQ(session.input_limit(), 1);
  session.set_input_limit(1 << 30);
  EXPECT_EQ(session.input_limit(), TelnetSession::kMaxLine);
  session.receive(std::string(5000, 'z') + "\n");
  EXPECT_EQ(peer.lines.back().size(), static_cast<size_t>(TelnetSession::kMaxLine));
}

TEST_F(TelnetSessionTest, ControlBytesAndKeySequencesNeverJoinALine) {
  session.receive(
      "a\x1b[Ab\x01"
      "c\x1bOPd\x1b[12;5~e\x80\xfe\xff\xff"
      "f\tg\r\n");
  EXPECT_EQ(peer.lines, std::vector<std::string>{"abcdef g"});
  session.receive("h\x1b\r\n");  // a line end cuts an unfinished sequence
  EXPECT_EQ(peer.lines.back(), "h");
}

TEST_F(TelnetSessionTest, Utf8JoinsWholeAndValidWithoutControls) {
  struct Case {
    std::vector<std::string> chunks;
    std::string line;
  };
  const Case cases[] = {
      {{"Zo\xc3\xab \xc3\x9cnal \xf0\x9f\x9b\x92\r"}, "Zo\xc3\xab \xc3\x9cnal \xf0\x9f\x9b\x92"},
      {{"a\xf0\x9f", "\x9b",
        "\x92"
        "b\r"},
       "a\xf0\x9f\x9b\x92"
       "b"},  // split over reads
      {{"a\xc3"
        "b\xe2\x82"
        "c\r"},
       "abc"},  // cut-off sequences
      {{"a\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xbf"
        "b\r"},
       "ab"},  // overlong, surrogate, > U+10FFFF, stray
      {{"a\xc2\x85\xc2\x9b"
        "31mb\r"},
       "a31mb"},  // C1 controls (NEL, CSI)
      {{"a\xe2\x80\xae"
        "b\xe2\x81\xa6"
        "c\r"},
       "abc"},  // bidi override, isolate
      {{"\xe4\xb8\xad\xe6\x96\x87\r"}, "\xe4\xb8\xad\xe6\x96\x87"},
  };
  for (const auto& c : cases) {
    Recorder r;
    TelnetSession s(&r);
    for (const auto& chunk : c.chunks) s.receive(chunk);
    ASSERT_EQ(r.lines.size(), 1u) << testing::PrintToString(c.chunks);
    EXPECT_EQ(r.lines[0], c.line) << testing::PrintToString(c.chunks);
  }
}

TEST_F(TelnetSessionTest, BackspaceTakesBackWholeCharactersAndTheirColumns) {
  agree_echo();
  // e with a combining diaeresis, a precomposed e, a two-column emoji and a
  // (two-column) cup with its emoji selector.
  session.receive("ae\xcc\x88\xc3\xab\xf0\x9f\x9b\x92\xe2\x98\x95\xef\xb8\x8f");
  const std::string one = "\b \b", two = one + one;
  const std::string expected[] = {two, two, one, one};
  for (const std::string& back : expected) {
    peer.sent.clear();
    session.receive("\x7f");
    EXPECT_EQ(peer.sent, back);
  }
  session.receive("\r");
  EXPECT_EQ(peer.lines.back(), "a");
  session.receive(
      "\xe4\xb8\xad"
      "b\x15\r");  // Ctrl-U: three columns back
  EXPECT_EQ(peer.lines.back(), "");
  EXPECT_NE(peer.sent.find("b" + two + one + "\r\n"), std::string::npos);
}

TEST_F(TelnetSessionTest, InputLimitCountsBytesAndNeverCutsACharacter) {
  agree_echo();
  session.set_input_limit(4);
  session.receive("ab\xc3\xab\xc3\xab\r");  // the second ë would make 6 bytes
  EXPECT_EQ(peer.lines.back(), "ab\xc3\xab");
  EXPECT_EQ(peer.sent, "ab\xc3\xab\a\r\n");
  session.set_input_limit(10);
  session.receive("\xf0\x9f\x9b\x92\xf0\x9f\x9b\x92");
  session.set_input_limit(6);  // cut back to the first emoji, not into the second
  session.receive("\r");
  EXPECT_EQ(peer.lines.back(), "\xf0\x9f\x9b\x92");
}

TEST_F(TelnetSessionTest, OffersBinaryAndAsksForUtf8ByCharset) {
  session.start();
  EXPECT_FALSE(session.charset() == "UTF-8");
  peer.sent.clear();
  session.receive(kDoEcho);
  // BINARY both ways, then CHARSET.
  const std::string offers = "\xff\xfb\x00\xff\xfd\x00\xff\xfb\x2a"s;
  EXPECT_EQ(peer.sent, offers);
  peer.sent.clear();
  session.receive(kDontEcho + kDoEcho);
  EXPECT_EQ(peer.sent.find(offers), std::string::npos) << "offered once";
  peer.sent.clear();
  session.receive("\xff\xfd\x2a");  // DO CHARSET
  EXPECT_EQ(peer.sent, "\xff\xfa\x2a\x01;UTF-8\xff\xf0");
  session.receive("\xff\xfa\x2a\x02utf-8\xff\xf0");  // ACCEPTED
  EXPECT_EQ(session.charset(), "UTF-8");

  // A peer's own request is answered: UTF-8 when it is in the list.
  struct Case {
    std::string list, answer;
  };
  const Case cases[] = {
      {";ISO-8859-1;UTF-8", "\x02UTF-8"},
      {"[TTABLE]\x01 CP437 utf8", "\x02utf8"},  // answered as the peer spells it
      {";ISO-8859-1;CP437", "\x02ISO-8859-1"},
      {";KOI8-R", "\x03"},
      {"", "\x03"},
  };
  for (const Case& c : cases) {
    Recorder r;
    TelnetSession s(&r);
    s.receive("\xff\xfa\x2a\x01" + c.list + "\xff\xf0");
    EXPECT_EQ(r.sent, "\xff\xfa\x2a" + c.answer + "\xff\xf0") << c.list;
    EXPECT_EQ(s.charset().empty(), c.answer.size() == 1) << c.list;
  }
  // A set other than UTF-8 agreed this way is served converted.
  {
    Recorder r;
    TelnetSession s(&r);
    s.receive("\xff\xfa\x2a\x01;ibm437\xff\xf0");
    EXPECT_EQ(s.character_set(), host::Charset::kCp437);
    s.guess_character_set("xterm");
    EXPECT_EQ(s.character_set(), host::Charset::kCp437) << "agreed, not guessed";
  }
}

TEST_F(TelnetSessionTest, AnAnsiTerminalIsServedInCp437BothWays) {
  agree_echo();
  session.receive(
      std::string("\xff\xfa\x18\x00"
                  "ANSI\xff\xf0",
                  10));
  EXPECT_EQ(session.character_set(), host::Charset::kCp437);
  session.receive("Ren\x82 \xc4\r");  // é and a box line, one byte each
  EXPECT_EQ(peer.lines.back(), "Ren\xc3\xa9 \xe2\x94\x80");
  EXPECT_EQ(peer.sent, "Ren\x82 \xc4\r\n") << "echoed in the terminal's own bytes";
  peer.sent.clear();
  // A character cut between two writes is converted whole.
  session.send_text("Zo\xc3");
  session.send_text("\xab \xf0\x9f\x9b\x92\r\n");
  EXPECT_EQ(peer.sent, "Zo\x89 ?\r\n");

  // The user's choice outlasts a terminal type told later; a peer that
  // agreed to UTF-8 keeps it whatever its type.
  session.choose_character_set(host::Charset::kLatin1);
  session.guess_character_set("vt100");
  EXPECT_EQ(session.character_set(), host::Charset::kLatin1);
  Recorder r;
  TelnetSession agreed(&r);
  agreed.receive("\xff\xfa\x2a\x02UTF-8\xff\xf0");
  agreed.guess_character_set("ansi");
  EXPECT_EQ(agreed.character_set(), host::Charset::kUtf8);
}

TEST_F(TelnetSessionTest, WindowSizeFromNawsInAnyFraming) {
  session.receive(naws(80, 40));
  session.receive("x" + naws(300, 255).substr(0, 5));  // split in the middle
  session.receive(naws(300, 255).substr(5) + "y\r\n");
  EXPECT_EQ(peer.windows, (std::vector<std::pair<int, int>>{{80, 40}, {300, 255}}));
  EXPECT_EQ(peer.lines, std::vector<std::string>{"xy"});
  EXPECT_EQ(session.height(), 255);
}

TEST_F(TelnetSessionTest, OddSubnegotiationsAreDroppedWithoutHarm) {
  // Too long, too short, other options, unterminated then cut by a command,
  // an IAC SB inside an SB.
  std::string junk = "\xff\xfa\x1f" + std::string(10000, 'A') + "\xff\xf0";
  junk += "\xff\xfa\x1f\x00\x50\xff\xf0"s;
  junk += "\xff\xfa\x18\x00xterm\xff\xf0"s;         // terminal type
  junk += "\xff\xfa\x27\x00\x00\x02\x02\xff\xf0"s;  // environ with odd escapes
  junk += "\xff\xfa\x46\x01\x02\x02\x01\xff\xf0"s;  // mssp
  junk += "\xff\xfa\x1f\x00\x50\xff\xfb\x01"s;      // IAC WILL inside SB
  junk += "\xff\xfa\x1f\xff\xfa\x1f\x00\x50\x00\x30\xff\xf0"s;
  session.receive(junk + "ok\r\n");
  EXPECT_EQ(peer.lines, std::vector<std::string>{"ok"});
  EXPECT_EQ(peer.windows, (std::vector<std::pair<int, int>>{{80, 48}}));
}

TEST_F(TelnetSessionTest, OutputDoublesIac) {
  session.send_text(
      std::string("a\xff"
                  "b",
                  3));
  EXPECT_EQ(peer.sent,
            "a\xff\xff"
            "b");
}

TEST_F(TelnetSessionTest, ANoticeShowsThePromptItBrokeInOnAgain) {
  agree_echo();
  session.send_text("\r\nMENU\r\nYour ");
  session.send_text("choice: ");
  session.send_notice("\r\n*** news ***\r\n");
  EXPECT_EQ(peer.sent, "\r\nMENU\r\nYour choice: \r\n*** news ***\r\nYour choice: ");

  // Once the answer is typed the cursor has left that prompt: a notice
  // before the next one shows no stale prompt, and the echo counts for none.
  session.receive("ab\b1\r\n");
  peer.sent.clear();
  session.send_notice("\r\n*** more ***\r\n");
  EXPECT_EQ(peer.sent, "\r\n*** more ***\r\n");

  // A notice that does not end its line is not followed by the prompt.
  session.send_text("Password: ");
  peer.sent.clear();
  session.send_notice("note");
  EXPECT_EQ(peer.sent, "note");
}

TEST_F(TelnetSessionTest, OnlyLinesAndEditingCountAsTyped) {
  session.receive(kDoEcho + naws(80, 24) + "\xff\xf1");  // ... and IAC NOP
  EXPECT_EQ(peer.typed_count, 0);
  // NULs, other control bytes, key sequences and an erase with nothing to
  // take back keep no connection alive.
  session.receive(std::string("\0\x01\x7f\x15\x1b[A\x1bOP", 10));
  EXPECT_EQ(peer.typed_count, 0);
  session.receive("x\r\n");  // a character and a line end (CR LF is one)
  EXPECT_EQ(peer.typed_count, 2);
  session.receive("ab\x7f");  // two characters and an erase
  EXPECT_EQ(peer.typed_count, 5);
  session.set_input_limit(1);  // "a" is kept; a character past the limit is refused
  session.receive("c");
  EXPECT_EQ(peer.typed_count, 5);
}

TEST(TelnetSessionRaw, PassesBytesAsTheyAreAndEchoes) {
  Recorder peer;
  TelnetSession raw(&peer, TelnetSession::Framing::kRaw);
  raw.start();
  EXPECT_EQ(peer.sent, "");
  raw.receive("a\xff\r");
  EXPECT_EQ(peer.sent, "a\r\n") << "echoed without negotiation; 0xff is no command";
  ASSERT_EQ(peer.lines.size(), 1u);
  EXPECT_EQ(peer.lines[0], "a");
  peer.sent.clear();
  raw.send_text("\xff");
  EXPECT_EQ(peer.sent, "\xff") << "no IAC doubling";
  raw.set_window(100, 40);
  EXPECT_EQ(raw.height(), 40);
}

}  // namespace
}  // namespace quindora::server
