// The metrics listener of a served demo mall: after an order its counters
// say so, Prometheus's own checker accepts the text, and the health check
// answers.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

// GET `path` from 127.0.0.1:port; the whole response, head and body.
std::string http_get(int port, const std::string& path) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
    std::string request =
        "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buf[4096];
      for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return out;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of a sample line `name value` in the text.
double sample(const std::string& text, const std::string& name) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex("\n" + name + " ([0-9.e+-]+)\n"))) return -1;
  return std::stod(m[1]);
}

TEST_F(E2E, MetricsCountAnOrderAndPassPrometheusChecks) {
  ASSERT_EQ(cli({"demo"}).exit_code, 0);
  std::string settings = read_file(data_ / "quindora.toml");
  size_t at = settings.find("enabled = false", settings.find("[metrics]"));
  ASSERT_NE(at, std::string::npos) << "the sample's metrics section";
  settings.replace(at, 15, "enabled = true");
  settings.replace(settings.find("port = 9464"), 11, "port = 0");
  std::ofstream(data_ / "quindora.toml") << settings;
  ASSERT_EQ(cli({"user", "passwd", "shopper", "--password-stdin"}, "shopper-pass\n").exit_code, 0);
  start_server();
  int port = server_->port_of("metrics");
  ASSERT_GT(port, 0) << "a listening line for the metrics";
  order_trail_gear(login("shopper", "shopper-pass"), true);

  std::string response = http_get(port, "/metrics");
  ASSERT_EQ(response.rfind("HTTP/1.1 200", 0), 0u) << response;
  std::string body = response.substr(response.find("\r\n\r\n") + 4);
  EXPECT_GE(sample(body, "quindora_order_forms_total"), 1) << body;
  EXPECT_GE(sample(body, "quindora_logins_total"), 1) << body;
  EXPECT_GE(sample(body, "quindora_calls_total"), 10) << body;
  EXPECT_GE(sample(body, "quindora_lines_total"), 10) << body;
  EXPECT_EQ(sample(body, "quindora_users_on_line"), 1) << body;
  EXPECT_EQ(sample(body, "quindora_calls_failed_total"), 0) << body;
  EXPECT_EQ(body.find("4111"), std::string::npos) << "nothing a user typed";
  if (std::filesystem::exists("/usr/bin/promtool")) {
    RunResult check = run_program({"/usr/bin/promtool", "check", "metrics"}, body);
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
  } else {
    std::cout << "promtool is not installed: its check is skipped\n";
  }

  std::string health = http_get(port, "/healthz");
  EXPECT_EQ(health.rfind("HTTP/1.1 200", 0), 0u) << health;
  EXPECT_NE(health.find("\r\n\r\nok\n"), std::string::npos) << health;
  EXPECT_EQ(http_get(port, "/other").rfind("HTTP/1.1 404", 0), 0u);
}

}  // namespace
}  // namespace quindora::testing
