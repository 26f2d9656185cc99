// A small client of the browser terminal's WebSocket for end-to-end tests:
// it connects as the page does (same origin, /terminal), sends what a user
// types as the page's input messages and reads the screen's bytes. Every
// wait has a deadline, generous, since it only matters when the server
// fails to answer.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace quindora::testing {

class WebClient {
 public:
  using Ms = std::chrono::milliseconds;

  WebClient();
  ~WebClient();
  WebClient(const WebClient&) = delete;
  WebClient& operator=(const WebClient&) = delete;

  // Opens the WebSocket at 127.0.0.1:port; false when it cannot.
  bool connect(int port);
  // Sends the text and Enter, as typed on the page.
  bool send_line(std::string_view text);
  // Reads until `marker` has arrived; returns everything received up to and
  // including it, and keeps the rest. On timeout or close returns what came.
  std::string expect(std::string_view marker, Ms timeout = Ms(20000));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string text_;
};

}  // namespace quindora::testing
