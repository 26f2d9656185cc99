// Frame pieces not built yet.
#include "frame/frame.h"

namespace quindora::frame {

void state_error() {}

}  // namespace quindora::frame
