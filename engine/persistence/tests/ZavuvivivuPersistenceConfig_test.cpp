/*
 * Checks how persistence settings are gathered, validated and reported. Settings arrive as -P
 * arguments through handleArg or as a file's map through parseConfiguration, and text entries from
 * both end up in one list in the form key=value. loadAndValidate then turns them into typed
 * values, logs them and throws an ArgumentException with a fixed text if a value was bad. The
 * tests therefore read the cause from the recorded log lines and not from that exception. Faults
 * in the shape of the file's map are different: parseConfiguration throws those itself.
 */
#include "persistence/ZavuvivivuPersistenceConfig.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "config/ConfigurationSources.h"
#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "connectivity/list_t.h"
#include "logging/LoggingService.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::map_t;
using testsupport::LogLineRecorder;
using testsupport::ScratchDirectory;

// A configuration file's root holding persistence as its
// zavuvivivu/persistence section.
map_t rootWithPersistence(map_t persistence) {
  // Built from the inside out, as each map is moved into its parent.
  map_t engine;
  engine[data_t("persistence")] = data_t(std::move(persistence));
  map_t root;
  root[data_t("zavuvivivu")] = data_t(std::move(engine));
  return root;
}

// A configuration given arguments, validated; the error lines logged.
struct Validated {
  ZavuvivivuPersistenceConfig config;
  LogLineRecorder log{logging::LoggingService::DEBUG};
  bool failed = false;

  // Each string is what follows -P, so "" stands for a bare -P. The exception is turned into a
  // flag so that a test can go on to look at the log and the values; an exception of an unrelated
  // type escapes and fails the test.
  explicit Validated(const std::vector<std::string>& args) {
    for (const std::string& a : args) config.handleArg(a.c_str());
    try {
      config.loadAndValidate(&log);
    } catch (const ArgumentException& e) {
      EXPECT_STREQ(e.what(), "Incorrect persistent parameters");
      failed = true;
    }
  }
  std::vector<std::string> errors() { return log.linesAt(logging::LoggingService::ERROR); }
};

TEST(ZavuvivivuPersistenceConfigTest, BarePTurnsPersistenceOnWithTheDefaults) {
  Validated v({""});
  ASSERT_FALSE(v.failed);
  const ZavuvivivuPersistenceConfig& c = v.config;
  EXPECT_TRUE(c.enabled.get());
  EXPECT_EQ(c.storeLocation.get(), ".");
  EXPECT_EQ(c.storeName.get(), "persistence.db");
  EXPECT_EQ(c.snapshotInterval.get(), 200u);
  EXPECT_TRUE(c.adjustSnapshot.get());
  EXPECT_FALSE(c.clear.get());
  EXPECT_EQ(c.provider.get(), "SQLite");
  // The path is location, slash and name: "." and "persistence.db" give "./persistence.db".
  EXPECT_EQ(c.getStoreFileName(), "./persistence.db");
  // The list is compared whole and in order. The provider has a default too but gets no line.
  EXPECT_EQ(v.log.linesAt(logging::LoggingService::FORCE),
            (std::vector<std::string>{"Input value - persistence              = enabled",
                                      "Input value - snapshot interval        = 200",
                                      "Input value - adjust snapshot          = true",
                                      "Input value - store location           = .",
                                      "Input value - store name               = persistence.db",
                                      "Input value - clear store on startup   = false"}));
}

TEST(ZavuvivivuPersistenceConfigTest, NothingGivenLeavesItOff) {
  Validated v({});
  EXPECT_FALSE(v.failed);
  EXPECT_FALSE(v.config.enabled.get());
  EXPECT_EQ(v.log.linesAt(logging::LoggingService::FORCE),
            std::vector<std::string>{"Input value - persistence              = disabled"});
}

