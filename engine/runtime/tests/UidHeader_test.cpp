#include "runtime/UidHeader.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace com::veloq::zavuvivivu::persistence {
namespace {

// A uid survives the "+uid" cell of its header layout, up to the largest
// 32-bit one.
TEST(UidHeaderTest, UidRoundTripsThroughItsIntegerCell) {
  const HeaderInfo& layout = *HeaderInfo::infos[CodeSourceUIDHeader::headerType];
  ASSERT_EQ(1u, layout.count);
  EXPECT_STREQ("+uid", layout.names[0]);
  for (uint32_t uid : {1u, 4096u, UINT32_MAX}) {
    TypedValuesImpl<8, 1> row(layout.types);
    CodeSourceUIDHeader(uid).setValues(row);
    EXPECT_EQ(INTEGER, row.kindOf(0));
    EXPECT_EQ(uid, CodeSourceUIDHeader::fromCells(row.cells()).uid);
    EXPECT_EQ(uid, CDPackageUIDHeader::fromCells(row.cells()).uid);
  }
  EXPECT_EQ(CODE_SOURCE_UID_HEADER, CodeSourceUIDHeader::headerType);
  EXPECT_EQ(CD_PACKAGE_UID_HEADER, CDPackageUIDHeader::headerType);
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
