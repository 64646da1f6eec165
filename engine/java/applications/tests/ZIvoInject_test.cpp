#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "java/applications/ZIvo.h"
#include "javalink/JAPI.h"
#include "javalink/tests/EmbeddedJava.h"
#include "testsupport/ScratchDirectory.h"
#include "testsupport/EngineLifecycle.h"
#include "testsupport/Eventually.h"
#include "testsupport/ScopedEnvironmentVariable.h"
#include "types/NameStore.h"
#include "events/ZavuvivivuEventType.h"
#include "runtime/ZavuvivivuException.h"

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

// The archive is read by the Java half; its plug-ins load through the
// application object, which is the class loader of the archive, its event
// types are compiled under their full names, and the application is made
// and started on the main context; deleting its name takes it away again.
TEST(ZIvoInjectTest, AnArchiveIsInjectedAndItsApplicationStarted) {
  VQ_SKIP_WITHOUT_JAVA();
  const std::string archive = testsupport::readFile(VQ_TEST_TICKER_JAR);
  ASSERT_FALSE(archive.empty()) << VQ_TEST_TICKER_JAR;
  VQ_ENGINE_LIFE({
    testsupport::ScopedEnvironmentVariable home("VELOQ_HOME", std::string(VQ_TEST_BUILD_HOME));
    testsupport::ScopedEnvironmentVariable javaHome("JAVA_HOME", std::string(VQ_TEST_JAVA_HOME));
    testsupport::EngineLifecycle life(logging::LoggingService::DEBUG);
    life.config().setJavaSupport(true);
    life.initialize();
    life.start();
    ASSERT_TRUE(ZIvo::javaApplicationsAvailable());
    std::vector<std::string> warnings;
    const std::string result = testsupport::EngineLifecycle::engine().injectJava(
        reinterpret_cast<const unsigned char*>(archive.data()), static_cast<uint32_t>(archive.size()), warnings,
        "ticker.jar");
    EXPECT_EQ(result, "");
    EXPECT_TRUE(life.log().has("Added java application Ticker"));
    for (const char* loaded : {"Loading plugin calc\n", "Loading plugin bare\n"})
      EXPECT_TRUE(life.log().has(loaded)) << loaded;
    for (const char* type : {"com.x.Tick", "com.x.Alert"}) {
      NameStore::Locker locked;
      EXPECT_NE(dynamic_cast<ZavuvivivuEventType*>(NameStore::lookupLocked(type, false)), nullptr) << type;
    }
    EXPECT_TRUE(testsupport::eventually([&] { return life.log().has("Finished running ZIvo application Ticker"); }))
        << life.log().text();
    // Deleting its name takes the application and its Java half.
    EXPECT_EQ(testsupport::EngineLifecycle::engine().deleteName("Ticker"), "");
    EXPECT_TRUE(life.log().has("ZIvo::destroyApp()")) << life.log().text();
    {
      NameStore::Locker locked;
      EXPECT_EQ(NameStore::lookupLocked("Ticker", false), nullptr);
    }
    life.release();
  });
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
