// The pager: text shown a screen at a time, for the module and the shell.
#include <algorithm>

#include "core/host_core_internal.h"
#include "core/text_file.h"

namespace quindora::core {

void HostCore::page_text(int ch, std::string text) {
  Channel* c = valid(ch);
  if (c == nullptr || c->terminal == nullptr) return;
  c->pager = Channel::Pager{split_lines(text), 0, true};
  pager_next_page(ch);
}

// ---- the pager -------------------------------------------------------------

namespace {
int screen_lines(uint8_t byte) {
  return byte == 2 ? 24 : std::clamp<int>(byte, 16, 255);
}
}  // namespace

// Shows the channel's next page: into the call's output when the channel is
// being served, else straight to its terminal.
void HostCore::pager_next_page(int ch) {
  Channel* c = valid(ch);
  if (c == nullptr || !c->pager) return;
  Channel::Pager& p = *c->pager;
  size_t rows = static_cast<size_t>(screen_lines(c->account[accounts::kScreenLengthAt]) - 1);
  std::string page;
  for (size_t n = 0; n < rows && p.next < p.lines.size(); ++n, ++p.next) {
    page += p.lines[p.next];
    page += '\r';
  }
  bool more = p.next < p.lines.size();
  if (more) page += kMorePrompt;
  if (current_ == ch) {
    append_output(page);
  } else {
    deliver(ch, page);
  }
  if (!more) pager_stop(ch, true);
}

void HostCore::pager_stop(int ch, bool schedule_status) {
  Channel* c = valid(ch);
  if (c == nullptr || !c->pager) return;
  bool for_shell = c->pager->for_shell;
  c->pager.reset();
  if (!schedule_status) return;
  if (for_shell) {
    if (shell_ != nullptr) shell_->paging_done(ch);
  } else if (c->in_module) {
    // The module learns of the end at its next cycle status.
    c->due240 = true;
    mark_due(ch);
  }
}

// ---- ChannelServices: text files -------------------------------------------

bool HostCore::show_text_file(const char* name) {
  Channel* c = valid(current_);
  if (c == nullptr || name == nullptr) return false;
  // A folder or a link is nothing to show.
  std::optional<std::string> text = stored_text(name, kMaxPagedBytes);
  if (!text) return false;
  c->pager = Channel::Pager{split_lines(*text), 0, false};
  pager_next_page(current_);
  return true;
}

bool HostCore::text_file_busy() {
  const Channel* c = valid(current_);
  return c != nullptr && c->pager.has_value();
}

void HostCore::stop_text_file() {
  Channel* c = valid(current_);
  if (c != nullptr) c->pager.reset();
}

}  // namespace quindora::core
