// A demo mall as its module makes it: the accounts it needs and what one of
// them types to fill the mall, so that a host can build a mall worth
// browsing without knowing what a line means.
#pragma once

#include <string>
#include <vector>

namespace quindora::host {

struct DemoAccount {
  std::string id, full_name, company, address, city, phone;
  char sex = 0;          // 'M', 'F' or 0 for none said
  std::string role;      // what the account is there for, to tell the sysop
  bool manager = false;  // holds the mall manager's access key
};

struct DemoScript {
  std::vector<DemoAccount> accounts;
  // The account that types the lines inside the module, in one visit.
  std::string typist;
  std::vector<std::string> lines;
  // Numbers of the messages that mean a line was refused: one in the answer
  // to a line means the script and the dialogue disagree.
  std::vector<int> refusals;
};

}  // namespace quindora::host
