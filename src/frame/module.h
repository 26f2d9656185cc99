// The module's one exported entry and its lifecycle handlers.
#pragma once

#include "host/channel_services.h"
#include "host/record_files.h"

namespace quindora::frame {

// Gives the module the host services it calls; the host does this once,
// before it calls the start-up routine.
void bind_host(host::ChannelServices* services, host::RecordFiles* files);

void handle_hangup();
void handle_account_deleted(const char* user_id);
void handle_shutdown();

}  // namespace quindora::frame

// Start-up: registers the module, reads its options, opens its message file
// and record files and declares the session record's size.
extern "C" void _INIT__QUINDORA();
