// The demo mall: three shops with their departments and items, put in
// order by the mall manager, as lines a host types into the module.
#pragma once

#include "host/demo_script.h"

namespace quindora::frame {

// The demo mall for the module started on `context`: its payment options
// follow the card types the options name.
host::DemoScript demo_script(void* context);

}  // namespace quindora::frame
