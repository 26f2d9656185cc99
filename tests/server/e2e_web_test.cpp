// The web listener's guards, with raw HTTP over a socket to the real
// server: only the page's own names are served, a WebSocket opens only
// for an Origin among them, plain http beyond loopback is refused at start
// unless the sysop asks for it, and the TLS it offers passes testssl.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>

#include "server/e2e_fixture.h"

namespace quindora::testing {
namespace {

// Sends `request` to 127.0.0.1:port and returns the response's status
// line ("HTTP/1.1 200 OK"), or what came when no whole head did.
std::string status_of(int port, const std::string& request) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return "no socket";
  // Only a guard against a server that never answers.
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(request.size())) {
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
  }
  close(fd);
  size_t end = got.find("\r\n");
  return end == std::string::npos ? got : got.substr(0, end);
}

std::string page(const std::string& host) {
  return "GET / HTTP/1.1\r\n" + (host.empty() ? "" : "Host: " + host + "\r\n") +
         "Connection: close\r\n\r\n";
}

std::string socket_request(const std::string& host, const std::string& origin) {
  return "GET /terminal?term=xterm HTTP/1.1\r\nHost: " + host +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
         (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n";
}

constexpr const char* kOk = "HTTP/1.1 200 OK";
constexpr const char* kOpened = "HTTP/1.1 101 Switching Protocols";
constexpr const char* kMisdirected = "HTTP/1.1 421 Misdirected Request";
constexpr const char* kForbidden = "HTTP/1.1 403 Forbidden";

struct Case {
  std::string request;
  const char* status;
};

void expect_statuses(int port, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(status_of(port, c.request), c.status) << c.request;
  }
}

TEST_F(E2E, WebPageAnswersOnlyToItsNamesAndItsOrigins) {
  start_server();
  int web = server_->port_of("web");
  ASSERT_GT(web, 0);
  std::string at = ":" + std::to_string(web);
  std::string other_port = ":" + std::to_string(web == 1 ? 2 : web - 1);
  expect_statuses(
      web, {
               {page("127.0.0.1" + at), kOk},
               {page("LocalHost" + at), kOk},
               {page("evil.example" + at), kMisdirected},
               {page("evil.example"), kMisdirected},
               {page("127.0.0.1"), kMisdirected},  // port 80, not the page's
               {page("127.0.0.1" + other_port), kMisdirected},
               {page("127.0.0.1" + at + "x"), kMisdirected},
               {"GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 421 Misdirected Request"},
               {socket_request("127.0.0.1" + at, "http://127.0.0.1" + at), kOpened},
               {socket_request("localhost" + at, "http://127.0.0.1" + at), kOpened},
               // DNS rebinding: a foreign site's page, its name now resolving
               // here, asks with its own name as both.
               {socket_request("evil.example" + at, "http://evil.example" + at), kMisdirected},
               {socket_request("evil.example", "http://evil.example"), kMisdirected},
               {socket_request("127.0.0.1" + at, "http://evil.example" + at), kForbidden},
               {socket_request("127.0.0.1" + at, "https://127.0.0.1" + at), kForbidden},
               {socket_request("127.0.0.1" + at, "http://127.0.0.1" + other_port), kForbidden},
               {socket_request("127.0.0.1" + at, "http://127.0.0.1" + at + "/"), kForbidden},
               {socket_request("127.0.0.1" + at, "null"), kForbidden},
               {socket_request("127.0.0.1" + at, ""), kForbidden},
           });
}

TEST_F(E2E, WebHostsSettingNamesThePageInsteadOfTheDefaults) {
  write_config(
      "[web]\nhosts = [\"Mall.Example\", \"shop.example:8443\", \"[::1]\", \"127.0.0.2\"]\n");
  start_server();
  int web = server_->port_of("web");
  ASSERT_GT(web, 0);
  std::string at = ":" + std::to_string(web);
  expect_statuses(web,
                  {
                      {page("mall.example" + at), kOk},
                      {page("shop.example:8443"), kOk},  // behind a proxy on 8443
                      {page("shop.example" + at), kMisdirected},
                      {page("[::1]" + at), kOk},
                      {page("127.0.0.2" + at), kOk},
                      {page("127.0.0.1" + at), kMisdirected},
                      {page("localhost" + at), kMisdirected},
                      {socket_request("mall.example" + at, "http://shop.example:8443"), kOpened},
                      {socket_request("mall.example" + at, "http://localhost" + at), kForbidden},
                  });
}

