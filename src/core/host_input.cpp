// The typed line: where it goes, the calls that take it to the module, the
// module's reading of it and the line editor it may be given to.
#include <algorithm>
#include <cstring>

#include "core/channels.h"
#include "core/host_core.h"
#include "core/notices.h"
#include "core/text_util.h"
#include "host/utf8.h"

namespace quindora::core {

void HostCore::line(int ch, std::string_view text) {
  Channel* c = channels_->valid(ch);
  if (c == nullptr || c->terminal == nullptr || shut_down_) return;
  std::string typed(text.substr(0, static_cast<size_t>(std::max(c->input_limit, 0))));
  // The host keeps no type-ahead: a line typed while output is still being
  // written answers (or interrupts) like any other.
  c->record.flags &= static_cast<uint16_t>(~(host::kChanTypeAhead | host::kChanInterrupt));

  bool paging = texts_->paging(ch);
  if (c->editor) {
    editor_line(ch, typed);
  } else if (paging && trim(typed).empty()) {
    texts_->next_page(ch);
  } else if (c->in_module) {
    call_input(ch, typed);
  } else if (paging) {
    texts_->stop(ch, true);
  } else if (shell_ != nullptr) {
    shell_->line(ch, typed);
  }
  notices_->deliver_held(ch);
}

// ---- calls into the module -------------------------------------------------

void HostCore::host_call(int ch, int status, const std::function<void()>& body) {
  calls_->run(ch, status, body);
}

void HostCore::call_input(int ch, std::string_view text) {
  host_call(ch, 0, [&] {
    input_.reset(text);
    int stay = module_.input != nullptr ? module_.input(module_.context) : 0;
    if (stay == 0) calls_->leave_module(false);
  });
}

void HostCore::call_status(int ch, int code) {
  host_call(ch, code, [&] {
    input_.reset("");
    if (module_.status != nullptr) module_.status(module_.context);
  });
}

// ---- the editor ------------------------------------------------------------

void HostCore::start_editor(int text_size, char* text, int topic_size, char* topic,
                            host::EditorDone done, int mode) {
  int ch = calls_->current();
  Channel* c = channels_->valid(ch);
  if (c == nullptr || text == nullptr || text_size <= 0 || done == nullptr) return;
  Channel::Editor e;
  e.done = done;
  e.text = text;
  e.text_size = text_size;
  e.topic = topic_size > 0 ? topic : nullptr;
  e.topic_size = e.topic != nullptr ? topic_size : 0;
  e.limit_before = c->input_limit;
  std::string initial(text, strnlen(text, static_cast<size_t>(text_size - 1)));
  e.editor =
      std::make_unique<editor::LineEditor>(text_size, std::move(initial), e.topic_size, mode);
  // The last column is left free: a line that fills it moves some terminals' cursor on.
  e.editor->set_width(c->columns - 1);
  append_output(e.editor->start());
  int limit = e.editor->input_limit();
  c->editor = std::move(e);
  set_input_limit(ch, limit);
  // The channel belongs to the editor until the completion runs.
  c->record.module = 0;
}

void HostCore::editor_line(int ch, std::string_view text) {
  Channel* c = channels_->valid(ch);
  if (c == nullptr || !c->editor) return;
  Channel::Editor& e = *c->editor;
  calls_->deliver(ch, e.editor->feed(text));
  if (!e.editor->finished()) {
    set_input_limit(ch, e.editor->input_limit());
    return;
  }
  Channel::Editor done = std::move(e);
  c->editor.reset();
  set_input_limit(ch, done.limit_before);
  bool saved = done.editor->saved();
  host_call(ch, 0, [&] {
    input_.reset("");
    if (saved) {
      const std::string& body = done.editor->text();
      size_t n = host::utf8::fit(body, static_cast<size_t>(done.text_size - 1));
      std::memcpy(done.text, body.data(), n);
      done.text[n] = '\0';
      if (done.topic != nullptr) {
        const std::string& topic = done.editor->topic();
        size_t t = host::utf8::fit(topic, static_cast<size_t>(done.topic_size - 1));
        std::memcpy(done.topic, topic.data(), t);
        done.topic[t] = '\0';
      }
    }
    done.done(module_.context, saved ? 0 : host::kEditorAbandoned);
  });
}

bool HostCore::in_editor_with(int ch, host::EditorDone done) {
  const Channel* c = channels_->valid(ch);
  // Another host runs the same module: its channel's text entry is one the
  // module started, with the module's own completion.
  if (c == nullptr) {
    const SharedSession* s = channels_->elsewhere(ch);
    return s != nullptr && s->in_editor;
  }
  return c->editor && c->editor->done == done;
}

// ---- ChannelServices: input ------------------------------------------------

void HostCore::begin_command() {
  input_.skip_blanks();
}

bool HostCore::end_of_commands() {
  return input_.at_end();
}

char HostCore::next_char() {
  return input_.next_char();
}

char HostCore::peek_char() {
  return input_.peek_char();
}

int HostCore::next_number() {
  // The bounds are those of a 16-bit integer, -32768 to 32767, although the return type is wider.
  return static_cast<int>(input_.next_integer(INT16_MIN, INT16_MAX));
}

int32_t HostCore::next_long() {
  return static_cast<int32_t>(input_.next_integer(INT32_MIN, INT32_MAX));
}

char HostCore::next_yes_no() {
  const char* word = input_.next_word();
  // Only the first letter counts, so "yes" and "Yep" both give 'Y'; other letters are returned
  // too, for the caller to judge.
  return InputLine::upper(word[0]);
}

const char* HostCore::next_word_text() {
  return input_.next_word();
}

const char* HostCore::rest_of_input() {
  return input_.rest();
}

const std::string& HostCore::input_line() const {
  return input_.line();
}

int HostCore::word_count() const {
  return input_.word_count();
}

void HostCore::replace_input(std::string_view line) {
  input_.reset(line);
}

int HostCore::input_cursor() const {
  return input_.cursor();
}

void HostCore::set_input_cursor(int cursor) {
  input_.set_cursor(cursor);
}

// ---- ChannelServices: channel control --------------------------------------

void HostCore::set_input_limit(int ch, int characters) {
  channels_->set_input_limit(ch, characters);
}

}  // namespace quindora::core
