// The metrics listener: GET /metrics answers the host's counters in
// Prometheus's text format, GET /healthz "ok" (200) while the store takes
// writes and syncs and "store failing" (503) otherwise. Plain HTTP on the
// loop, one short request a connection; meant for the loopback address or
// a network only the monitoring reaches.
#pragma once

#include <memory>
#include <string>

#include "runtime/asio.h"

namespace quindora::server {

class MetricsListener {
 public:
  explicit MetricsListener(asio::io_context& io);
  ~MetricsListener();
  MetricsListener(const MetricsListener&) = delete;
  MetricsListener& operator=(const MetricsListener&) = delete;

  // Binds and listens on bind:port (0 picks a free port); false with
  // *error one line when it cannot.
  bool listen(const std::string& bind, int port, std::string* error);
  asio::ip::tcp::endpoint local_endpoint() const;
  // Stops accepting; requests under way end on their own.
  void stop();

 private:
  void accept();

  asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<bool> stopped_;
};

}  // namespace quindora::server