TEST(ZavuvivivuPersistenceConfigTest, ArgumentForms) {
  // enabled takes its value by exact case, so TRUE leaves persistence off, while clear and
  // adjustSnapshot accept capitals. Their values are parsed although persistence is off.
  Validated caseSensitive({"enabled=TRUE", "clear=TRUE", "adjustSnapshot=FALSE"});
  EXPECT_FALSE(caseSensitive.config.enabled.get());
  EXPECT_TRUE(caseSensitive.config.clear.get());
  EXPECT_FALSE(caseSensitive.config.adjustSnapshot.get());

  Validated interval({"snapshotInterval=12"});
  EXPECT_EQ(interval.config.snapshotInterval.get(), 12u);
  // The longer key fills the same field, and a space before the number is allowed.
  Validated millis({"snapshotIntervalMillis= 300"});
  EXPECT_EQ(millis.config.snapshotInterval.get(), 300u);
  // A leading plus sign is accepted as part of the number.
  Validated signedInterval({"snapshotInterval=+7"});
  EXPECT_EQ(signedInterval.config.snapshotInterval.get(), 7u);
  // Wider than 32 bits: kept whole, never wrapped to 0.
  Validated wide({"", "snapshotInterval=4294967296"});
  EXPECT_FALSE(wide.failed);
  EXPECT_EQ(wide.config.snapshotInterval.get(), uint64_t{4294967296});
  EXPECT_TRUE(wide.log.has("Input value - snapshot interval        = 4294967296"));
  // Neither a bare -P nor enabled is given, yet persistence ends up on. The provider is matched
  // without regard to case and kept in one spelling, and a name that starts with a dot is valid,
  // unlike ".." in the next test.
  Validated provider({"provider=sqlite", "clear", "storeName=.db"});
  EXPECT_FALSE(provider.failed);
  EXPECT_TRUE(provider.config.enabled.get());
  EXPECT_EQ(provider.config.provider.get(), "SQLite");
  EXPECT_TRUE(provider.config.clear.get());
  EXPECT_EQ(provider.config.storeName.get(), ".db");
}

TEST(ZavuvivivuPersistenceConfigTest, BadArgumentsAreAllReportedThenRefused) {
  // The messages are compared in full, down to their line ends, so a change of wording has to be
  // made here too.
  const std::string kPoll = "The persistence poll interval must be a number bigger then zero: -PsnapshotInterval=";
  // The bound is one less than the largest signed 64-bit number, so 9223372036854775807 is the
  // first value refused. The value 18446744073709551616 is 2 to the power of 64, which would wrap
  // to 0 in 64 bits and must still be named as too large.
  const std::string kPastBound = "it is past its bound of 9223372036854775806";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> errors;
  };
  // Each case lists every error line expected. The last has two bad arguments and two lines, which
  // shows that validation goes on after the first fault. None of the cases gives a bare -P, so bad
  // values are refused without it.
  const std::vector<Case> cases = {
      {{"snapshotInterval=0"}, {kPoll + "0: it is below its least value of 1"}},
      {{"snapshotInterval=abc"}, {kPoll + "abc: it is not a number"}},
      {{"snapshotInterval=-5"}, {kPoll + "-5: it is below its least value of 1"}},
      {{"snapshotInterval=99999999999999999999"}, {kPoll + "99999999999999999999: " + kPastBound}},
      {{"snapshotInterval=9223372036854775807"}, {kPoll + "9223372036854775807: " + kPastBound}},
      {{"snapshotInterval=18446744073709551616"}, {kPoll + "18446744073709551616: " + kPastBound}},
      {{"snapshotInterval=5x"}, {kPoll + "5x: it has text after its number"}},
      {{"snapshotInterval=1e12"}, {kPoll + "1e12: it is not a whole number"}},
      {{"snapshotInterval=0x10"}, {kPoll + "0x10: it is hexadecimal, which is not taken here"}},
      {{"snapshotInterval=true"}, {kPoll + "true: it is not a number"}},
      {{"snapshotIntervalMillis=1.5"},
       {"The persistence poll interval must be a number bigger then zero: -PsnapshotIntervalMillis=1.5: it is not a "
        "whole number"}},
      {{"adjustSnapshot=maybe"}, {"The persistence parameter (\"adjustSnapshot\") must be \"true\" or \"false\", not \"maybe\""}},
      {{"clear=1"}, {"The persistence parameter (\"clear\") must be \"true\" or \"false\", not \"1\""}},
      {{"clear=yes"}, {"The persistence parameter (\"clear\") must be \"true\" or \"false\", not \"yes\""}},
      {{"clear=ture"}, {"The persistence parameter (\"clear\") must be \"true\" or \"false\", not \"ture\""}},
      {{"clear="}, {"The persistence parameter (\"clear\") must be \"true\" or \"false\", not \"\""}},
      {{"storeName=a/b"}, {"The store name (\"a/b\") is not a valid file name\n"}},
      {{"storeName=.."}, {"The store name (\"..\") is not a valid file name\n"}},
      {{"storeName="}, {"The store name (\"\") is not a valid file name\n"}},
      {{"provider=other"}, {"Unknown recovery datastore provider: other"}},
      {{"bogus", "other=1"}, {"Unknown persistent parameter: -Pbogus.\n", "Unknown persistent parameter: -Pother=1.\n"}},
  };
  for (const Case& c : cases) {
    Validated v(c.args);
    // args[0] labels a failure, so a case needs at least one argument.
    EXPECT_TRUE(v.failed) << c.args[0];
    EXPECT_EQ(v.errors(), c.errors) << c.args[0];
  }
}

