// quindora: the mall host's command line.
#include "server/command_line.h"

int main(int argc, char** argv) {
  return quindora::server::run_command_line(argc, argv);
}
