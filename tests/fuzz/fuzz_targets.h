// Entry points for a fuzzing engine, each also run over a seeded corpus by
// the normal tests. Each aborts when a promise of the code under test
// breaks, so an engine sees the fault as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quindora::fuzz {

// The bytes as a message file: loaded against the module's catalogue, then
// every message it holds formatted with right and wrong arguments. A file
// that loads clean must hold every catalogued message.
int message_file_input(const uint8_t* data, size_t size);

// The bytes as a walk through a small mall, one action a line: "N text"
// has user N (0..6; 0 is the manager) type the text, "pNk text" the same
// but runs only k (0..9) of the status events it leaves due, "fNk text"
// has the store refuse the call's writes (k even) or its commit (k odd)
// and checks that the call is undone whole and can be tried again, "aNk"
// has user N type the answer byte k picks among those likely at their
// state (one byte where a typed answer needs all of its), "hN" hangs
// user N up, "dN" deletes their account, "sN" sends them status 240,
// "r..." damages a record, "R" restarts the host over its files, "K" as
// after a kill (nobody hung up, the start-up recovery runs); any other
// first byte picks a user by its value. A first line of
// "!" or "#" and option letters sets the mall up (walk_setup()): the shipped
// or the test message file, a tax-exemption prompt, no card types. After
// each action the checks of the random dialogues hold, and every order form
// mailed is whole, adds up and shows the shipping, tax and payment the
// shop's options give; no user but the manager is in another's workshop or
// changes another's shop, and every message gets the arguments its
// catalogue row takes. Each input starts from the same mall, a copy of the
// files of one built once per setup. With `counters`, sets one of them for
// each run of three states one user passed in a row: an engine that counts
// them as coverage keeps a walk that reaches known states in a new order
// (an owner at their main menu after a visit to another's shop).
int module_input(const uint8_t* data, size_t size, uint8_t* counters = nullptr,
                 size_t counter_count = 0);
// Writes what the module inputs of this process reached: the catalogued
// states and the orders placed by kind of payment and shipping.
void module_input_report(std::FILE* out);

// The bytes as what two telnet peers send, one piece a line: the first
// byte picks the peer by its value ("0", "1"), the rest goes to its telnet
// session with CR LF after it, none when it ends with a backslash (a line
// left half typed); "hN" hangs peer N up. Each peer connects when it first
// sends, to a channel of the host's log-in dialogue over a freshly built
// mall whose users all have the password "secret99". Lines keep within the
// input limit and hold no control byte, no notice breaks into a half-typed
// line, no line typed at a hidden prompt nor a card number reaches the
// log, no state error, and no cart is left after a hang-up.
int telnet_mall_input(const uint8_t* data, size_t size);

// What the telnet inputs reached so far in this process.
struct TelnetMallFigures {
  int notices = 0;        // notices shown to a user at a prompt
  int lines_in_mall = 0;  // lines typed in the mall
};
const TelnetMallFigures& telnet_mall_figures();

// Makes any test failure abort, for an engine that knows only crashes.
void abort_on_failure();

}  // namespace quindora::fuzz
