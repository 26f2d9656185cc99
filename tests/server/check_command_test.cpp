// `quindora check` before a restart: a sound folder passes, and broken
// settings, a message file that fails its check, or a damaged database
// each fail it with a line that names what.
#include <fstream>
#include <functional>
#include <iterator>

#include "server/e2e_fixture.h"
#include "support/pg_cluster.h"

namespace quindora::testing {
namespace {

TEST_F(E2E, CheckPassesASoundFolderAndNamesWhatIsBroken) {
  ASSERT_EQ(cli({"demo"}).exit_code, 0);
  RunResult sound = cli({"check"});
  EXPECT_EQ(sound.exit_code, 0) << sound.out << sound.err;
  for (const char* line : {"settings: ok\n", ": ok\n", " answers"})
    EXPECT_NE(sound.out.find(line), std::string::npos) << line << "\n" << sound.out;

  std::string settings;
  {
    std::ifstream in(data_ / "quindora.toml");
    settings.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* what;
    std::function<void()> break_it;
    const char* says;
  };
  const Case cases[] = {
      {"settings", [&] { std::ofstream(data_ / "quindora.toml") << "[server\n"; },
       "quindora.toml:1:"},
      {"message file",
       [&] {
         std::ofstream(data_ / "bad.mcv") << "this is no message file\n";
         write_config("[mall]\nmessage_file = \"bad.mcv\"\n");
       },
       "refused"},
  };
  for (const Case& c : cases) {
    c.break_it();
    RunResult r = cli({"check"});
    EXPECT_EQ(r.exit_code, 1) << c.what;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.what << "\n" << r.out << r.err;
    std::ofstream(data_ / "quindora.toml") << settings;
  }
  if (!tests_on_postgresql()) {
    std::ofstream(data_ / "quindora.db", std::ios::trunc) << "not a database";
    RunResult damaged = cli({"check"});
    EXPECT_EQ(damaged.exit_code, 1);
    EXPECT_NE(damaged.err.find("quindora.db"), std::string::npos) << damaged.err;
  }
}

}  // namespace
}  // namespace quindora::testing
