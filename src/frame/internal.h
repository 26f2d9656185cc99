// Frame routines only the frame itself calls.
#pragma once

namespace quindora::frame {

// Handle of the module's message file, made current on every host call.
int messages_handle();

}  // namespace quindora::frame