TEST_F(E2E, WebHostsThatAreNoHostNamesStopTheStart) {
  write_config("[web]\nhosts = [\"mall.example:99999\"]\n");
  use_store();
  RunResult r = run_program({QUINDORA_BINARY, "serve", "--data", data_.string(), "--port", "0",
                             "--ssh-port", "0", "--web-port", "0"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE(r.err.find("\"mall.example:99999\" in [web] hosts is not a host name"),
            std::string::npos)
      << r.err;
}

// Beyond loopback without a certificate the page would carry passwords in
// the clear: the start is refused with one line saying what to do, unless
// the sysop allows it, and then the listening line says so.
TEST_F(E2E, PlainWebPageBeyondLoopbackIsRefusedUnlessAllowed) {
  use_store();
  RunResult refused = run_program({QUINDORA_BINARY, "serve", "--data", data_.string(), "--port",
                                   "0", "--ssh-port", "0", "--web-port", "0", "--bind", "0.0.0.0"});
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("cannot serve the web page on 0.0.0.0 without TLS: set [web] "
                             "certificate and key"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;

  std::string settings;
  {
    std::ifstream in(data_ / "quindora.toml");
    std::stringstream text;
    text << in.rdbuf();
    settings = text.str();
  }
  size_t at = settings.find("allow_plain_http = false");
  ASSERT_NE(at, std::string::npos);
  settings.replace(at, 24, "allow_plain_http = true");
  std::ofstream(data_ / "quindora.toml") << settings;
  start_server({"--bind", "0.0.0.0"});
  EXPECT_EQ(server_->port_of("web"), 0) << "the web line names its kind otherwise";
  int web = server_->port_of("web, plain http");
  ASSERT_GT(web, 0) << server_->later_output();
  EXPECT_NE(server_->later_output().find("listening on 0.0.0.0:"), std::string::npos)
      << server_->later_output();
  EXPECT_EQ(status_of(web, page("127.0.0.1:" + std::to_string(web))), kOk);
}

// The auditor's verdict on the page over TLS: protocols, cipher
// categories, forward secrecy, the server's cipher order, the headers and
// the known attacks, all on loopback. The certificate checks are left out:
// a self-signed test certificate fails them by design. An RSA key, so that
// static-RSA key exchange would show if it were offered.
TEST_F(E2E, TlsPagePassesTestssl) {
  std::string testssl;
  for (const char* dir : {"/usr/bin/", "/usr/local/bin/"}) {
    for (const char* name : {"testssl", "testssl.sh"}) {
      std::string file = std::string(dir) + name;
      if (testssl.empty() && access(file.c_str(), X_OK) == 0) testssl = file;
    }
  }
  if (testssl.empty()) GTEST_SKIP() << "testssl is not installed (scripts/install-deps.sh)";
  std::filesystem::create_directories(data_);
  RunResult made =
      run_program({"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                   (data_ / "web.key").string(), "-out", (data_ / "web.crt").string(), "-days", "2",
                   "-subj", "/CN=localhost"});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  // testssl names the host without a port, which a browser would mean as
  // 443: listed as the form behind a proxy, so the headers are a page's.
  write_config(
      "[web]\ncertificate = \"web.crt\"\nkey = \"web.key\"\n"
      "hosts = [\"127.0.0.1\", \"127.0.0.1:443\"]\n");
  start_server();
  int web = server_->port_of("web");
  ASSERT_GT(web, 0);
  std::filesystem::path csv = root_ / "testssl.csv";
  RunResult audit = run_program(
      {testssl, "--quiet", "--color", "0", "--warnings", "off", "--nodns", "none", "-p", "-s", "-f",
       "-P", "-h", "-U", "--csvfile", csv.string(), "127.0.0.1:" + std::to_string(web)},
      {}, Ms(240000));
  ASSERT_NE(audit.exit_code, -1) << "testssl did not finish";
  std::istringstream text(audit.out);
  for (std::string line; std::getline(text, line);) {
    EXPECT_EQ(line.find("NOT ok"), std::string::npos) << line;
    EXPECT_EQ(line.find("VULNERABLE"), std::string::npos) << line;
  }
  // Each finding: "id","host","port","severity","finding","cve","cwe".
  std::ifstream in(csv);
  std::map<std::string, std::string> found;
  int findings = 0;
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    for (size_t at = 1; at < line.size();) {
      size_t end = line.find("\",\"", at);
      if (end == std::string::npos) end = line.size() - 1;
      fields.push_back(line.substr(at, end - at));
      at = end + 3;
    }
    if (fields.size() < 5 || fields[0] == "id") continue;
    ++findings;
    found[fields[0]] = fields[4];
    EXPECT_TRUE(fields[3] == "OK" || fields[3] == "INFO") << line;
  }
  EXPECT_GT(findings, 40) << audit.out;
  for (const char* old : {"SSLv2", "SSLv3", "TLS1", "TLS1_1"}) EXPECT_EQ(found[old], "not offered");
  EXPECT_EQ(found["cipherlist_AVERAGE"], "not offered") << "CBC suites";
  EXPECT_EQ(found["cipher_order"], "server");
  EXPECT_EQ(found["HSTS_time"].rfind("365 days", 0), 0u) << found["HSTS_time"];
  EXPECT_EQ(found["HTTP_status_code"].find("200"), 0u) << found["HTTP_status_code"];
  EXPECT_EQ(found["ROBOT"].find("not vulnerable, no RSA key transport"), 0u) << found["ROBOT"];
  EXPECT_EQ(found["TLS1_3"].rfind("offered", 0), 0u) << found["TLS1_3"];
}

}  // namespace
}  // namespace quindora::testing
