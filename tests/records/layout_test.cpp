#include <gtest/gtest.h>

#include "records/files.h"
#include "records/session.h"

namespace quindora::records {
namespace {

TEST(RecordFiles, DefinitionsMatchRecordLengths) {
  const int lengths[kFileCount] = {672, 2018, 338, 38, 37, 1951, 158, 68};
  const char* names[kFileCount] = {"kovmch.dat", "kovivc.dat", "kovcst.dat", "kovdep.dat",
                                   "kovdxf.dat", "kovoms.dat", "kovodr.dat", "kovdpt.dat"};
  for (int i = 0; i < kFileCount; ++i) {
    const auto& d = file_definition(i);
    EXPECT_EQ(d.name, names[i]);
    EXPECT_EQ(d.record_length, static_cast<uint32_t>(lengths[i])) << d.name;
    for (const auto& k : d.keys)
      for (const auto& s : k.segments) EXPECT_LE(s.offset + s.length, lengths[i]) << d.name;
  }
}

}  // namespace
}  // namespace quindora::records