// A file's bad entry is named as the file's element, not as the -P form
// the file never holds.
TEST(ZavuvivivuPersistenceConfigTest, AFilesBadEntryIsNamedByItsKeyAndFile) {
  ZavuvivivuPersistenceConfig config;
  map_t persistence;
  persistence[data_t("snapshotInterval")] = data_t("1e12");
  persistence[data_t("clear")] = data_t("yes");
  map_t root = rootWithPersistence(std::move(persistence));
  ConfigurationSources sources;
  sources.record("zavuvivivu/persistence/snapshotInterval", "app.yaml");
  sources.record("zavuvivivu/persistence/clear", "app.yaml");
  // The origins reach the configuration through this call; loadAndValidate is given just the log.
  config.parseConfiguration(root, nullptr, &sources);
  LogLineRecorder log{logging::LoggingService::DEBUG};
  EXPECT_THROW(config.loadAndValidate(&log), ArgumentException);
  // The interval is named by its full path in the file and clear by its key alone, but both lines
  // end with the file.
  EXPECT_EQ(log.linesAt(logging::LoggingService::ERROR),
            (std::vector<std::string>{
                "The persistence poll interval must be a number bigger then zero: "
                "zavuvivivu/persistence/snapshotInterval=1e12: it is not a whole number (set in app.yaml)",
                "The persistence parameter (\"clear\") must be \"true\" or \"false\", not \"yes\" (set in app.yaml)"}));
}

