// The module's one exported entry: what a host calls to run the mall.
#pragma once

#include "host/module_entry.h"

namespace quindora::frame {

// The mall module's entry: its context maker, start-up routine, release and
// message catalogue.
const host::ModuleEntry& module_entry();

}  // namespace quindora::frame
