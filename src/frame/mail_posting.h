// Posting an e-mail to a shop owner, with a notice when the owner is on line.
#pragma once

#include <initializer_list>

#include "host/message_args.h"

namespace quindora::frame {

// Files the mail whose body (and attachment name and flags) the caller put
// into the header in the session's message text area. The notice message
// goes to the recipient when on line, unless the recipient is the sender.
void post_mail(const char* recipient, const char* sender, const char* topic, int notice,
               std::initializer_list<host::Arg> notice_args = {});

}  // namespace quindora::frame
