// The scratch values nodes keep while one recovery rebuilds them.
#include "persistence/RecoveredData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "execution/RecoveredObjects.h"

namespace com::veloq::zavuvivivu::persistence {
namespace {

// The pointer serves only as a key and is never read through in these tests, so small made-up
// addresses tell nodes apart without building any.
const esq::Node* nodeAt(std::uintptr_t address) { return reinterpret_cast<const esq::Node*>(address); }

TEST(RecoveredDataTest, EachNodeHasOneValueMadeEmptyOnFirstRequest) {
  RecoveredObjects recovery;
  RecoveredData& data = recovery.data();
  EXPECT_EQ(&data, &recovery.data()) << "one store per recovery";
  // Asked before the first get, because that get itself stores an empty vector under 0x10.
  EXPECT_FALSE(data.contains(nodeAt(0x10)));
  EXPECT_TRUE(data.get<std::vector<int>>(nodeAt(0x10)).empty());
  data.get<std::vector<int>>(nodeAt(0x10)).push_back(3);
  data.get<std::vector<int>>(nodeAt(0x20)).push_back(4);
  // The 3 pushed through an earlier get is still there, so get hands out the stored value itself
  // and not a copy.
  EXPECT_EQ((std::vector<int>{3}), data.get<std::vector<int>>(nodeAt(0x10)));
  EXPECT_EQ((std::vector<int>{4}), data.get<std::vector<int>>(nodeAt(0x20)));
  data.erase(nodeAt(0x10));
  EXPECT_FALSE(data.contains(nodeAt(0x10)));
  EXPECT_TRUE(data.contains(nodeAt(0x20)));
}

TEST(RecoveredDataTest, AskingForAnotherTypeThanTheStoredOneThrows) {
  RecoveredData data;
  data.get<std::string>(nodeAt(0x30)) = "kept";
  // A mismatched request must not replace the value with an empty vector: the string is read again
  // below.
  EXPECT_THROW(data.get<std::vector<int>>(nodeAt(0x30)), boost::bad_any_cast);
  EXPECT_EQ("kept", data.get<std::string>(nodeAt(0x30)));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu::persistence
