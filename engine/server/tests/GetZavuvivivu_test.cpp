// getZavuvivivu is found by its plain name in the running process and
// answers the engine object.
#include "server/GetZavuvivivu.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "core/ZavuvivivuImplementation.h"

namespace com::veloq::zavuvivivu {
namespace {

TEST(GetZavuvivivuTest, TheUnmangledNameFindsTheEngineObject) {
  using Entry = ZavuvivivuImplementation* (*)();
  auto entry = reinterpret_cast<Entry>(::dlsym(RTLD_DEFAULT, "getZavuvivivu"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(), ZavuvivivuImplementation::getImpl());
  EXPECT_EQ(getZavuvivivu(), ZavuvivivuImplementation::getImpl());
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
