// quindora: the mall host's command line. The one place that joins the host
// and the mall module: the host gets the module's entry and nothing else.
#include "cli/command_line.h"
#include "frame/module.h"
#include "runtime/process_guard.h"

int main(int argc, char** argv) {
  quindora::server::guard_process();
  return quindora::server::run_command_line(argc, argv, quindora::frame::module_entry());
}
