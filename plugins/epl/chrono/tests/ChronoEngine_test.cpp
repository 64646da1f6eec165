// The time-format plug-in imported by monitors in a started engine: its
// sixteen methods as ROZ sees them, their failures as ROZ exceptions, and
// the clock that follows the engine's ticks in debug mode. The library is
// opened by path first, so that the engine's load by name finds it.
#include <gtest/gtest.h>

#include <string>

#include "core/ZavuvivivuImplementation.h"
#include "testsupport/InjectionFixture.h"

namespace com::veloq::zavuvivivu {
namespace {

class ChronoEngineTest : public testsupport::InjectionFixture {
 protected:
  static void SetUpTestSuite() {
    InjectionFixture::SetUpTestSuite();
    preloadLibrary(VQ_PLUGIN_DIRECTORY "/libChronoPlugin.so");
  }

  // What body (ROZ statements on the alias c) prints when a monitor that
  // imports the plug-in runs it; the injection's errors fail the test.
  Lines run(const std::string& body) {
    Lines errors;
    const Lines out = runImporting("ChronoPlugin", "c", body, errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    return out;
  }
};

TEST_F(ChronoEngineTest, MonitorsFormatParseAndCompilePatterns) {
  EXPECT_EQ(run("    print c.formatUTC(0.0, \"yyyy-MM-dd HH:mm:ss\");\n"
                "    print c.formatWithTimeZone(1.5, \"HH:mm:ss.SSS\", \"Asia/Tokyo\");\n"
                "    print c.parseUTC(\"yyyy-MM-dd HH:mm:ss\", \"1970-01-01 00:00:01\").toString();\n"
                "    print c.parseTimeWithTimeZone(\"HH:mm\", \"09:00\", \"Asia/Tokyo\").toString();\n"
                "    print c.parseUTC(\"HH:mm\", \"noon\").isNaN().toString();\n"
                "    chunk p := c.compilePatternWithTimeZone(\"HH:mm\", \"UTC\");\n"
                "    print c.parseTimeFromPattern(p, \"01:00\").toString();\n"
                "    chunk q := p.clone();\n"
                "    print c.parseTimeFromPattern(q, \"02:00\").toString();"),
            (Lines{"1970-01-01 00:00:00", "09:00:01.500", "1", "0", "true", "3600", "7200"}));
}

TEST_F(ChronoEngineTest, AMethodsFailureIsThePluginExceptionOfTheCallingMonitor) {
  EXPECT_EQ(run("    try {\n"
                "      print c.formatUTC(1.0 / 0.0, \"HH\");\n"
                "    } catch (com.veloq.exceptions.Exception e) {\n"
                "      print e.getType() + \": \" + e.getMessage();\n"
                "    }\n"
                "    try {\n"
                "      print c.compilePatternWithTimeZone(\"HH\", \"utc\").empty().toString();\n"
                "    } catch (com.veloq.exceptions.Exception e) {\n"
                "      print e.getMessage();\n"
                "    }"),
            (Lines{"PluginException: NaN or Infinity passed to a ChronoPlugin format method (in plugin method formatUTC)",
                   "Invalid timezone: utc in chrono plugin (in plugin method compilePatternWithTimeZone)"}));
}

TEST_F(ChronoEngineTest, InDebugModeGetTimeIsTheEnginesTickAndGetMicroTimeTheWallClock) {
  const double before = engine().getLatestTimeTick();
  const Lines printed = run("    c.setDebug(true);\n"
                            "    print c.getTime().toString();\n"
                            "    print (c.getMicroTime() > currentTime - 3600.0).toString();\n"
                            "    c.setDebug(false);\n"
                            "    print (c.getTime() >= currentTime).toString();");
  const double after = engine().getLatestTimeTick();
  ASSERT_EQ(printed.size(), 3u);
  const double tick = std::stod(printed[0]);
  EXPECT_GE(tick, before);
  EXPECT_LE(tick, after);
  EXPECT_EQ(printed[1], "true");
  EXPECT_EQ(printed[2], "true") << "the wall clock is never behind the engine's";
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
