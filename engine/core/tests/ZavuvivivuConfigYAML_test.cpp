/*
 * Checks how YAML text becomes the options of a ZavuvivivuConfig, and with which messages bad text
 * is refused. Most tests build a YamlConfig, which writes the text to a scratch file and queues
 * its path, then run parse or errorOf and compare options, message or log lines. Reading has two
 * stages that share the configuration map: parseConfiguration takes the keys it knows out of it,
 * and ensureConfigurationRead then refuses what is left and fills in the permitted hosts. Command
 * line values are imitated by setting options before the parse, and values of other kinds by
 * filling the map directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/get.h"
#include "logging/LoggingService.h"
#include "core/ConfigurationNames.h"
#include "core/ZavuvivivuConfig.h"
#include "core/ZavuvivivuConfigVisitors.h"
#include "testsupport/LogLineRecorder.h"
#include "testsupport/ScratchDirectory.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::list_t;
using com::tarnwell::connectivity10_11_1::map_t;
using testsupport::LogLineRecorder;
using testsupport::ScratchDirectory;

// A record, a configuration file holding yaml, and the INFO lines logged.
class YamlConfig {
 public:
  // The recorder is opened at DEBUG, so that the INFO, WARN and ERROR lines asked for below are
  // all kept.
  explicit YamlConfig(const std::string& yaml) : dir_("zavuvivivuconfig"), log_(logging::LoggingService::DEBUG) {
    // Without text no file is queued: the test fills the map itself.
    if (yaml.empty()) return;
    // The unnamed stream is closed at the end of this statement, so the text is in the file before
    // parse opens it.
    std::ofstream(path()) << yaml;
    config.configPaths.push_back(path());
  }

  // The configuration file.
  std::string path() const { return dir_.path() + "/config.yaml"; }

  void parse() { config.parseConfiguration(&log_); }
  // The message of what parse (and then ensureConfigurationRead) throws;
  // empty when both succeed.
  std::string errorOf(bool ensure = false) {
    try {
      // With ensure left false only the first stage runs. A key left over at the top level or in
      // the server section is then not reported, so a test about those has to pass true.
      parse();
      if (ensure) config.ensureConfigurationRead();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  // The INFO lines about options (the loader logs the files it reads too).
  std::vector<std::string> infoLines() {
    std::vector<std::string> lines;
    for (std::string& line : log_.linesAt(logging::LoggingService::INFO)) {
      // Searching backwards from position 0 can match only at the start of the line, which makes
      // this a test of the prefix.
      if (line.rfind("Option ", 0) == 0) lines.push_back(std::move(line));
    }
    return lines;
  }
  std::vector<std::string> errorLines() { return log_.linesAt(logging::LoggingService::ERROR); }
  std::vector<std::string> warnLines() { return log_.linesAt(logging::LoggingService::WARN); }

  // Public, so that a test can set options before parse, as the command line would, and read them
  // afterwards.
  ZavuvivivuConfig config;

 private:
  ScratchDirectory dir_;
  LogLineRecorder log_;
};

// The name is the option's, which need not be the key as written: runtime-cache is reported as
// runtimeCacheDir and pidfile as pidFile.
std::string overridden(const char* name) { return std::string("Option ") + name + ": overridden on the command line"; }

TEST(ZavuvivivuConfigYAMLTest, BadValuesNameTheKeyAndWhatWasWrong) {
  struct Case {
    const char* yaml;
    const char* message;
  };
  // The wording depends on the reader, so each row pins a whole message. Boolean text is shown in
  // lower case: Yes is reported as yes. 4294967296 is one past the largest unsigned 32-bit number
  // and 2147483648 one past the largest signed one. Ports 0 and 70000 do read as integers and fail
  // the later range check, which has a message of its own.
  const Case cases[] = {
      {"zavuvivivu: [a]\n", "Configuration error: zavuvivivu must contain a map not a list"},
      {"zavuvivivu: {javaApplicationSupport: Yes}\n",
       "Configuration error: javaApplicationSupport must be a boolean not yes"},
      {"zavuvivivu: {javaApplicationSupport: [true]}\n",
       "Configuration error: javaApplicationSupport must be a boolean not a list"},
      {"zavuvivivu: {pythonSupport: on}\n", "Configuration error: pythonSupport must be a boolean not on"},
      {"zavuvivivu: {randomSeed: 12abc}\n",
       "Configuration error: randomSeed must be an integer, not 12abc: it has text after its number"},
      {"zavuvivivu: {randomSeed: '4294967296'}\n",
       "Configuration error: randomSeed must be an integer, not 4294967296: it is past its bound of 4294967295"},
      {"zavuvivivu: {randomSeed: '-5'}\n",
       "Configuration error: randomSeed must be an integer, not -5: it is below its least value of 0"},
      {"zavuvivivu: {randomSeed: 1e3}\n",
       "Configuration error: randomSeed must be an integer, not 1e3: it is not a whole number"},
      {"zavuvivivu: {randomSeed: {a: b}}\n", "Configuration error: randomSeed must be an integer not a map"},
      {"zavuvivivu: {randomSeed: '5x'}\n",
       "Configuration error: randomSeed must be an integer, not 5x: it has text after its number"},
      {"zavuvivivu: {externalClock: yes}\n", "zavuvivivu configuration externalClock must be a boolean"},
      {"zavuvivivu: {logFile: [a]}\n", "zavuvivivu configuration logFile must be a string"},
      {"zavuvivivu: {initialization: [a]}\n", "Configuration error: initialization must contain a map not a list"},
      {"zavuvivivu: {initialization: {encoding: [a]}}\n",
       "Configuration error: initialization/encoding must be a string not a list"},
      {"zavuvivivu: {initialization: {list: a.mon}}\n",
       "Incorrect type in get (you asked for list but it's actually string)"},
      {"zavuvivivu: {persistence: [a]}\n", "Configuration error: persistence must contain a map not a list"},
      {"server: [a]\n", "Configuration error: server must contain a map not a list"},
      {"server: {disconnectSlowConsumers: maybe}\n", "server configuration disconnectSlowConsumers must be a boolean"},
      {"server: {disconnectSlowConsumers: [a]}\n",
       "server configuration disconnectSlowConsumers must be a boolean not a list"},
      {"server: {permittedRootURIs: [a, {b: c}]}\n", "server configuration permittedRootURIs must be a list of strings not map"},
      {"server: {permittedRootURIs: {b: c}}\n", "server configuration permittedRootURIs must be a list of strings not map"},
      {"server: {name: [a]}\n", "server configuration name must be a string not a list"},
      {"server: {pidfile: [a]}\n", "server configuration pidfile must be a string not a list"},
      {"server: {pidFile: [a]}\n", "server configuration pidFile must be a string not a list"},
      {"server: {port: 80a}\n", "Configuration error: port must be an integer, not 80a: it has text after its number"},
      {"server: {port: '2147483648'}\n",
       "Configuration error: port must be an integer, not 2147483648: it is past its bound of 2147483647"},
      {"server: {port: [1]}\n", "server configuration port must be an integer not a list"},
      {"server: {port: '0'}\n", "Port number must be between 1 and 65535"},
      {"server: {port: '70000'}\n", "Port number must be between 1 and 65535"},
      {"jvmOptions: [{a: b}]\n", "Configuration error: jvmOptions contents must be strings, not map"},
  };
  for (const Case& c : cases) {
    YamlConfig config(c.yaml);
    // The scratch path is known only once the config exists, so the table leaves it out and it is
    // added here for the refusals that give it.
    std::string message = c.message;
    // A refusal that names its file ends with it.
    if (message.starts_with("Configuration error: randomSeed")) message += " in " + config.path();
    EXPECT_EQ(config.errorOf(), message) << c.yaml;
  }
}

// The typed access's text for a list that is not one names no key and no
// file: the line before it names both, and the value.
TEST(ZavuvivivuConfigYAMLTest, AnInitializationListOfAnotherKindIsNamedWithItsFile) {
  struct Case {
    const char* yaml;
    const char* kind;
    const char* value;
  };
  // The unquoted 5 arrives as text, which is why its kind is "string" and not a number.
  const Case cases[] = {
      {"zavuvivivu: {initialization: {list: 5}}\n", "string", "5"},
      {"zavuvivivu: {initialization: {list: {a: b}}}\n", "map", "{a:b}"},
  };
  for (const Case& c : cases) {
    YamlConfig config(c.yaml);
    EXPECT_EQ(config.errorOf(), std::string("Incorrect type in get (you asked for list but it's actually ") + c.kind + ")")
        << c.yaml;
    // The exception carries only the kinds, so what helps the user is this ERROR line: it holds
    // the key's full path, the file and the value.
    EXPECT_EQ(config.errorLines(), std::vector<std::string>{"Configuration error: zavuvivivu/initialization/list in " +
                                                            config.path() + " must be a list of files, not the " +
                                                            c.kind + " " + c.value})
        << c.yaml;
  }
}

// A number is read whole, and a period no longer than a sleep can take; a
// value that is not one is named with its key, as written, and its file.
TEST(ZavuvivivuConfigYAMLTest, NumbersAreReadWholeAndNamedWithTheirFile) {
  // The parts of one message; the loop below puts them together around the fixed words.
  struct Case {
    const char* yaml;
    const char* key;
    const char* expected;
    const char* shown;
    const char* fault;  // what is wrong with it; empty for a value of another kind
  };
  // 31536000 is 365 days of 86400 seconds.
  const char* const seconds = "a number of seconds up to a year (31536000)";
  const char* const timeout = "a whole number of seconds from 1 to 9223372036854775807";
  // One tick a year is 1 / 31536000, about 3.17e-08 per second, which is the least value the
  // refusals below give.
  const char* const frequency = "a number of ticks per second from one a year to 1000";
  const char* const queueSize = "a whole number from 1 to 2147483647";
  const char* const belowOne = "it is below its least value of 1";
  const char* const belowTick = "it is below its least value of 3.17097919837646e-08";
  const char* const pastTimeout = "it is past its bound of 9223372036854775807";
  // Whole-number keys refuse any exponent, so 1e12 is "not a whole number" although its value is
  // one, while timerFrequency reads 1e300 and finds it too large. 18446744073709551616 is 2 to the
  // power 64, which wrapping arithmetic would turn into 0; it has to be refused as past the bound.
  const Case cases[] = {
      {"zavuvivivu: {inputQueueSize: lots}\n", "inputQueueSize", queueSize, "\"lots\"", "it is not a number"},
      {"zavuvivivu: {inputQueueSize: 100k}\n", "inputQueueSize", queueSize, "\"100k\"",
       "it has text after its number"},
      {"zavuvivivu: {inputQueueSize: '1.5'}\n", "inputQueueSize", queueSize, "\"1.5\"",
       "it is not a whole number"},
      {"zavuvivivu: {inputQueueSize: '0x10'}\n", "inputQueueSize", queueSize, "\"0x10\"",
       "it is hexadecimal, which is not taken here"},
      // Below its least value, as the command line refuses it.
      {"zavuvivivu: {inputQueueSize: 0}\n", "inputQueueSize", queueSize, "\"0\"", belowOne},
      {"zavuvivivu: {inputQueueSize: -1}\n", "inputQueueSize", queueSize, "\"-1\"", belowOne},
      {"zavuvivivu: {inputQueueSize: '2147483648'}\n", "inputQueueSize", queueSize, "\"2147483648\"",
       "it is past its bound of 2147483647"},
      {"zavuvivivu: {timerFrequency: '0'}\n", "timerFrequency", frequency, "\"0\"", belowTick},
      {"zavuvivivu: {timerFrequency: '-1'}\n", "timerFrequency", frequency, "\"-1\"", belowTick},
      {"zavuvivivu: {timerFrequency: '1e-9'}\n", "timerFrequency", frequency, "\"1e-9\"", belowTick},
      {"zavuvivivu: {timerFrequency: fast}\n", "timerFrequency", frequency, "\"fast\"", "it is not a number"},
      {"zavuvivivu: {timerFrequency: '1e300'}\n", "timerFrequency", frequency, "\"1e300\"",
       "it is past its bound of 1000"},
      {"zavuvivivu: {statusLogIntervalSecs: '1e300'}\n", "statusLogIntervalSecs", seconds, "\"1e300\"",
       "it is past its bound of 31536000"},
      {"zavuvivivu: {statusLogIntervalSecs: '1e20'}\n", "statusLogIntervalSecs", seconds, "\"1e20\"",
       "it is past its bound of 31536000"},
      {"zavuvivivu: {statusLogIntervalSecs: 5s}\n", "statusLogIntervalSecs", seconds, "\"5s\"",
       "it has text after its number"},
      {"zavuvivivu: {statusLogIntervalSecs: [1]}\n", "statusLogIntervalSecs", seconds, "the list [1]", ""},
      {"zavuvivivu: {shutdownTimeoutSecs: '0'}\n", "shutdownTimeoutSecs", timeout, "\"0\"",
       "it is below its least value of 1"},
      {"zavuvivivu: {shutdownTimeoutSecs: abc}\n", "shutdownTimeoutSecs", timeout, "\"abc\"", "it is not a number"},
      {"zavuvivivu: {shutdownTimeoutSecs: '1e12'}\n", "shutdownTimeoutSecs", timeout, "\"1e12\"",
       "it is not a whole number"},
      {"zavuvivivu: {shutdownTimeoutSecs: '9223372036854775808'}\n", "shutdownTimeoutSecs", timeout,
       "\"9223372036854775808\"", pastTimeout},
      {"zavuvivivu: {shutdownTimeoutSecs: '18446744073709551616'}\n", "shutdownTimeoutSecs", timeout,
       "\"18446744073709551616\"", pastTimeout},
      {"zavuvivivu: {shutdownTimeoutSecs: [1, 2]}\n", "shutdownTimeoutSecs", timeout, "the list [1,2]", ""},
  };
  for (const Case& c : cases) {
    YamlConfig config(c.yaml);
    // The refusal may travel only in the exception, so anything printed to stderr on the way fails
    // the row.
    testing::internal::CaptureStderr();
    const std::string error = config.errorOf();
    // This also ends the capture. GoogleTest allows one capture of a stream at a time, so it has
    // to happen before the next round starts another.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.yaml;
    // The first row gives: Configuration error: zavuvivivu/inputQueueSize must be a whole number
    // from 1 to 2147483647, not "lots": it is not a number in, then the path. A value of another
    // kind, such as a list, has no fault, and the colon goes with it.
    EXPECT_EQ(error, std::string("Configuration error: zavuvivivu/") + c.key + " must be " + c.expected + ", not " +
                         c.shown + (*c.fault == '\0' ? "" : std::string(": ") + c.fault) + " in " + config.path())
        << c.yaml;
  }
  // "Compiled" is refused for its capital: the runtime's name is matched exactly, whereas a
  // boolean may be written TRUE.
  for (const char* value : {"fast", "Compiled"}) {
    YamlConfig runtime(std::string("zavuvivivu: {runtime: ") + value + "}\n");
    EXPECT_EQ(runtime.errorOf(), std::string("Configuration error: invalid runtime value specified: '") + value +
                                     "' must be 'interpreted' or 'compiled' in " + runtime.path());
  }
}

// A key the engine's section does not know is named with its file, and
// with the key it is nearest, whichever reader of the section takes that
// one; before any value is read, so that a value's error does not hide it.
TEST(ZavuvivivuConfigYAMLTest, AnUnknownKeyIsNamedWithItsFile) {
  struct Case {
    const char* yaml;
    const char* path;
    const char* meant;  // the key suggested, or empty
  };
  // The path runs down to a value, hence initialisation/list and not just initialisation. One
  // missing letter or a wrong case earns a suggestion; statusLogInterval lacks four letters of the
  // real key and gets none. The row with timerFrequency: abc also holds a bad value, and the
  // unknown key has to be reported first.
  const Case cases[] = {
      {"zavuvivivu: {initialisation: {list: [a.mon]}}\n", "initialisation/list", "initialization"},
      {"zavuvivivu: {foo: 1, logFile: x.log}\n", "foo", ""},
      {"zavuvivivu: {statusLogInterval: '5'}\n", "statusLogInterval", ""},
      {"zavuvivivu: {persistance: {enabled: 'true'}}\n", "persistance/enabled", "persistence"},
      {"zavuvivivu: {randomseed: '1'}\n", "randomseed", "randomSeed"},
      {"zavuvivivu: {timerFrequency: abc, shutdownTimeoutSec: '5'}\n", "shutdownTimeoutSec", "shutdownTimeoutSecs"},
      {"zavuvivivu: {javaApplicationSuport: 'true'}\n", "javaApplicationSuport", "javaApplicationSupport"},
      {"zavuvivivu: {logfile: x.log}\n", "logfile", "logFile"},
  };
  for (const Case& c : cases) {
    YamlConfig yaml(c.yaml);
    // The suggestion stands between the section's name and the file, and leaves no trace when
    // there is none.
    const std::string meant = *c.meant == '\0' ? "" : std::string("; did you mean ") + c.meant + "?";
    EXPECT_EQ(yaml.errorOf(), std::string("Unknown configuration element ") + c.path + " in zavuvivivu" + meant +
                                  " (set in " + yaml.path() + ")")
        << c.yaml;
  }
}

// Every key the list of the engine's section names is taken by a reader of
// the section: a section holding each of them is read to the end.
TEST(ZavuvivivuConfigYAMLTest, EveryKeyOfTheEnginesSectionTheListNamesIsTaken) {
  // Each value has to be valid for its key, since one refusal would stop the section. The two
  // spellings of the cache directory get the same value.
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"persistence", "{enabled: 'false'}"},
      {"javaApplicationSupport", "'false'"},
      {"pythonSupport", "'false'"},
      {"randomSeed", "'7'"},
      {"initialization", "{encoding: UTF-8, list: [a.mon]}"},
      {"timerFrequency", "10"},
      {"statusLogIntervalSecs", "5"},
      {"inputQueueSize", "100"},
      {"shutdownTimeoutSecs", "10"},
      {"runtime", "interpreted"},
      {"runtime-cache", "/tmp/cache"},
      {"runtimeCacheDir", "/tmp/cache"},
      {"jmsConfigDir", "/tmp/jms"},
      {"distMemStoreConfigDir", "/tmp/stores"},
      {"inputLogFile", "in.log"},
      {"externalClock", "'false'"},
      {"truncateLogFile", "'false'"},
      {"disableOptimizations", "'false'"},
      {"includeDatabaseInInputLog", "'true'"},
      {"logFile", "main.log"},
      {"configLogFile", "config.log"},
  };
  std::vector<std::string> names;
  std::string text = "zavuvivivu:\n";
  for (const auto& [key, value] : keys) {
    names.push_back(key);
    text += "  " + key + ": " + value + "\n";
  }
  // This makes a copy, so the sorting below does not touch the list the names come from.
  std::vector<std::string> known = *ConfigurationNames::keysOf("zavuvivivu");
  std::sort(names.begin(), names.end());
  std::sort(known.begin(), known.end());
  // Equality works both ways: a key added to ConfigurationNames without a row above fails here,
  // and so does a row whose key the list lacks.
  EXPECT_EQ(names, known);
  std::vector<std::string> initialization = *ConfigurationNames::keysOf("zavuvivivu/initialization");
  std::sort(initialization.begin(), initialization.end());
  EXPECT_EQ(initialization, (std::vector<std::string>{"encoding", "list"}));

  YamlConfig yaml(text);
  EXPECT_EQ(yaml.errorOf(true), "") << text;
  // Readers remove what they take, so an empty map shows that no key was passed over.
  EXPECT_TRUE(yaml.config.configuration.empty());
  EXPECT_EQ(yaml.config.initialEncoding.get(), "UTF-8");
  EXPECT_EQ(yaml.config.configLogFile.get(), "config.log");
}

// Numbers held as numbers (not texts) follow the same rules: a float is no
// whole number.
TEST(ZavuvivivuConfigYAMLTest, NumbersHeldAsNumbersAreTakenByTheSameRules) {
  // Empty text queues no file, so what parse sees is just the map filled in below.
  YamlConfig taken("");
  map_t engine;
  engine[data_t("inputQueueSize")] = data_t(100L);
  // A period may be a fraction, so this double is taken as it is; the same kind of value is
  // refused below for a timeout.
  engine[data_t("statusLogIntervalSecs")] = data_t(2.5);
  taken.config.configuration[data_t("zavuvivivu")] = data_t(std::move(engine));
  EXPECT_EQ(taken.errorOf(), "");
  EXPECT_EQ(taken.config.inputQueueSize.get(), 100);
  EXPECT_EQ(taken.config.logQueueSizePeriod.get(), 2.5);
  YamlConfig fraction("");
  map_t timeout;
  timeout[data_t("shutdownTimeoutSecs")] = data_t(1.5);
  fraction.config.configuration[data_t("zavuvivivu")] = data_t(std::move(timeout));
  // The value must not be cut down to 1. A number held as a number is shown bare, while a text is
  // shown in quotes.
  EXPECT_EQ(fraction.errorOf(),
            "Configuration error: zavuvivivu/shutdownTimeoutSecs must be a whole number of seconds from 1 to "
            "9223372036854775807, not 1.5: it is not a whole number");
}

// A status interval at or below 0 is ignored, and said so with its file, as
// the command line's value below 0 is.
TEST(ZavuvivivuConfigYAMLTest, AStatusIntervalNotAboveZeroIsWarnedOf) {
  for (const char* value : {"-1", "0"}) {
    YamlConfig yaml(std::string("zavuvivivu: {statusLogIntervalSecs: '") + value + "'}\n");
    yaml.parse();
    // The parse goes on and the default of 5 seconds stays, unlike the other numeric keys, where a
    // value below the least one throws.
    EXPECT_EQ(yaml.config.logQueueSizePeriod.get(), 5.0);
    EXPECT_EQ(yaml.warnLines(), std::vector<std::string>{std::string("Configuration: zavuvivivu/statusLogIntervalSecs ") +
                                                         value + " in " + yaml.path() + " is not above 0: ignored"})
        << value;
  }
  // The bound itself, one year, is still taken, and without a warning.
  YamlConfig taken("zavuvivivu: {statusLogIntervalSecs: '31536000'}\n");
  taken.parse();
  EXPECT_EQ(taken.config.logQueueSizePeriod.get(), 31536000.0);
  EXPECT_TRUE(taken.warnLines().empty());
}

TEST(ZavuvivivuConfigYAMLTest, EngineSectionValuesReachTheRecord) {
  // Texts are used for most values, as quoted YAML gives them. Booleans are tried in several
  // cases, and the seed with spaces around it and in hexadecimal.
  YamlConfig yaml(
      "zavuvivivu:\n"
      "  javaApplicationSupport: TRUE\n"
      "  pythonSupport: 'false'\n"
      "  randomSeed: ' 0xffffffff '\n"
      "  initialization: {encoding: UTF8, list: [a.mon, b.evt]}\n"
      "  runtime: compiled\n"
      "  runtime-cache: /tmp/cache\n"
      "  jmsConfigDir: jms\n"
      "  distMemStoreConfigDir: dms\n"
      "  inputLogFile: in.log\n"
      "  configLogFile: c.log\n"
      "  logFile: main.log\n"
      "  externalClock: 'true'\n"
      "  timerFrequency: '20.5'\n"
      "  truncateLogFile: 'True'\n"
      "  disableOptimizations: 'true'\n"
      "  includeDatabaseInInputLog: 'false'\n"
      "  statusLogIntervalSecs: '2'\n"
      "  inputQueueSize: '100'\n"
      "  shutdownTimeoutSecs: '30'\n"
      "  persistence: {snapshotInterval: '500'}\n");
  yaml.parse();
  const ZavuvivivuConfig& c = yaml.config;
  EXPECT_TRUE(c.javaSupport.get());
  // Turning Java support on sets this flag as well.
  EXPECT_TRUE(c.javaRequired);
  // False could also be the default, so isSet is what shows that the file's value arrived.
  EXPECT_TRUE(c.pythonSupport.isSet());
  EXPECT_FALSE(c.pythonSupport.get());
  // 0xffffffff is 4294967295, the seed's largest value. The seed takes hexadecimal, which
  // inputQueueSize refuses.
  EXPECT_EQ(c.randomSeed.get(), 4294967295u);
  EXPECT_EQ(c.initialEncoding.get(), "UTF8");
  ASSERT_EQ(c.initialInjections.get().size(), 2u);
  // The list is kept as data_t values, so the text is reached through the raw payload.
  EXPECT_EQ(std::string(c.initialInjections.get()[1].raw().payload.string), "b.evt");
  EXPECT_TRUE(c.runtimeCompiled.get());
  EXPECT_EQ(c.runtimeCacheDir.get(), "/tmp/cache");
  EXPECT_EQ(c.jmsConfigDir.get(), "jms");
  EXPECT_EQ(c.distMemStoreConfigDir.get(), "dms");
  EXPECT_EQ(c.inputLogFile.get(), "in.log");
  EXPECT_EQ(c.configLogFile.get(), "c.log");
  EXPECT_EQ(c.logFile.get(), "main.log");
  EXPECT_TRUE(c.externallyClocked.get());
  EXPECT_EQ(c.timerFrequency.get(), 20.5);
  EXPECT_TRUE(c.truncateLog.get());
  EXPECT_TRUE(c.disableOptimizations.get());
  // The option is the key's opposite: includeDatabaseInInputLog false makes noDatabaseInReplay
  // true.
  EXPECT_TRUE(c.noDatabaseInReplay.get());
  EXPECT_EQ(c.logQueueSizePeriod.get(), 2.0);
  EXPECT_EQ(c.inputQueueSize.get(), 100);
  EXPECT_EQ(c.shutdownTimeoutSecs.get(), 30);
  // The persistence map is not read into options of its own here; each entry becomes a key=value
  // argument.
  EXPECT_EQ(c.persistenceConfig.arguments, std::vector<std::string>{"snapshotInterval=500"});
  // The one file queued is also the one recorded as read.
  EXPECT_EQ(c.configFiles.second.size(), 1u);
  // No option was set before the parse, so nothing is overridden and nothing is logged.
  EXPECT_TRUE(yaml.infoLines().empty());
  // This parses once more and then runs the second stage, which would name any key still in the
  // map.
  EXPECT_EQ(yaml.errorOf(true), "") << "every key was consumed";
}

TEST(ZavuvivivuConfigYAMLTest, IgnoredValuesLeaveTheDefaults) {
  YamlConfig yaml(
      "zavuvivivu: {statusLogIntervalSecs: '-5',"
      " includeDatabaseInInputLog: 'true', externalClock: 'false', runtime: '', logFile: ''}\n");
  yaml.parse();
  // inputQueueSize and timerFrequency are not in the text at all: get gives the default while
  // isSet stays false.
  EXPECT_EQ(yaml.config.inputQueueSize.get(), 20000);
  EXPECT_FALSE(yaml.config.inputQueueSize.isSet());
  EXPECT_FALSE(yaml.config.timerFrequency.isSet());
  EXPECT_EQ(yaml.config.logQueueSizePeriod.get(), 5.0);
  // includeDatabaseInInputLog true and externalClock false ask for what holds anyway, so the
  // options stay unset and do not count as given.
  EXPECT_FALSE(yaml.config.noDatabaseInReplay.isSet());
  EXPECT_FALSE(yaml.config.externallyClocked.isSet());
  // An empty runtime counts as not given; it is not refused as an invalid name. An empty logFile
  // likewise leaves "stdout".
  EXPECT_FALSE(yaml.config.runtimeCompiled.isSet());
  EXPECT_EQ(yaml.config.logFile.get(), "stdout");
}

TEST(ZavuvivivuConfigYAMLTest, CommandLineValuesWinWithOneInfoLineEach) {
  // Every value here differs from the one set below, and the cache directory and the pid file are
  // each given twice under two spellings.
  YamlConfig yaml(
      "zavuvivivu:\n"
      "  javaApplicationSupport: 'false'\n"
      "  randomSeed: '9'\n"
      "  runtime: interpreted\n"
      "  runtime-cache: a\n"
      "  runtimeCacheDir: b\n"
      "  timerFrequency: '20'\n"
      "  inputQueueSize: '600'\n"
      "  shutdownTimeoutSecs: '60'\n"
      "  logFile: file.log\n"
      "server:\n"
      "  disconnectSlowConsumers: 'false'\n"
      "  name: fromfile\n"
      "  pidfile: a.pid\n"
      "  pidFile: b.pid\n"
      "  port: '8080'\n");
  ZavuvivivuConfig& c = yaml.config;
  // Some options are set through a setter and others by plain assignment; the parse has to respect
  // both.
  c.setJavaSupport(true);
  c.randomSeed = 7u;
  c.runtimeCompiled = true;
  c.setTimerFrequency(10);
  c.setInputQueueSize(500);
  c.setShutdownTimeoutSecs(10);
  c.logFile = std::string("cmd.log");
  c.disconnectSlowConsumers = true;
  c.componentName = std::string("cmdname");
  c.port = 9000;
  yaml.parse();
  EXPECT_TRUE(c.javaSupport.get());
  // The file's false must not undo what the command line's true asked for.
  EXPECT_TRUE(c.javaRequired);
  EXPECT_EQ(c.randomSeed.get(), 7u);
  EXPECT_TRUE(c.runtimeCompiled.get());
  // Nothing was set before the parse, so the first spelling read, runtime-cache, wins over
  // runtimeCacheDir. pidfile wins over pidFile below in the same way.
  EXPECT_EQ(c.runtimeCacheDir.get(), "a");
  EXPECT_EQ(c.timerFrequency.get(), 10.0);
  EXPECT_EQ(c.inputQueueSize.get(), 500);
  EXPECT_EQ(c.shutdownTimeoutSecs.get(), 10);
  EXPECT_EQ(c.logFile.get(), "cmd.log");
  EXPECT_TRUE(c.disconnectSlowConsumers.get());
  EXPECT_EQ(c.componentName.get(), "cmdname");
  EXPECT_EQ(c.pidFile.get(), "a.pid");
  EXPECT_EQ(c.port.get(), 9000);
  // The lines follow the order in which the sections are read, not that of the file:
  // shutdownTimeoutSecs comes before runtime. The second spellings of the cache directory and the
  // pid file are logged as overridden too, although the first came from the file.
  // disconnectSlowConsumers keeps its value without a line.
  EXPECT_EQ(yaml.infoLines(),
            (std::vector<std::string>{overridden("javaApplicationSupport"), overridden("randomSeed"),
                                      overridden("shutdownTimeoutSecs"), overridden("runtime"),
                                      overridden("runtimeCacheDir"), overridden("logFile"),
                                      overridden("timerFrequency"), overridden("inputQueueSize"),
                                      overridden("name"), overridden("pidFile"), overridden("port")}));
}

TEST(ZavuvivivuConfigYAMLTest, SameValuesAsTheCommandLineLogNothing) {
  // The texts '10', '500' and '9000' are compared as numbers with the options set below, so the
  // quotes make no difference.
  YamlConfig yaml("zavuvivivu: {timerFrequency: '10', inputQueueSize: '500'}\nserver: {port: '9000'}\n");
  yaml.config.setTimerFrequency(10);
  yaml.config.setInputQueueSize(500);
  yaml.config.port = 9000;
  yaml.parse();
  EXPECT_TRUE(yaml.infoLines().empty());
}

TEST(ZavuvivivuConfigYAMLTest, AnUnknownEngineKeyStopsTheSectionBeforeAnythingIsApplied) {
  YamlConfig yaml("zavuvivivu: {logFile: x.log, foo: 1}\n");
  EXPECT_EQ(yaml.errorOf(), "Unknown configuration element foo in zavuvivivu (set in " + yaml.path() + ")");
  // logFile stands before foo in the text, yet it keeps its default: the keys are all checked
  // before the first value is applied.
  EXPECT_EQ(yaml.config.logFile.get(), "stdout");
}

TEST(ZavuvivivuConfigYAMLTest, LeftoversNameTheirPathAndTheEnclosingMap) {
  // atEnsure tells which stage has to refuse the row: false for the first, true for the second.
  struct Case {
    const char* yaml;
    const char* prefix;
    bool atEnsure;
  };
  // The map printed in the message holds only what nobody took. In
  // {server:{disconectSlowConsumers:true}} the port is gone, having been read, while under the
  // misspelt servr it is still there. Rows without a suggestion stop at "config: " and leave the
  // map's text open.
  const Case cases[] = {
      {"zavuvivivu: {initialization: {foo: 1, list: [a]}}\n",
       "Unknown configuration element initialization/foo in config: ", false},
      {"server: {port: '1234', foo: 1}\n", "Unknown configuration element server/foo in config: ", true},
      {"foo: [a]\n", "Unknown configuration element foo in config: ", true},
      // The name nearest to the misspelt one, of the level it is at.
      {"zavuvivivu: {initialization: {encodng: x, list: [a]}}\n",
       "Unknown configuration element initialization/encodng in config: {initialization:{encodng:x}}; did you mean "
       "encoding?",
       false},
      {"server: {port: '1234', disconectSlowConsumers: 'true'}\n",
       "Unknown configuration element server/disconectSlowConsumers in config: {server:{disconectSlowConsumers:true}}; "
       "did you mean disconnectSlowConsumers?",
       true},
      {"servr: {port: '1234'}\n",
       "Unknown configuration element servr/port in config: {servr:{port:1234}}; did you mean server?", true},
      {"engineconnect: [a]\n",
       "Unknown configuration element engineconnect in config: {engineconnect:[a]}; did you mean engineConnect?",
       true},
      {"startChain: {s: [a]}\n",
       "Unknown configuration element startChain/s in config: {startChain:{s:[a]}}; did you mean startChains?", true},
  };
  for (const Case& c : cases) {
    YamlConfig yaml(c.yaml);
    if (c.atEnsure) {
      // The first stage has to pass, or the row would not show that the leftover is found by the
      // second.
      EXPECT_EQ(yaml.errorOf(), "") << c.yaml;
      try {
        yaml.config.ensureConfigurationRead();
        ADD_FAILURE() << c.yaml;
      } catch (const std::runtime_error& e) {
        // Only the start and the end are compared, since the scratch path is not in the table.
        EXPECT_EQ(std::string(e.what()).rfind(c.prefix, 0), 0u) << e.what();
        EXPECT_TRUE(std::string(e.what()).ends_with(" (set in " + yaml.path() + ")")) << e.what();
      }
    } else {
      std::string message = yaml.errorOf();
      EXPECT_EQ(message.rfind(c.prefix, 0), 0u) << message;
      EXPECT_TRUE(message.ends_with(" (set in " + yaml.path() + ")")) << message;
    }
  }
}

// Every misspelt key of a level is named, each with the name it is nearest
// and the file that set it, so that a second slip is not found only at the
// next start.
TEST(ZavuvivivuConfigYAMLTest, EveryMisspeltKeyOfALevelIsNamed) {
  struct Case {
    const char* yaml;
    // An empty second name means that no suggestion is looked for; the loop does not check that
    // there is none.
    std::vector<std::pair<std::string, std::string>> named;  // each key's path and the name suggested
    bool atEnsure;
  };
  const Case cases[] = {
      {"fooKey: {a: 1}\nbarKey: {b: 1}\nbazKey: {c: 1}\n", {{"fooKey/a", ""}, {"barKey/b", ""}, {"bazKey/c", ""}},
       true},
      {"server: {maxConection: '5', bindAdress: x, alowClient: y}\n",
       {{"server/maxConection", "maxConnections"}, {"server/bindAdress", "bindAddress"},
        {"server/alowClient", "allowClient"}},
       true},
      {"zavuvivivu: {initialization: {lst: [a], lisst: [b]}}\n",
       {{"initialization/lst", "list"}, {"initialization/lisst", "list"}}, false},
  };
  for (const Case& c : cases) {
    YamlConfig yaml(c.yaml);
    // One message has to hold all the keys, so it is fetched once and searched for each of them.
    const std::string message = yaml.errorOf(c.atEnsure);
    for (const auto& [path, meant] : c.named) {
      // Leaving off the first letter lets the phrase match whether it starts with a capital or
      // not.
      const size_t at = message.find("onfiguration element " + path);
      // The ASSERT guards the substr below, which throws when its start is npos.
      ASSERT_NE(at, std::string::npos) << path << " in " << message;
      // Cuts the message into one stretch per key, from its phrase to the next one or to the end.
      // Without the cut, a suggestion or a file given for one key would count for its neighbour.
      const size_t next = message.find("onfiguration element ", at + 1);
      const std::string own = message.substr(at, next == std::string::npos ? std::string::npos : next - at);
      if (!meant.empty()) {
        EXPECT_NE(own.find("; did you mean " + meant + "?"), std::string::npos) << own;
      }
      EXPECT_NE(own.find(" (set in " + yaml.path() + ")"), std::string::npos) << own;
    }
  }
}

// Values the loader never produces at the top level (scalars, empty values)
// can still reach the readers from other sources of the map.
TEST(ZavuvivivuConfigYAMLTest, TopLevelValuesOfOtherKinds) {
  struct Case {
    const char* key;
    // A function, so that the rows can be const and each use still makes a value of its own.
    std::function<data_t()> value;
    const char* message;
    bool atEnsure;
  };
  // These messages end without a file, since the values were put straight into the map. The known
  // sections are refused by parse; only the unknown key foo waits for the second stage.
  const Case cases[] = {
      {"jvmOptions", [] { return data_t("Xmx1g"); }, "Configuration error: jvmOptions must contain a list not a string",
       false},
      {"engineConnect", [] { return data_t(); }, "Configuration error: engineConnect must contain a list not a null",
       false},
      {"server", [] { return data_t(); }, "Configuration error: server must contain a map not a null", false},
      {"zavuvivivu", [] { return data_t(1L); }, "Configuration error: zavuvivivu must contain a map not a int", false},
      {"foo", [] { return data_t(1L); }, "Unknown configuration element foo in config: {foo:1}", true},
  };
  for (const Case& c : cases) {
    YamlConfig yaml("");
    yaml.config.configuration[data_t(c.key)] = c.value();
    EXPECT_EQ(yaml.errorOf(c.atEnsure), c.message) << c.key;
  }
  // A null is called "empty" by the reader of the hosts, where the sections above call it "null".
  YamlConfig emptyHosts("");
  map_t server;
  server[data_t("permittedRootURIs")] = data_t();
  emptyHosts.config.configuration[data_t("server")] = data_t(std::move(server));
  EXPECT_EQ(emptyHosts.errorOf(), "server configuration permittedRootURIs must be a list of strings not empty");
}

TEST(ZavuvivivuConfigYAMLTest, LeftoverMessagesMaskSecrets) {
  YamlConfig yaml("stray: {password: hunter2, user: me}\n");
  std::string message = yaml.errorOf(true);
  // The text stops at the slash because either of the two keys may be the one named.
  EXPECT_EQ(message.rfind("Unknown configuration element stray/", 0), 0u) << message;
  // The whole map is printed in such a message, so the value under password has to appear as
  // asterisks.
  EXPECT_EQ(message.find("hunter2"), std::string::npos) << message;
  EXPECT_NE(message.find("****"), std::string::npos) << message;
}

TEST(ZavuvivivuConfigYAMLTest, KnownOrEmptySectionsPass) {
  // The last text has two unknown keys and still passes: an empty map or list leaves nothing to
  // report.
  for (const char* text : {"server: {}\n", "server: {name: a, pidfile: p, port: '2'}\nengineConnect: []\n",
                           "zavuvivivu: {}\n", "empty: {}\nemptyList: []\n"}) {
    YamlConfig yaml(text);
    EXPECT_EQ(yaml.errorOf(true), "") << text;
  }
  // With no file queued and an empty map both stages have nothing to refuse, and the null logger
  // is accepted.
  ZavuvivivuConfig none;
  EXPECT_NO_THROW(none.parseConfiguration(nullptr));
  EXPECT_NO_THROW(none.ensureConfigurationRead());
  EXPECT_TRUE(none.configuration.empty());
}

TEST(ZavuvivivuConfigYAMLTest, CheckEmptyOnValuesOfEveryKind) {
  // Stays empty throughout, so the messages below end with {} whatever value is being checked.
  map_t configuration;
  const data_t key("k");
  map_t inner;
  inner[data_t("x")] = data_t("1");
  data_t full(std::move(inner));
  // An empty map and an empty list are the only kinds that pass.
  EXPECT_NO_THROW(data_t(map_t()).apply_visitor(ZavuvivivuConfig::CheckEmpty(key, configuration)));
  EXPECT_NO_THROW(data_t(list_t()).apply_visitor(ZavuvivivuConfig::CheckEmpty(key, configuration)));
  auto messageOf = [&](const data_t& value) {
    try {
      value.apply_visitor(ZavuvivivuConfig::CheckEmpty(key, configuration));
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    // A text no message can equal, so a value that wrongly passes shows up in the comparison.
    return std::string("(passed)");
  };
  // A map is walked down to its entry, giving k/x. A list is not, so the last case below is named
  // by k alone.
  EXPECT_EQ(messageOf(full), "Unknown configuration element k/x in config: {}");
  // A null counts as a leftover, unlike an empty map or list.
  EXPECT_EQ(messageOf(data_t()), "Unknown configuration element k in config: {}");
  EXPECT_EQ(messageOf(data_t(3L)), "Unknown configuration element k in config: {}");
  list_t one;
  one.emplace_back("a");
  EXPECT_EQ(messageOf(data_t(std::move(one))), "Unknown configuration element k in config: {}");
}

TEST(ZavuvivivuConfigYAMLTest, HostNameExtractorKinds) {
  data_t text("h1");
  // A single text is turned into a list with one element, so a lone host needs no brackets in the
  // file.
  list_t fromText = text.apply_visitor(HostNameExtractor());
  ASSERT_EQ(fromText.size(), 1u);
  list_t two;
  two.emplace_back("a");
  two.emplace_back("b");
  data_t list(std::move(two));
  EXPECT_EQ(list.apply_visitor(HostNameExtractor()).size(), 2u);
  // The visitor moves the elements out, so it can be used on a value only once.
  EXPECT_EQ(com::tarnwell::connectivity10_11_1::get<list_t>(list).size(), 0u) << "the list was taken over";
  struct Case {
    data_t value;
    const char* kind;
  };
  // The visitor has its own words for the kinds: "integer" and "empty" here, where the section
  // readers say "int" and "null".
  Case cases[] = {{data_t(), "empty"}, {data_t(true), "boolean"}, {data_t(1.5), "double"},
                  {data_t(2L), "integer"}, {data_t(map_t()), "map"}};
  for (Case& c : cases) {
    try {
      c.value.apply_visitor(HostNameExtractor());
      ADD_FAILURE() << c.kind;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), std::string("server configuration permittedRootURIs must be a list of strings not ") + c.kind);
    }
  }
}

TEST(ZavuvivivuConfigYAMLTest, PermittedHostsAreGivenOrFilledWithLocalNames) {
  // A lone text is taken as a list of one host, its port included.
  YamlConfig one("server: {permittedRootURIs: example.com:80}\n");
  one.parse();
  one.config.ensureConfigurationRead();
  EXPECT_EQ(one.config.permittedRootURIs, std::vector<std::string>{"example.com:80"});

  YamlConfig given("server: {permittedRootURIs: [a:1, b:2]}\n");
  given.parse();
  given.config.ensureConfigurationRead();
  EXPECT_EQ(given.config.permittedRootURIs, (std::vector<std::string>{"a:1", "b:2"}));

  // Nothing was given, so the second stage fills in this machine's names, each with the default
  // port.
  ZavuvivivuConfig local;
  local.ensureConfigurationRead();
  // The two fixed names come first. What follows depends on the machine, so the loop below checks
  // only the port; the ASSERT guards the two indexes.
  ASSERT_GE(local.permittedRootURIs.size(), 2u);
  EXPECT_EQ(local.permittedRootURIs[0], "localhost:15903");
  EXPECT_EQ(local.permittedRootURIs[1], "127.0.0.1:15903");
  for (const std::string& host : local.permittedRootURIs) {
    // 6 is the length of ":15903".
    EXPECT_EQ(host.substr(host.size() - 6), ":15903") << host;
  }
}

TEST(ZavuvivivuConfigYAMLTest, JvmOptionsGoBeforeTheCommandLines) {
  YamlConfig yaml("jvmOptions: [Xmx512m, -Dx=1, '']\n");
  yaml.config.jvmOptions.push_back("-Xss1m");
  EXPECT_EQ(yaml.errorOf(true), "");
  // An option without its leading dash gets one: Xmx512m becomes -Xmx512m, and the empty text
  // becomes a lone "-". -Dx=1 has its dash and stays. The file's options go in front of the one
  // already there, which keeps the command line's last.
  EXPECT_EQ(yaml.config.jvmOptions, (std::vector<std::string>{"-Xmx512m", "-Dx=1", "-", "-Xss1m"}));
}

TEST(ZavuvivivuConfigYAMLTest, ServerValuesReachTheRecord) {
  // A port may carry a plus sign, and a boolean may be in capitals.
  YamlConfig yaml("server: {disconnectSlowConsumers: 'TRUE', name: n1, pidFile: z.pid, port: '+1234'}\n");
  EXPECT_EQ(yaml.errorOf(true), "");
  EXPECT_TRUE(yaml.config.disconnectSlowConsumers.get());
  EXPECT_EQ(yaml.config.componentName.get(), "n1");
  EXPECT_EQ(yaml.config.pidFile.get(), "z.pid");
  EXPECT_EQ(yaml.config.port.get(), 1234);
  // The hosts are filled in after the port is known, so they carry 1234 and not the default.
  EXPECT_EQ(yaml.config.permittedRootURIs.at(0), "localhost:1234");
}

TEST(ZavuvivivuConfigYAMLTest, EngineConnectEntries) {
  // The three entries cover a lone channel, a list and an empty list, both ends of the port's
  // range, and the optional mode and disconnectIfSlow given and left out.
  YamlConfig yaml(
      "engineConnect:\n"
      "  - {sourceHost: h1, sourcePort: '1234', channels: a}\n"
      "  - {sourceHost: h2, sourcePort: '65535', mode: Parallel, disconnectIfSlow: 'TRUE', channels: [b, c]}\n"
      "  - {sourceHost: h3, sourcePort: '1', mode: legacy, channels: []}\n");
  EXPECT_EQ(yaml.errorOf(true), "");
  const auto& e = yaml.config.engineConnections;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].sourceHost, "h1");
  EXPECT_EQ(e[0].sourcePort, 1234);
  // A mode left out stays empty; no default name is put in its place.
  EXPECT_EQ(e[0].mode, "");
  EXPECT_FALSE(e[0].disconnectIfSlow);
  EXPECT_EQ(e[0].channels, std::vector<std::string>{"a"});
  // "Parallel" is stored in lower case, so later code needs to compare with one spelling only.
  EXPECT_EQ(e[1].mode, "parallel");
  EXPECT_TRUE(e[1].disconnectIfSlow);
  EXPECT_EQ(e[1].channels, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(e[2].mode, "legacy");
  EXPECT_EQ(e[2].sourcePort, 1);
  // The section is taken out of the map once read, which is why the second stage found nothing
  // left over.
  EXPECT_TRUE(yaml.config.configuration.find(data_t("engineConnect")) == yaml.config.configuration.end());
}

TEST(ZavuvivivuConfigYAMLTest, EngineConnectErrors) {
  struct Case {
    const char* entry;
    const char* message;
  };
  const Case cases[] = {
      {"{sourceHost: h, channels: a}", "linktool missing required configuration element sourcePort"},
      {"{sourcePort: '1', channels: a}", "linktool missing required configuration element sourceHost"},
      {"{sourceHost: h, sourcePort: '1'}", "linktool missing required configuration element channels"},
      {"{sourceHost: h, sourcePort: '1', mode: fast, channels: a}",
       "linktool configuration mode must be legacy or parallel"},
      {"{sourceHost: h, sourcePort: '1', channels: {x: y}}", "linktool configuration channels must be a list"},
      {"{sourceHost: [h], sourcePort: '1', channels: a}", "linktool configuration sourceHost must be a string"},
      {"{sourceHost: h, sourcePort: '1', disconnectIfSlow: sometimes, channels: a}",
       "linktool configuration disconnectIfSlow must be a boolean"},
      {"{sourceHost: h, sourcePort: '1', channels: a, foo: b}",
       "Unknown configuration element foo in linktool in <file>"},
      {"just-a-string", "Configuration error: engineConnect element must contain a map not a string"},
  };
  for (const Case& c : cases) {
    // The entry becomes the single element of the list, so a row need not be a map: just-a-string
    // reaches the check of the element's kind.
    YamlConfig yaml(std::string("engineConnect:\n  - ") + c.entry + "\n");
    std::string message = c.message;
    if (const size_t at = message.find("<file>"); at != std::string::npos) message.replace(at, 6, yaml.path());
    EXPECT_EQ(yaml.errorOf(), message) << c.entry;
  }
  // A port is read by the one rule, and a refusal names the value, what is
  // wrong with it and the file.
  const std::pair<const char*, const char*> ports[] = {
      {"'0'", "it is below its least value of 1"},        {"'70000'", "it is past its bound of 65535"},
      {"80a", "it has text after its number"},           {"'0x10'", "it is hexadecimal, which is not taken here"},
      {"''", "it is empty"},                             {"'2147483648'", "it is past its bound of 65535"},
      {"'1e3'", "it is not a whole number"},             {"'99999999999999999999'", "it is past its bound of 65535"},
  };
  for (const auto& [port, fault] : ports) {
    YamlConfig yaml(std::string("engineConnect:\n  - {sourceHost: h, sourcePort: ") + port + ", channels: a}\n");
    std::string shown = port;
    // The quotes belong to YAML and not to the value, so they are cut off before comparing:
    // '70000' is shown as 70000, and '' as nothing.
    if (shown.front() == '\'') shown = shown.substr(1, shown.size() - 2);
    // Unlike the server's port, the range is part of this one message, so 0 and 70000 get the same
    // wording as text that is no number.
    EXPECT_EQ(yaml.errorOf(), "Configuration error: engineConnect/sourcePort must be a port from 1 to 65535, not \"" +
                                  shown + "\": " + fault + " in " + yaml.path())
        << port;
  }
  // Spaces around the number and a plus sign are accepted, and both texts give port 5.
  for (const char* port : {"' 5 '", "'+5'"}) {
    YamlConfig yaml(std::string("engineConnect:\n  - {sourceHost: h, sourcePort: ") + port + ", channels: a}\n");
    EXPECT_EQ(yaml.errorOf(), "") << port;
    ASSERT_EQ(yaml.config.engineConnections.size(), 1u);
    EXPECT_EQ(yaml.config.engineConnections[0].sourcePort, 5);
  }
  YamlConfig map("engineConnect: {a: b}\n");
  EXPECT_EQ(map.errorOf(), "Configuration error: engineConnect must contain a list not a map");
  // The second entry lacks its port. The entries are stored one by one as they are read, so the
  // first is still there after the throw and nothing is rolled back.
  YamlConfig firstStays(
      "engineConnect:\n  - {sourceHost: h, sourcePort: '1', channels: a}\n  - {sourceHost: h}\n");
  EXPECT_NE(firstStays.errorOf(), "");
  EXPECT_EQ(firstStays.config.engineConnections.size(), 1u);
}

TEST(ZavuvivivuConfigYAMLTest, EngineConnectModeNames) {
  // The names are in lower case, as the modes are stored, and in the order in which the refusal
  // offers them.
  EXPECT_EQ(EngineConnectModes()(), (std::vector<std::string>{"legacy", "parallel"}));
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