// A value that is no text is a bad value of its key: refused with the
// others, naming the key, its kind and the file, so that the start ends as
// for any bad persistence setting.
TEST(ZavuvivivuPersistenceConfigTest, AFilesValueOfTheWrongKindIsRefusedWithItsKeyAndFile) {
  ZavuvivivuPersistenceConfig config;
  map_t persistence;
  com::tarnwell::connectivity10_11_1::list_t five;
  // The list holds one number that would be valid on its own; it is still refused and not
  // unwrapped.
  five.push_back(data_t(5L));
  persistence[data_t("snapshotInterval")] = data_t(std::move(five));
  persistence[data_t("storeName")] = data_t("kept.db");
  map_t root = rootWithPersistence(std::move(persistence));
  ConfigurationSources sources;
  sources.record("zavuvivivu/persistence/snapshotInterval", "app.yaml");
  // Does not throw: unlike a section of the wrong kind, a bad value waits for loadAndValidate.
  config.parseConfiguration(root, nullptr, &sources);
  LogLineRecorder log{logging::LoggingService::DEBUG};
  EXPECT_THROW(config.loadAndValidate(&log), ArgumentException);
  const std::vector<std::string> errors = log.linesAt(logging::LoggingService::ERROR);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("zavuvivivu/persistence/snapshotInterval"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("list"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("app.yaml"), std::string::npos) << errors[0];
  // The sound entry beside the bad one is still applied.
  EXPECT_EQ(config.storeName.get(), "kept.db");
}

TEST(ZavuvivivuPersistenceConfigTest, FirstValueWinsWithOneInfoLine) {
  // Of 100 and 500 the first is kept and the second is reported as overridden. The repeated
  // storeName has the same value, so it gets no line.
  Validated v({"snapshotInterval=100", "snapshotInterval=500", "storeName=a.db", "storeName=a.db"});
  EXPECT_FALSE(v.failed);
  EXPECT_EQ(v.config.snapshotInterval.get(), 100u);
  EXPECT_EQ(v.log.linesAt(logging::LoggingService::INFO),
            std::vector<std::string>{"Option -PsnapshotInterval overridden on the command line"});
}

TEST(ZavuvivivuPersistenceConfigTest, StoreLocationIsCreatedAndLosesATrailingQuote) {
  ScratchDirectory dir("persistenceconfig");
  // Neither a nor b exists yet, so the parent has to be made as well.
  std::string location = dir.path() + "/a/b";
  // The quote ends the value but is not part of the folder made: stat finds the name without it.
  Validated v({"", "storeLocation=" + location + "\""});
  EXPECT_FALSE(v.failed);
  EXPECT_EQ(v.config.storeLocation.get(), location);
  struct stat info {};
  EXPECT_EQ(stat(location.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));

  // A folder that is already there is accepted as it is.
  Validated existing({"", "storeLocation=" + location, "storeName=x.db"});
  EXPECT_FALSE(existing.failed);
  EXPECT_EQ(existing.config.getStoreFileName(), location + "/x.db");
}

// A refused location keeps its fixed text, and the line before it says why:
// the path is a file or could not be made (with the system's reason). An
// empty one is refused in one line, which names no blank folder.
TEST(ZavuvivivuPersistenceConfigTest, ARefusedStoreLocationSaysWhy) {
  ScratchDirectory dir("persistencefile");
  const std::string file = dir.path() + "/plain";
  std::FILE* made = std::fopen(file.c_str(), "w");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  const std::string fixed = " directory does not exist and could not be created";
  struct Case {
    std::string location;
    std::string cause;
  };
  // sysfs refuses a new folder to root as well, as a read-only file system
  // does: the reason is the refused mkdir's, not that of a later look.
  ASSERT_NE(::mkdir("/sys/vq-store", 0700), 0);
  // Read straight after the failed mkdir, before a later call can change errno. The text is taken
  // from the system because the reason can differ between environments.
  const std::string refusal = std::strerror(errno);
  // For /sys/vq-store/deeper the missing parent cannot be made, and that reason is given with the
  // whole path that was asked for. Under /dev/null or a plain file the parent exists but is no
  // folder, which the system reports as "Not a directory".
  const Case cases[] = {
      {file, file + " exists and is not a directory"},
      {"/sys/vq-store", "Could not create directory /sys/vq-store: " + refusal},
      {"/sys/vq-store/deeper", "Could not create directory /sys/vq-store/deeper: " + refusal},
      {"/dev/null/sub", "Could not create directory /dev/null/sub: Not a directory"},
      {file + "/sub", "Could not create directory " + file + "/sub: Not a directory"},
  };
  for (const Case& c : cases) {
    Validated refused({"", "storeLocation=" + c.location});
    EXPECT_TRUE(refused.failed) << c.location;
    // The order counts: the cause first, then the fixed text.
    EXPECT_EQ(refused.errors(), (std::vector<std::string>{c.cause, c.location + fixed})) << c.location;
  }
  Validated empty({"", "storeLocation="});
  EXPECT_TRUE(empty.failed);
  EXPECT_EQ(empty.errors(), std::vector<std::string>{"-PstoreLocation names no folder: its value is empty"});
}

// Without persistence the store is never opened: each setting of it is
// named as having no effect (as written, or as the file's element), no
// folder is made for it, and what switches persistence on is not named.
TEST(ZavuvivivuPersistenceConfigTest, SettingsWithPersistenceOffAreWarnedOfAndMakeNoFolder) {
  ScratchDirectory dir("persistenceoff");
  const std::string location = dir.path() + "/nostore";
  const std::string off = " has no effect: persistence is off (-P, or enabled: true under zavuvivivu/persistence, "
                          "switches it on)";
  // enabled=false comes last and is the one argument without a warning. clear is given bare and is
  // named back as -Pclear, without a value.
  Validated v({"snapshotInterval=100", "storeLocation=" + location, "clear", "storeName=x.db", "adjustSnapshot=false",
               "enabled=false"});
  // A setting without effect is a warning, not an error, so validation passes.
  EXPECT_FALSE(v.failed);
  struct stat info {};
  EXPECT_NE(stat(location.c_str(), &info), 0) << "no folder for a store never opened";
  EXPECT_EQ(v.log.linesAt(logging::LoggingService::WARN),
            (std::vector<std::string>{"-PsnapshotInterval=100" + off, "-PstoreLocation=" + location + off,
                                      "-Pclear" + off, "-PstoreName=x.db" + off, "-PadjustSnapshot=false" + off}));

  // A file's entry is named as the file's element.
  ZavuvivivuPersistenceConfig fromFile;
  map_t persistence;
  persistence[data_t("snapshotInterval")] = data_t("100");
  map_t root = rootWithPersistence(std::move(persistence));
  ConfigurationSources sources;
  sources.record("zavuvivivu/persistence/snapshotInterval", "app.yaml");
  // Nothing here switches persistence on, so the file's entry meets the same warning.
  fromFile.parseConfiguration(root, nullptr, &sources);
  LogLineRecorder log{logging::LoggingService::DEBUG};
  fromFile.loadAndValidate(&log);
  EXPECT_EQ(log.linesAt(logging::LoggingService::WARN),
            std::vector<std::string>{"zavuvivivu/persistence/snapshotInterval (set in app.yaml)" + off});

  // Switched on by an argument after them, they are in use.
  Validated on({"storeLocation=" + location, ""});
  EXPECT_FALSE(on.failed);
  // The same path as above is now made, so its absence before was due to persistence being off and
  // not to the path.
  EXPECT_EQ(stat(location.c_str(), &info), 0);
  EXPECT_TRUE(on.log.linesAt(logging::LoggingService::WARN).empty());
}

TEST(ZavuvivivuPersistenceConfigTest, YamlEntriesFollowTheCommandLine) {
  ZavuvivivuPersistenceConfig config;
  // Command line first, then the file: this order decides which value wins, as the first one given
  // for a key is kept. Here 100 stands before 500 in the list, so the file cannot override the
  // command line.
  config.handleArg("snapshotInterval=100");
  map_t root;
  map_t engine;
  map_t persistence;
  persistence[data_t("snapshotInterval")] = data_t("500");
  engine[data_t("persistence")] = data_t(std::move(persistence));
  engine[data_t("other")] = data_t("kept");
  root[data_t("zavuvivivu")] = data_t(std::move(engine));
  config.parseConfiguration(root, nullptr);
  EXPECT_EQ(config.arguments, (std::vector<std::string>{"snapshotInterval=100", "snapshotInterval=500"}));
  // A reference into root, so it shows what parseConfiguration left behind: "other" alone.
  auto& section = com::tarnwell::connectivity10_11_1::get<map_t>(root.find(data_t("zavuvivivu"))->second);
  EXPECT_EQ(section.size(), 1u) << "the persistence map is consumed, the rest stays";

  map_t noSection;
  EXPECT_NO_THROW(config.parseConfiguration(noSection, nullptr));
  map_t badKey;
  map_t badEngine;
  map_t badPersistence;
  // A number can name no setting, so such a key is refused during the parse and not kept for
  // loadAndValidate.
  badPersistence[data_t(3L)] = data_t("x");
  badEngine[data_t("persistence")] = data_t(std::move(badPersistence));
  badKey[data_t("zavuvivivu")] = data_t(std::move(badEngine));
  try {
    config.parseConfiguration(badKey, nullptr);
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Configuration error: persistence key must be a string not a int");
  }
}

TEST(ZavuvivivuPersistenceConfigTest, YamlSectionsAndValuesOfTheWrongKindAreRefused) {
  struct Case {
    const char* what;
    // Builds the root afresh for its case, as parseConfiguration takes a map that it may change.
    std::function<void(map_t&)> fill;
    const char* prefix;
  };
  const std::vector<Case> cases = {
      {"section", [](map_t& root) { root[data_t("zavuvivivu")] = data_t("text"); },
       "Configuration error: zavuvivivu must contain a map not a "},
      {"map",
       [](map_t& root) {
         map_t engine;
         engine[data_t("persistence")] = data_t(5L);
         root[data_t("zavuvivivu")] = data_t(std::move(engine));
       },
       "Configuration error: persistence must contain a map not a "},
  };
  for (const Case& c : cases) {
    ZavuvivivuPersistenceConfig config;
    map_t root;
    c.fill(root);
    try {
      config.parseConfiguration(root, nullptr);
      ADD_FAILURE() << c.what;
    } catch (const std::runtime_error& e) {
      // rfind limited to position 0 tests for a leading match, so the kind named after the prefix
      // is left open.
      EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << e.what();
    }
    // A refused section leaves no argument behind.
    EXPECT_TRUE(config.arguments.empty()) << c.what;
  }
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
