#include <gtest/gtest.h>

#include "java/ZIvo.h"
#include "javalink/JAPI.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {
namespace {

// Without a virtual machine the injection fails before anything of Java is touched.
TEST(ZIvoInjectTest, InjectionWithoutJavaSupportIsRefused) {
  ASSERT_FALSE(java::details::JAPI::enabled.load());
  CodeSource::Ref source(new CodeSource(CodeSource::ZIVO, "ticker.jar", "PK\x03\x04 not read"), "test");
  try {
    ZIvo::injectJava(source);
    FAIL() << "injected without Java";
  } catch (const ZavuvivivuException& e) {
    EXPECT_STREQ("Java application support is not enabled", e.what());
    EXPECT_STREQ("OtherInternalException", e.getType());
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
