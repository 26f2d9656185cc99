// The module's state for one host. Each host that runs the module gets its
// own Context from the entry; nothing of one host's dialogue lives where
// another host could reach it.
//
// The host calls one slot at a time on one thread, so the frame keeps a
// pointer to the context of the call being served; the slot trampolines set
// it for the length of the call and put the previous one back after.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "frame/frame.h"
#include "host/channel_services.h"
#include "host/record_files.h"
#include "records/files.h"
#include "records/item.h"
#include "records/mall_department.h"
#include "records/shop_department.h"

namespace quindora::frame {

struct Context {
  Context(host::ChannelServices* s, host::RecordFiles* f) : services(s), files(f) {
    std::fill(std::begin(handles), std::end(handles), host::kNoFile);
  }

  host::ChannelServices* services;
  host::RecordFiles* files;
  host::ModuleRecord record;
  uint16_t module_number = 0;
  int messages = 0;
  Options options;
  host::FileHandle handles[records::kFileCount];  // kNoFile until start-up opens them
  // Values of one call; no channel's values survive in them.
  State state = State::kEntry;
  char command = 0;
  char user_id[host::kUserIdSize + 1] = {};
  char user_full_name[31] = {};
  records::ShopDepartment department_buffer{};
  records::Item item_buffer{};
  records::DepartmentLink link_buffer{};
};

// The context of the call being served. Outside any call it is the context
// made last, so that start-up and direct callers (tests) reach their host.
Context& context();

// Makes `c` the current context until the scope ends.
class ContextScope {
 public:
  explicit ContextScope(void* c);
  ~ContextScope();
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  Context* previous_;
};

}  // namespace quindora::frame
