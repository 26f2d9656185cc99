// The terminal type a telnet peer tells decides colour at log-on for a
// user who never chose: colour for the types that show it, plain for
// "dumb" and the unknown; the user's own choice wins over either.
#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

TEST_F(E2E, TheTelnetTerminalTypeDecidesColourUntilTheUserChooses) {
  add_user("tess", "tess-password");
  start_server();
  struct Case {
    const char* type;
    bool colour;
  } cases[] = {{"xterm-256color", true}, {"XTERM", true}, {"dumb", false}, {"teletype", false}};
  auto log_on = [&](const char* type) {
    TelnetClient& c = connect();
    c.set_terminal_type(type);
    expect(c, "User id");
    say(c, "tess", "Password: ");
    return say(c, "tess-password", "Your choice: ");
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.type);
    std::string menu = log_on(k.type);
    EXPECT_EQ(menu.find("\x1b[") != std::string::npos, k.colour) << menu;
    EXPECT_NE(menu.find(k.colour ? "colour: on" : "colour: off"), std::string::npos) << menu;
    clients_.back()->hang_up();
  }
  // Chosen plain at the menu, an xterm no longer brings colour.
  std::string menu = log_on("xterm");
  say(*clients_.back(), "C", "colour: off");
  clients_.back()->hang_up();
  menu = log_on("xterm");
  EXPECT_EQ(menu.find('\x1b'), std::string::npos) << menu;
}

}  // namespace
}  // namespace quindora::testing
