/*
 * Pins down how settings text becomes a Config, how a Config becomes numbered module options, and
 * how the settings file, the guide and other named files are found or created on disk. The Config
 * tests hand text straight to parse_config, with a short label in place of a file name for its
 * errors. The ConfigFiles tests go through load_config and resolve_setting_path, in a temporary
 * folder that the fixture clears before and after each test.
 */
#include "server/config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace quindora::server {
namespace {

TEST(Config, SampleGivesTheDocumentedSettingsAndOptions) {
  Config c;
  std::string error;
  ASSERT_TRUE(parse_config(sample_config(), "sample", &c, &error)) << error;
  EXPECT_EQ(c.bind, "127.0.0.1");
  EXPECT_EQ(c.port, 2323);
  EXPECT_FALSE(c.start_in_mall);
  // Card numbers stay off cleartext telnet; the web page is on, plain.
  EXPECT_FALSE(c.cards_over_telnet);
  // Strangers logging in are capped apart from the users' channels.
  EXPECT_EQ(c.channels, 64);
  // The three figures follow the order of the "start:rate:full" setting, so together they read
  // 200:30:400.
  EXPECT_EQ(c.startups.start, 200);
  EXPECT_EQ(c.startups.rate, 30);
  EXPECT_EQ(c.startups.full, 400);
  EXPECT_DOUBLE_EQ(c.login_minutes, 1);
  EXPECT_TRUE(c.web);
  EXPECT_EQ(c.web_port, 8080);
  EXPECT_EQ(c.web_certificate, "");
  EXPECT_FALSE(c.web_allow_plain_http);
  EXPECT_TRUE(c.web_hosts.empty()) << "the defaults of the listener";
  ASSERT_EQ(c.card_types.size(), 4u);
  // Indexing this map with a number it lacks would insert an empty string, so a missing option
  // shows up as a failed comparison. Option 21 is therefore checked with count, which inserts
  // nothing.
  std::map<int, std::string> o = module_options(c);
  EXPECT_EQ(o[1], "0");
  EXPECT_EQ(o[2], "MALLMGR");
  EXPECT_EQ(o[4], "NO");
  // Card types fill options 5.. in order, four options each, no gaps.
  EXPECT_EQ(o[5], "VISA");
  // After the name come the shortest length, the longest length and the prefix. Card type k,
  // counted from 0, starts at option 5 + 4k: VISA takes 5 to 8, and the fourth type takes 17 to 20
  // with its prefix last, which leaves 21 unset.
  EXPECT_EQ(o[6], "13");
  EXPECT_EQ(o[7], "16");
  EXPECT_EQ(o[8], "4");
  EXPECT_EQ(o[17], "DISCOVER");
  EXPECT_EQ(o[20], "6011");
  EXPECT_EQ(o.count(21), 0u);
  // The database keeps a host waiting a few seconds at most.
  EXPECT_EQ(c.wait_limits.lock, 2);
  EXPECT_EQ(c.wait_limits.idle_transaction, 5);
}

// Settings the text leaves out keep their values, so the port stays 2323 although only [host] and
// [mall] are given. An empty card_types list is a valid value and leaves no card types.
TEST(Config, PartialFileKeepsDefaults) {
  Config c;
  std::string error;
  ASSERT_TRUE(
      parse_config("[host]\nstart_in_mall = true\n[mall]\nask_tax_exemption = true\n"
                   "card_types = []\n",
                   "t", &c, &error))
      << error;
  EXPECT_TRUE(c.start_in_mall);
  EXPECT_EQ(c.port, 2323);
  // A fresh Config, so nothing carries over from the first parse. Minutes may be fractional: 0.05
  // is three seconds.
  Config fractional;
  ASSERT_TRUE(parse_config("[server]\nidle_minutes = 0.05\n", "t", &fractional, &error));
  EXPECT_DOUBLE_EQ(fractional.idle_minutes, 0.05);
  EXPECT_EQ(module_options(c)[4], "YES");
  EXPECT_TRUE(c.card_types.empty());
}

// Each row is matched as a substring, so some rows fix the exact position and wording while others
// only need the setting's name in the error.
TEST(Config, BadSettingsAreOneLineErrorsNamingWhere) {
  struct Case {
    const char* text;
    const char* says;  // part of the error
  };
  // Positions are label:line:column, counted from 1, and point at the value: in "port = 70000" the
  // value starts at column 8. Inside a list they point at the bad element, so the second host is
  // reported at column 24. The startups rows each spoil one thing: a start of 5 above a full of 4,
  // a start of 0, a rate over 100, a full figure over 10000, trailing text, and a number in place
  // of the string.
  const Case cases[] = {
      {"[server]\nprot = 1\n", "t:2:8: server.prot: unknown setting"},
      {"[server]\nport = 70000\n", "t:2:8: server.port: must be a whole number from 0 to 65535"},
      {"[server]\nport = \"23\"\n", "server.port: must be a whole number"},
      {"[server]\nport = 1.5\n", "server.port"},
      {"[server]\nchannels = 0\n", "server.channels"},
      {"[server]\nidle_minutes = -0.5\n", "server.idle_minutes: must be a number from 0"},
      {"[server]\nidle_minutes = nan\n", "server.idle_minutes"},
      {"[server]\nbind = \"\"\n", "server.bind"},
      {"[server]\nlogin_minutes = 61\n", "server.login_minutes: must be a number from 0 to 60"},
      {"[server]\ntelnet = \"no\"\n", "server.telnet: must be true or false"},
      {"[server]\nper_address = 1025\n",
       "server.per_address: must be a whole number from 1 to 1024"},
      {"[server]\nstartups = \"5:30:4\"\n", "server.startups: must be \"start:rate:full\""},
      {"[server]\nstartups = \"0:30:4\"\n", "server.startups"},
      {"[server]\nstartups = \"1:101:4\"\n", "server.startups"},
      {"[server]\nstartups = \"1:30:10001\"\n", "server.startups"},
      {"[server]\nstartups = \"1:30:4x\"\n", "server.startups"},
      {"[server]\nstartups = 10\n", "server.startups"},
      {"[ssh]\nport = 70000\n", "ssh.port: must be a whole number from 0 to 65535"},
      {"[ssh]\nhost_key = \"\"\n", "ssh.host_key"},
      {"[ssh]\nenable = true\n", "ssh.enable: unknown setting"},
      {"[host]\nstart_in_mall = 1\n", "host.start_in_mall: must be true or false"},
      {"[web]\nport = -1\n", "web.port: must be a whole number from 0 to 65535"},
      {"[web]\nfiles = \"\"\n", "web.files"},
      {"[web]\ncert = \"a.pem\"\n", "web.cert: unknown setting"},
      {"[web]\nhosts = \"mall.example\"\n", "web.hosts: must be a list of host names"},
      {"[web]\nhosts = [\"ok.example\", \"mall.example/x\"]\n", "t:2:24: web.hosts"},
      {"[web]\nhosts = [\"\"]\n", "web.hosts"},
      {"[web]\nhosts = [1]\n", "web.hosts"},
      {"[web]\nallow_plain_http = 1\n", "web.allow_plain_http: must be true or false"},
      {"[server]\ncards_over_telnet = \"yes\"\n", "server.cards_over_telnet: must be true"},
      {"[host]\nscreen_length = 15\n", "host.screen_length"},
      {"server = 1\n", "server: must be a table"},
      {"[shop]\n", "shop: unknown setting"},
      {"[server\n", "t:1:"},  // broken TOML
      {"[mall]\ncard_types = [{name=\"A\",lengths=[1,1],prefix=1},{name=\"A\",lengths=[1,1],"
       "prefix=1},{name=\"A\",lengths=[1,1],prefix=1},{name=\"A\",lengths=[1,1],prefix=1},"
       "{name=\"A\",lengths=[1,1],prefix=1},{name=\"A\",lengths=[1,1],prefix=1},"
       "{name=\"A\",lengths=[1,1],prefix=1}]\n",
       "at most six"},
      {"[mall]\ncard_types = [{name=\"A\",lengths=[16],prefix=4}]\n", "lengths"},
      {"[mall]\ncard_types = [{name=\"A\",lengths=[16,20],prefix=4}]\n", "0 to 19"},
      {"[mall]\ncard_types = [{name=\"\",lengths=[16,16],prefix=4}]\n", "name"},
      {"[mall]\ncard_types = [{lengths=[16,16],prefix=4}]\n", "name: is missing"},
      {"[mall]\ncard_types = [{name=\"A\",lengths=[16,16],prefix=40000}]\n", "prefix"},
      {"[mall]\ncard_types = [{name=\"A\",lengths=[16,16],pfx=4}]\n", "pfx: unknown"},
      {"[mall]\ncard_types = [\"VISA\"]\n", "each card type"},
      {"[store]\nlock_timeout_seconds = -1\n", "store.lock_timeout_seconds: must be a whole"},
      {"[store]\nnetwork_timeout_seconds = 3601\n", "store.network_timeout_seconds"},
      {"[store]\nlock_timeout = 2\n", "store.lock_timeout: unknown setting"},
  };
  for (const auto& c : cases) {
    Config config;
    // 1234 is neither the default port nor a port in the table, so a failed parse that reset the
    // port or stored a row's value would be noticed.
    config.port = 1234;
    // A new string for each row, so an earlier row's message cannot satisfy a later one.
    std::string error;
    EXPECT_FALSE(parse_config(c.text, "t", &config, &error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text << " gave: " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(config.port, 1234) << "a failed read changed the settings";
  }
}

struct ConfigFiles : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("quindora-config-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left. The folder is not created here, so tests that
    // write into it directly must make it first.
    std::filesystem::remove_all(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(ConfigFiles, FirstStartWritesTheSampleIntoTheDataFolder) {
  Config c;
  std::string error;
  // The empty path selects the settings file in the data folder. Neither exists yet, so this one
  // call has to create both and also return the sample's settings.
  ASSERT_TRUE(load_config(dir / "data", {}, &c, &error)) << error;
  std::ifstream in(dir / "data" / "quindora.toml");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), sample_config());
  EXPECT_EQ(c.card_types.size(), 4u);
}

TEST_F(ConfigFiles, TheGuideReachesTheDataFolderButNeverReplacesTheOperatorsOwn) {
  Config c;
  std::string error;
  ASSERT_TRUE(load_config(dir / "data", {}, &c, &error)) << error;
  // Opens the file anew on each call, so it sees what is on disk at that moment, and in binary
  // mode so the bytes compare exactly.
  auto read = [&] {
    std::ifstream in(dir / "data" / "kovord.ins", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  };
  EXPECT_EQ(read(), shipped_instructions());
  EXPECT_NE(read().find("GUIDE TO THE MALL"), std::string::npos);

  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // next load looks for a guide.
  std::ofstream(dir / "data" / "kovord.ins", std::ios::binary) << "Our own guide.\n";
  ASSERT_TRUE(load_config(dir / "data", {}, &c, &error)) << error;
  EXPECT_EQ(read(), "Our own guide.\n");
}

TEST_F(ConfigFiles, ExplicitFileMustExistAndParse) {
  Config c;
  std::string error;
  EXPECT_FALSE(load_config(dir, dir / "none.toml", &c, &error));
  EXPECT_NE(error.find("none.toml"), std::string::npos);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "bad.toml") << "[server]\nport = -1\n";
  EXPECT_FALSE(load_config(dir, dir / "bad.toml", &c, &error));
  EXPECT_NE(error.find("bad.toml:2:"), std::string::npos) << error;
  // Emptied so that the previous message cannot pass for this one.
  error.clear();
  // On Linux a folder can be opened for reading and fail only when it is read, so this differs
  // from the missing file above.
  EXPECT_FALSE(load_config(dir, dir, &c, &error)) << "a folder is no settings file";
  EXPECT_NE(error.find("cannot read"), std::string::npos) << error;
}

TEST_F(ConfigFiles, RelativeSettingPathsPreferTheDataFolder) {
  std::filesystem::create_directories(dir / "data");
  std::filesystem::path shipped = dir / "share";
  // The shipped folder was never created: the function falls back to a path there without
  // requiring the file to exist.
  EXPECT_EQ(resolve_setting_path("kovord.mcv", dir / "data", shipped), shipped / "kovord.mcv");
  // An empty file is enough, because its presence decides and not its content.
  std::ofstream(dir / "data" / "kovord.mcv") << "";
  EXPECT_EQ(resolve_setting_path("kovord.mcv", dir / "data", shipped), dir / "data" / "kovord.mcv");
  EXPECT_EQ(resolve_setting_path("/etc/x.mcv", dir / "data", shipped), "/etc/x.mcv");
  // With no shipped folder to fall back on, the result is the data folder's path even though k.key
  // does not exist.
  EXPECT_EQ(resolve_setting_path("k.key", dir / "data", {}), dir / "data" / "k.key");
}

}  // namespace
}  // namespace quindora::server
