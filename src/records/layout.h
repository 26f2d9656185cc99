// Shared rules of the record layouts: packed, little-endian, fixed offsets.
// Fields are read and written by value only; a pointer or reference to a
// packed member may be misaligned, and the build refuses one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "record files hold little-endian integers; this build reads them in place");

#define QUINDORA_FIELD(type, field, off) \
  static_assert(offsetof(type, field) == (off), #type "." #field)
