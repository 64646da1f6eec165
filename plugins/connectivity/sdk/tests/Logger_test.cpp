#include "connectivity/sdk/Logger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginLogScope.h"

namespace com::tarnwell::connectivity10_11_1 {
namespace {

using com::veloq::zavuvivivu::testsupport::PluginLogScope;
using Texts = std::vector<std::string>;

enum class Code { A = 7 };

TEST(SdkLogger, PrefixesTheCategoryWhichIsNeverReadAsAFormat) {
  PluginLogScope log;
  Logger("c%s.%n").log<TRW_LOG_WARN>("Exception from %s: %s", "start", "x");
  Logger logger("K");
  logger.log<TRW_LOG_INFO>("%ld %lu %llu %d %d %s", 1L, 2UL, 3ULL, 4, static_cast<int>(Code::A), "t");
  logger.log(TRW_LOG_ERROR, "plain");
  Logger("").log<TRW_LOG_FATAL>("empty");
  EXPECT_EQ(log.at(TRW_LOG_WARN), Texts{"<c%s.%n> Exception from start: x"});
  EXPECT_EQ(log.at(TRW_LOG_INFO), Texts{"<K> 1 2 3 4 7 t"});
  EXPECT_EQ(log.at(TRW_LOG_ERROR), Texts{"<K> plain"});
  EXPECT_EQ(log.at(TRW_LOG_FATAL), Texts{"<> empty"});
}

TEST(SdkLogger, AFatalTextIsPrintedAsItStands) {
  PluginLogScope log;
  Logger("K").fatal("50% of %s and %n");
  EXPECT_EQ(log.at(TRW_LOG_FATAL), Texts{"<K> 50% of %s and %n"});
}

TEST(SdkLogger, ALongFormatIsPrefixedAsWell) {
  PluginLogScope log;
  std::string format(1000, 'f');
  Logger("K").log(TRW_LOG_WARN, (format + "%s").c_str(), "!");
  EXPECT_EQ(log.at(TRW_LOG_WARN), Texts{"<K> " + format + "!"});
}

TEST(SdkLogger, TheThresholdIsReadOnceAtConstruction) {
  PluginLogScope log;
  log.setLevel("cat", TRW_LOG_INFO);
  Logger before("cat");
  EXPECT_EQ(before.getLevel(), TRW_LOG_INFO);
  log.setLevel("cat", TRW_LOG_DEBUG);
  Logger after("cat");
  Logger copy(before);
  for (const Logger* l : {&before, &after, &copy}) {
    for (trw_log_level_t level = TRW_LOG_FATAL; level <= TRW_LOG_TRACE; ++level) l->log(level, "at %d", level);
  }
  EXPECT_EQ(log.all(), (Texts{"<cat> at 1", "<cat> at 2", "<cat> at 3", "<cat> at 4",                //
                              "<cat> at 1", "<cat> at 2", "<cat> at 3", "<cat> at 4", "<cat> at 5",  //
                              "<cat> at 1", "<cat> at 2", "<cat> at 3", "<cat> at 4"}));
  EXPECT_EQ(copy.getCategory(), "cat");
  EXPECT_EQ(copy.getLevel(), TRW_LOG_INFO);
}

TEST(SdkLogger, ThresholdsOfCritForceOrOffWriteNothing) {
  PluginLogScope log;
  log.setLevel("crit", TRW_LOG_CRIT);
  log.turnOff("off");
  for (const char* category : {"crit", "off"}) {
    Logger logger(category);
    EXPECT_EQ(logger.getLevel(), 0) << category;
    for (trw_log_level_t level = TRW_LOG_FATAL; level <= TRW_LOG_TRACE; ++level) logger.log(level, "x");
    logger.log<TRW_LOG_FATAL>("x");
  }
  EXPECT_TRUE(log.all().empty());
}

TEST(SdkLogger, ANullFormatAtAnEnabledLevelThrows) {
  PluginLogScope log(TRW_LOG_WARN);
  Logger logger("K");
  EXPECT_THROW(logger.log<TRW_LOG_WARN>(nullptr), std::logic_error);
  EXPECT_NO_THROW(logger.log<TRW_LOG_DEBUG>(nullptr));
}

}  // namespace
}  // namespace com::tarnwell::connectivity10_11_1
