// The end-to-end fixture: a temporary data folder, the real quindora binary
// serving it on a free loopback port (or the same server inside the test,
// with a clock the test moves), the command line to set it up, and telnet
// clients to walk it.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/in_process_server.h"
#include "support/pg_cluster.h"
#include "support/process.h"
#include "support/telnet_client.h"

namespace quindora::testing {

class E2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "quindora-e2e-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    data_ = root_ / "data";
  }
  void TearDown() override {
    clients_.clear();
    // Every server must stop cleanly and say nothing on its error output,
    // which is where a sanitizer would report.
    if (server_ && server_->running()) {
      EXPECT_EQ(server_->stop(SIGTERM), 0);
    }
    if (here_) {
      EXPECT_EQ(here_->stop(), 0);
    }
    std::ifstream err(data_ / "serve.stderr");
    std::stringstream text;
    text << err.rdbuf();
    EXPECT_EQ(text.str(), "") << "the server's error output";
    std::error_code ec;
    if (!HasFailure()) std::filesystem::remove_all(root_, ec);
  }

  // Settings written before the first start; the rest is the sample's.
  void write_config(const std::string& text) {
    std::filesystem::create_directories(data_);
    std::ofstream(data_ / "quindora.toml") << with_store(text);
  }

  // On PostgreSQL the folder's settings name its database (in the sample's
  // settings when the test wrote none).
  void use_store() {
    if (!tests_on_postgresql() || std::filesystem::exists(data_ / "quindora.toml")) return;
    std::ifstream sample(std::filesystem::path(QUINDORA_SOURCE_DIR) / "share" / "quindora.toml");
    std::stringstream text;
    text << sample.rdbuf();
    write_config(text.str());
    // As the program makes them: the folder and its settings the owner's alone.
    std::error_code ec;
    std::filesystem::permissions(data_, std::filesystem::perms::owner_all, ec);
    std::filesystem::permissions(
        data_ / "quindora.toml",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  }
  std::string with_store(std::string text) {
    std::string conninfo = test_store_conninfo(data_);
    if (conninfo.empty()) return text;
    std::string line = "postgresql = \"" + conninfo + "\"\n";
    size_t at = text.find("\n[store]\n");
    if (at != std::string::npos) return text.insert(at + 9, line);
    return text + "\n[store]\n" + line;
  }

  // Runs `quindora ARGS --data DATA`.
  RunResult cli(std::vector<std::string> args, std::string_view input = {}) {
    use_store();
    args.insert(args.begin(), QUINDORA_BINARY);
    args.push_back("--data");
    args.push_back(data_.string());
    return run_program(args, input);
  }

  // Adds an account with the command line.
  void add_user(const std::string& id, const std::string& password,
                std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"user",   "add",           id,
                                     "--name", "Name of " + id, "--password-stdin"};
    args.insert(args.end(), more.begin(), more.end());
    RunResult r = cli(args, password + "\n");
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }

  void start_server(std::vector<std::string> extra = {}) {
    use_store();
    server_ = std::make_unique<ServerProcess>();
    ASSERT_TRUE(server_->start(QUINDORA_BINARY, data_, extra)) << server_->error();
  }

  // The server in this process instead of the binary, on the same
  // settings; its clock moves only by advance().
  void start_server_here() {
    use_store();
    here_ = std::make_unique<InProcessServer>();
    std::string error;
    ASSERT_TRUE(here_->start(data_, &error)) << error;
  }

  // Moves the in-process server's clock on; what fell due has run.
  void advance(Ms by) { here_->advance(by); }

  // Moves the in-process server's clock on a step at a time until the
  // marker has come to c (or `limit` is reached); returns how far it moved.
  Ms advance_until(TelnetClient& c, std::string_view marker, Ms step, Ms limit = Ms(120000)) {
    Ms moved(0);
    EXPECT_TRUE(c.sync());
    while (c.pending().find(marker) == std::string::npos && moved < limit) {
      advance(step);
      moved += step;
      if (!c.sync()) break;
    }
    return moved;
  }

  int port() const { return here_ ? here_->port() : server_->port(); }

  // A new client connected to the server, from the loopback address `from`
  // when given.
  TelnetClient& connect(int height = 24, const std::string& from = {}) {
    clients_.push_back(std::make_unique<TelnetClient>());
    TelnetClient& c = *clients_.back();
    c.set_window(80, height);
    EXPECT_TRUE(c.connect(port(), Ms(20000), from)) << "from " << from;
    return c;
  }

  // A client logged in as the user, at the host menu.
  TelnetClient& login(const std::string& id, const std::string& password, int height = 24) {
    TelnetClient& c = connect(height);
    expect(c, "User id (or NEW to sign up): ");
    c.send_line(id);
    expect(c, "Password: ");
    c.send_line(password);
    expect(c, "Your choice: ");
    return c;
  }

  // Waits for the marker and fails the test (showing what came) without it.
  std::string expect(TelnetClient& c, std::string_view marker, Ms timeout = Ms(20000)) {
    std::string got = c.expect(marker, timeout);
    EXPECT_NE(got.find(marker), std::string::npos)
        << "waited for \"" << marker << "\" and got:\n"
        << got << (c.closed() ? "\n[closed]" : "") << (c.timed_out() ? "\n[timed out]" : "");
    return got;
  }

  // Sends a line and waits for the marker.
  std::string say(TelnetClient& c, std::string_view line, std::string_view marker) {
    c.send_line(line);
    return expect(c, marker);
  }

  // Types each line and waits for the prompt after it; returns all that
  // came back.
  std::string walk(TelnetClient& c, std::initializer_list<std::string> lines) {
    std::string all;
    for (const std::string& line : lines) {
      c.send_line(line);
      std::string got = c.expect_prompt();
      EXPECT_FALSE(c.timed_out()) << "no prompt after \"" << line << "\":\n" << got;
      all += got;
    }
    return all;
  }

  // In the demo mall, orders two of the first gear item of Trail Outfitters
  // by card, from the host menu to "Thank you!"; after a first order the
  // billing address is remembered.
  // With `place` false it stops at the last question, "Watch the order
  // form", unanswered; a first order gives `billing` as its address block.
  void order_trail_gear(TelnetClient& c, bool first, bool place = true,
                        std::initializer_list<std::string> billing = {
                            "Sue Shopper", "2 Elm St", "Springfield", "IL", "62701"}) {
    say(c, "M", "Your choice: ");
    say(c, "L", "department number");
    say(c, "4", "shop number");
    say(c, "1", "department number");
    say(c, "2", "Your choice: ");
    say(c, "B", "item number");
    say(c, "1", "(");
    say(c, "Y", "How many");
    say(c, "2", "(");
    say(c, "Y", "Added to your cart.");
    say(c, "X", "): ");
    say(c, "X", "YOUR CART");
    if (first) {
      say(c, "T", "Billing name: ");
      walk(c, billing);
      say(c, "", "Is this correct (");
    } else {
      say(c, "T", "Is this correct (");
    }
    say(c, "Y", "Ship to this address (");
    say(c, "Y", "Payment option number");
    say(c, "1", "VISA number: ");
    say(c, "4111 1111 1111 1111", "Expiry date");
    say(c, "12/39", "Name on the card");
    say(c, "", "Is that right (");
    say(c, "Y", "Shipping option number");
    say(c, "1", "place the order (");
    say(c, "Y", "Watch the order form");
    if (place) say(c, "N", "Thank you!");
  }

  std::string audit_log() {
    std::ifstream in(data_ / "audit.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path root_, data_;
  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<InProcessServer> here_;
  std::vector<std::unique_ptr<TelnetClient>> clients_;
};

}  // namespace quindora::testing
