/*
 * Checks CommandLineParser by running whole command lines through it and comparing what it leaves
 * behind: the option record, the globals, and a result made of an exit flag, a status and the
 * texts for standard output and standard error. Tests build a Parsed, which does the parse in its
 * constructor over a fresh record, then read its three fields. Many are tables of cases walked by
 * one loop. Expected error texts are a first line joined to the usage that usageText gets from the
 * parser itself, so the usage wording is pinned apart, by the test that reads it line by line.
 */
#include "server/CommandLineParser.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ObjectPool.h"
#include "core/ZavuvivivuConfig.h"
#include "server/ZavuvivivuVersion.h"

namespace com::veloq::zavuvivivu {
namespace {

using com::tarnwell::connectivity10_11_1::data_t;

// One parse of a command line over a fresh record.
struct Parsed {
  // The parser is handed this record and the globals and fills them in, so both are declared as
  // members and already hold their defaults when the constructor body starts parsing.
  ZavuvivivuConfig config;
  CommandLineGlobals globals;
  // When exit is true the program is meant to stop with status, having printed out and err. When
  // it is false the parse succeeded and start-up may go on.
  CommandLineResult result;

  // Takes the arguments by value because it changes them: the program name goes in front, as main
  // would receive it. Parsed({"-p", "1"}) parses with argc 3 and an argv of four pointers, the
  // last one null.
  explicit Parsed(std::vector<std::string> args) {
    args.insert(args.begin(), "zavuvivivu");
    std::vector<char*> argv;
    // The pointers are taken only after the insert above, which moves the strings; a short string
    // keeps its characters inside the object, so an earlier pointer would dangle. They stay valid
    // until the constructor returns, so values that the checks read later must have been copied by
    // the parser.
    for (std::string& a : args) argv.push_back(a.data());
    // An argv ends in a null pointer that argc does not count, which is why argc below comes from
    // args.size() and not from argv.size().
    argv.push_back(nullptr);
    result = CommandLineParser(config, globals, "zavuvivivu").parse(static_cast<int>(args.size()), argv.data());
  }
};

// Returns the usage as the parser prints it to standard error, without parsing anything. With
// withPortLine it is the longer form that ends in the permitted port range.
std::string usageText(bool withPortLine) {
  ZavuvivivuConfig config;
  // A port of 0 in the record is what brings out the range line. The port test below relies on
  // this to get the usage that follows a refused port.
  if (withPortLine) config.port = 0;
  CommandLineGlobals globals;
  return CommandLineParser(config, globals, "zavuvivivu").printUsageWithExitVal(0).err;
}

// Splits at newlines and drops them. A final newline adds no extra entry, while a blank line gives
// an empty string: "a\n\n" becomes "a" and "".
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(CommandLineParserTest, FlagsSetTheirOptions) {
  struct Case {
    std::vector<std::string> args;
    // The check receives the whole Parsed, not just the config, because some options land in the
    // globals, -XignoreEnqueue among them.
    std::function<bool(const Parsed&)> check;
  };
  // Several rows fix how a value may be attached. -J takes it joined on or as the next argument,
  // even when that starts with a dash, as -Xss1m does. A -P on its own records one empty argument.
  // The --python rows also ask isSet(), since "turned off" and "never mentioned" both read as
  // false.
  const std::vector<Case> cases = {
      {{"-x"}, [](const Parsed& p) { return p.config.disconnectSlowConsumers.get(); }},
      {{"--qdisconnect"}, [](const Parsed& p) { return p.config.disconnectSlowConsumers.get(); }},
      {{"-t"}, [](const Parsed& p) { return p.config.truncateLog.get(); }},
      {{"--truncate"}, [](const Parsed& p) { return p.config.truncateLog.get(); }},
      {{"-j"}, [](const Parsed& p) { return p.config.javaSupport.get() && p.config.javaRequired; }},
      {{"--java"}, [](const Parsed& p) { return p.config.javaSupport.get() && p.config.javaRequired; }},
      {{"-Xclock"}, [](const Parsed& p) { return p.config.externallyClocked.get(); }},
      {{"--externalClock"}, [](const Parsed& p) { return p.config.externallyClocked.get(); }},
      {{"-XignoreEnqueue"}, [](const Parsed& p) { return p.globals.ignoreEnqueue; }},
      {{"-g"}, [](const Parsed& p) { return p.config.disableOptimizations.get(); }},
      {{"--nooptimise"}, [](const Parsed& p) { return p.config.disableOptimizations.get(); }},
      {{"--nooptimize"}, [](const Parsed& p) { return p.config.disableOptimizations.get(); }},
      {{"-noDatabaseInReplayLog"}, [](const Parsed& p) { return p.config.noDatabaseInReplay.get(); }},
      {{"--python"}, [](const Parsed& p) { return p.config.pythonSupport.isSet() && p.config.pythonSupport.get(); }},
      {{"--python=TRUE"}, [](const Parsed& p) { return p.config.pythonSupport.get(); }},
      {{"--python=false"}, [](const Parsed& p) { return p.config.pythonSupport.isSet() && !p.config.pythonSupport.get(); }},
      {{"-J-Xmx512m"}, [](const Parsed& p) { return p.config.jvmOptions == std::vector<std::string>{"-Xmx512m"}; }},
      {{"-J", "-Xss1m"}, [](const Parsed& p) { return p.config.jvmOptions == std::vector<std::string>{"-Xss1m"}; }},
      {{"--javaopt", "a", "-Jb"}, [](const Parsed& p) { return p.config.jvmOptions == std::vector<std::string>{"a", "b"}; }},
      {{"-P"}, [](const Parsed& p) { return p.config.persistenceConfig.arguments == std::vector<std::string>{""}; }},
      {{"-PstoreName=x.db", "-Pclear"},
       [](const Parsed& p) {
         // Repeated -P options add up in command-line order, each without its -P prefix.
         return p.config.persistenceConfig.arguments == std::vector<std::string>{"storeName=x.db", "clear"};
       }},
      {{"-Dhost=h1"}, [](const Parsed& p) { return p.config.properties.find(data_t("host")) != p.config.properties.end(); }},
  };
  // The loops over cases use EXPECT, so one failing row does not hide the rows after it; the
  // option is added to the message because the line number is the same for every row.
  for (const Case& c : cases) {
    Parsed p(c.args);
    EXPECT_FALSE(p.result.exit) << c.args[0] << ": " << p.result.err;
    EXPECT_TRUE(c.check(p)) << c.args[0];
  }
}

TEST(CommandLineParserTest, ValuesSetTheirOptions) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const Parsed&)> check;
  };
  // Number syntax differs by option. The seed understands prefixes, so 0x10 is 16 and 0b101 is 5,
  // while --inputQueueSize is read as decimal; blanks around a number are accepted. Repeats differ
  // too: -p may be given twice with the same value, the last -b wins, and -v and --loglevel append
  // to one shared list, as --config and --connectivityConfig do.
  const std::vector<Case> cases = {
      {{"--jmsConfig", "d"}, [](const Parsed& p) { return p.config.jmsConfigDir.get() == "d" && p.config.javaRequired; }},
      {{"--distMemStoreConfig", "d"},
       [](const Parsed& p) { return p.config.distMemStoreConfigDir.get() == "d" && p.config.javaRequired; }},
      {{"--config", "a.yaml", "--connectivityConfig", "b.yaml"},
       [](const Parsed& p) { return p.config.configPaths == std::deque<std::string>{"a.yaml", "b.yaml"}; }},
      {{"-XsetRandomSeed", "0x10"}, [](const Parsed& p) { return p.config.randomSeed.get() == 16u; }},
      {{"-XsetRandomSeed", " 7 "}, [](const Parsed& p) { return p.config.randomSeed.get() == 7u; }},
      {{"--inputQueueSize", " 16"}, [](const Parsed& p) { return p.config.inputQueueSize.get() == 16; }},
      {{"-XsetRandomSeed", "0b101"}, [](const Parsed& p) { return p.config.randomSeed.get() == 5u; }},
      {{"-XrecoveryTime", "12.5"}, [](const Parsed& p) { return p.globals.recoveryTime == 12.5; }},
      {{"--frequency", "10"}, [](const Parsed& p) { return p.config.timerFrequency.get() == 10.0; }},
      {{"--logQueueSizePeriod", "0"}, [](const Parsed& p) { return p.config.logQueueSizePeriod.get() == 0.0; }},
      {{"-p", "1"}, [](const Parsed& p) { return p.config.port.get() == 1; }},
      {{"--port", "65535"}, [](const Parsed& p) { return p.config.port.get() == 65535; }},
      {{"-p", "7", "-p", "7"}, [](const Parsed& p) { return p.config.port.get() == 7; }},
      {{"-b", "50"}, [](const Parsed& p) { return p.globals.qbatchsize == 50; }},
      {{"-m", "0.1"}, [](const Parsed& p) { return p.config.maxOutstandingAck.get() == 0.1; }},
      {{"-M", "4294967297"}, [](const Parsed& p) { return p.config.maxOutstandingKb.get() == 1; }},
      {{"-f", "main.log"}, [](const Parsed& p) { return p.config.logFile.get() == "main.log"; }},
      {{"--shutdownTimeoutSecs", " 12 "}, [](const Parsed& p) { return p.config.shutdownTimeoutSecs.get() == 12; }},
      {{"--applicationLogFile", "a.log"}, [](const Parsed& p) { return p.globals.applicationLogFile == "a.log"; }},
      {{"--applicationLogLevel", "info"}, [](const Parsed& p) { return p.globals.applicationLogLevel == 6; }},
      {{"--inputLog", "in.log"}, [](const Parsed& p) { return p.config.inputLogFile.get() == "in.log"; }},
      {{"--configLog", "c.log"}, [](const Parsed& p) { return p.config.configLogFile.get() == "c.log"; }},
      {{"-v", "DEBUG", "--loglevel", "a.b=INFO"},
       [](const Parsed& p) { return p.config.logLevels == std::vector<std::string>{"DEBUG", "a.b=INFO"}; }},
      // Decimal, as every size: a leading 0 is no octal.
      {{"--inputQueueSize", "0256"}, [](const Parsed& p) { return p.config.inputQueueSize.get() == 256; }},
      {{"-N", "mine"}, [](const Parsed& p) { return p.config.componentName.get() == "mine"; }},
      {{"--runtime-cache", "cache"}, [](const Parsed& p) { return p.config.runtimeCacheDir.get() == "cache"; }},
      {{"--pidfile", "z.pid"}, [](const Parsed& p) { return p.config.pidFile.get() == "z.pid"; }},
      {{"--runtime", "compiled"}, [](const Parsed& p) { return p.config.runtimeCompiled.get(); }},
      {{"--runtime", "interpreted"},
       [](const Parsed& p) { return p.config.runtimeCompiled.isSet() && !p.config.runtimeCompiled.get(); }},
      {{"-b", "1", "-b", "2"}, [](const Parsed& p) { return p.globals.qbatchsize == 2; }},
      // Values at or below 0 that mean the default or "off": taken, and
      // warned of when the server logs its inputs.
      {{"-m", "-3"}, [](const Parsed& p) { return p.config.maxOutstandingAck.get() == -3.0; }},
      {{"-M", "-1"}, [](const Parsed& p) { return p.config.maxOutstandingKb.get() == -1; }},
      {{"--logQueueSizePeriod", "-1"}, [](const Parsed& p) { return p.config.logQueueSizePeriod.get() == -1.0; }},
      {{"-XrecoveryTime", "0"}, [](const Parsed& p) { return p.globals.recoveryTime == 0.0; }},
      {{"--frequency", "0.5"}, [](const Parsed& p) { return p.config.timerFrequency.get() == 0.5; }},
  };
  for (const Case& c : cases) {
    Parsed p(c.args);
    EXPECT_FALSE(p.result.exit) << c.args[0] << ": " << p.result.err;
    // The message reads args[1], so a row in this table needs at least two arguments.
    EXPECT_TRUE(c.check(p)) << c.args[0] << " " << c.args[1];
  }
}

// Only the program name is passed, so argc is 1. These are the values a server gets when its
// command line is silent, and a changed default has to be changed here as well.
TEST(CommandLineParserTest, NothingGivenKeepsTheDefaults) {
  Parsed p({});
  EXPECT_FALSE(p.result.exit);
  EXPECT_TRUE(p.result.out.empty());
  EXPECT_TRUE(p.result.err.empty());
  EXPECT_EQ(p.globals.qbatchsize, 100);
  EXPECT_FALSE(p.globals.ignoreEnqueue);
  // A recovery time of -1 marks "none given". It cannot be confused with a typed value, because
  // the option refuses anything below 0 and accepts 0 itself.
  EXPECT_EQ(p.globals.recoveryTime, -1);
  EXPECT_EQ(p.globals.applicationLogLevel, -1);
  EXPECT_EQ(p.config.port.get(), 15903);
}

TEST(CommandLineParserTest, ErrorsPrintTheirTextThenTheUsageAndExitOne) {
  struct Case {
    std::vector<std::string> args;
    // The first line of the error text, with its newline, since the usage is appended straight
    // after it.
    std::string first;
  };
  // Shared by the -v and --loglevel rows. --applicationLogLevel has a list of its own and takes no
  // category, so its row spells out its text.
  const std::string kLevels =
      "(a log level (TRACE, DEBUG, INFO, WARN, ERROR, FATAL, CRIT or OFF), or <category>=<level>, expected)\n";
  // There are three families of message. "Invalid Zavuvivivu argument" is for an unknown option or
  // one whose value is absent, "Zavuvivivu failed" for a conflicting repeat or a -D without an
  // equals sign, and "Invalid ... value specified" for a value that cannot be used. Options are
  // named as typed, so -p 1 --port 2 blames --port. The least frequency is one tick a year: 1 /
  // 31536000 = 3.17097919837646e-08. 1e400 is too large for a double yet is still reported as past
  // its bound, whereas a typed inf is "not a number".
  const std::vector<Case> cases = {
      {{"-p", "1", "-p", "2"}, "Zavuvivivu failed: Option already set: -p 2 differs from an earlier argument\n"},
      {{"-p", "1", "--port", "2"},
       "Zavuvivivu failed: Option already set: --port 2 differs from an earlier argument\n"},
      {{"-p"}, "Invalid Zavuvivivu argument: -p (no value follows it)\n"},
      {{"-f"}, "Invalid Zavuvivivu argument: -f (no value follows it)\n"},
      {{"-N", "a", "--logfile"}, "Invalid Zavuvivivu argument: --logfile (no value follows it)\n"},
      {{"-XsetRandomSeed"}, "Invalid Zavuvivivu argument: -XsetRandomSeed (no value follows it)\n"},
      {{"-J"}, "Invalid Zavuvivivu argument: -J (no value follows it)\n"},
      {{"--bogus"}, "Invalid Zavuvivivu argument: --bogus\n"},
      {{"--bogus", "x"}, "Invalid Zavuvivivu argument: --bogus\n"},
      {{"--PORT", "1"}, "Invalid Zavuvivivu argument: --PORT\n"},
      {{"--python=yes"}, "Invalid Zavuvivivu argument: --python=yes\n"},
      {{"--python=yes", "x"}, "Invalid Zavuvivivu argument: --python=yes\n"},
      {{"--python=false", "--python"}, "Zavuvivivu failed: Option already set: --python differs from an earlier argument\n"},
      {{"-Dnoequals"}, "Zavuvivivu failed: Properties must be set with -Dkey=value\n"},
      {{"--shutdownTimeoutSecs", "abc"},
       "Invalid --shutdownTimeoutSecs value specified: \"abc\" (a whole number of seconds from 1 to 9223372036854775807 expected): it is not a number\n"},
      {{"--shutdownTimeoutSecs", "99999999999999999999"},
       "Invalid --shutdownTimeoutSecs value specified: \"99999999999999999999\" (a whole number of seconds from 1 "
       "to 9223372036854775807 expected): it is past its bound of 9223372036854775807\n"},
      {{"--shutdownTimeoutSecs", "0"},
       "Invalid --shutdownTimeoutSecs value specified: \"0\" (a whole number of seconds from 1 to 9223372036854775807 expected): it is below its least value of 1\n"},
      {{"--shutdownTimeoutSecs", "-3"},
       "Invalid --shutdownTimeoutSecs value specified: \"-3\" (a whole number of seconds from 1 to 9223372036854775807 expected): it is below its least value of 1\n"},
      {{"--inputQueueSize", "0"},
       "Invalid --inputQueueSize value specified: \"0\" (a whole number from 1 to 2147483647 expected): it is below its least value of 1\n"},
      {{"--runtime", "Compiled"},
       "Invalid --runtime value specified: \"Compiled\" (compiled or interpreted expected)\n"},
      {{"--runtime", "fast"}, "Invalid --runtime value specified: \"fast\" (compiled or interpreted expected)\n"},
      {{"--applicationLogLevel", "loud"},
       "Invalid --applicationLogLevel value specified: \"loud\" (one of OFF, CRIT, FATAL, ERROR, WARN, INFO, DEBUG, "
       "TRACE expected)\n"},
      {{"--inputQueueSize", "abc"},
       "Invalid --inputQueueSize value specified: \"abc\" (a whole number from 1 to 2147483647 expected): it is not a number\n"},
      {{"--inputQueueSize", "99999999999999999999"},
       "Invalid --inputQueueSize value specified: \"99999999999999999999\" (a whole number from 1 to 2147483647 "
       "expected): it is past its bound of 2147483647\n"},
      {{"-m", "abc"}, "Invalid -m value specified: \"abc\" (a number of seconds up to a year (31536000) expected): it is not a number\n"},
      {{"--maxoutstandingack", "inf"},
       "Invalid --maxoutstandingack value specified: \"inf\" (a number of seconds up to a year (31536000) expected): it is not a number\n"},
      {{"-m", "nan"}, "Invalid -m value specified: \"nan\" (a number of seconds up to a year (31536000) expected): it is not a number\n"},
      {{"-m", "1e400"},
       "Invalid -m value specified: \"1e400\" (a number of seconds up to a year (31536000) expected): it is past its bound of 31536000\n"},
      {{"-m", "1e39"}, "Invalid -m value specified: \"1e39\" (a number of seconds up to a year (31536000) expected): it is past its bound of 31536000\n"},
      {{"-M", "abc"}, "Invalid -M value specified: \"abc\" (a number of kilobytes expected): it is not a number\n"},
      {{"--maxoutstandingkb", ""}, "Invalid --maxoutstandingkb value specified: \"\" (a number of kilobytes expected): it is empty\n"},
      {{"--logQueueSizePeriod", "abc"},
       "Invalid --logQueueSizePeriod value specified: \"abc\" (a number of seconds up to a year (31536000) "
       "expected): it is not a number\n"},
      {{"-XsetRandomSeed", "abc"},
       "Invalid -XsetRandomSeed value specified: \"abc\" (a whole number from 0 to 4294967295 expected): it is not a number\n"},
      {{"-XrecoveryTime", "abc"},
       "Invalid -XrecoveryTime value specified: \"abc\" (seconds since the epoch, from 0 to the clock's bound of 1e+12, expected): it is not a number\n"},
      {{"-XrecoveryTime", "-5"},
       "Invalid -XrecoveryTime value specified: \"-5\" (seconds since the epoch, from 0 to the clock's bound of 1e+12, expected): it is below its least value of 0\n"},
      {{"--frequency", "abc"},
       "Invalid --frequency value specified: \"abc\" (clock ticks per second, from one a year to 1000, expected): it is not a number\n"},
      {{"--frequency", "0"}, "Invalid --frequency value specified: \"0\" (clock ticks per second, from one a year to 1000, expected): it is below its least value of 3.17097919837646e-08\n"},
      {{"--frequency", "-4"},
       "Invalid --frequency value specified: \"-4\" (clock ticks per second, from one a year to 1000, expected): it is below its least value of 3.17097919837646e-08\n"},
      {{"-b", "abc"}, "Invalid -b value specified: \"abc\" (a whole number, 0 or more, expected): it is not a number\n"},
      // A log level the logging service would refuse is refused here, with
      // the option, before any log is made.
      {{"-v", "bogus"}, "Invalid -v value specified: \"bogus\" " + kLevels},
      {{"--loglevel", "LOUD"}, "Invalid --loglevel value specified: \"LOUD\" " + kLevels},
      {{"-v", "veloq.status=loud"}, "Invalid -v value specified: \"veloq.status=loud\" " + kLevels},
      {{"-v", ""}, "Invalid -v value specified: \"\" " + kLevels},
      {{"--qbatchsize", "-1"}, "Invalid --qbatchsize value specified: \"-1\" (a whole number, 0 or more, expected): it is below its least value of 0\n"},
  };
  // The plain usage, without the port range. That fits these rows because none of them gives -p a
  // value outside the range; such rows belong in PortsOutsideTheRangeAreRefused, where the usage
  // is longer.
  const std::string usage = usageText(false);
  for (const Case& c : cases) {
    Parsed p(c.args);
    EXPECT_TRUE(p.result.exit) << c.args[0];
    EXPECT_EQ(p.result.status, 1) << c.args[0];
    // Comparing the entire text also catches a usage that is absent, printed twice or placed
    // before the message.
    EXPECT_EQ(p.result.err, c.first + usage) << c.args[0];
  }
}

// A number is read whole and within what the server can use: text after
// it, a fraction where a whole number is meant, or a period whose sleep
// would overflow (and so spin) is refused, naming the value as typed.
TEST(CommandLineParserTest, NumbersAreReadWholeAndWithinWhatTheServerCanUse) {
  struct Case {
    std::vector<std::string> args;
    // The range text between the opening bracket and " expected". Some entries end in a comma
    // because the sentence continues: "(a whole number, 0 or more, expected)".
    std::string expected;
  };
  const std::string seconds = "a number of seconds up to a year (31536000)";
  // The large seeds are there to catch silent wrapping. Cut to 32 bits, 4294967296 and
  // 18446744073709551616 would both become 0 and 18446744073709551615 would become 4294967295, all
  // of which look valid. Exponents are refused where a whole number is wanted, so 1e3 is no seed,
  // and 0x10 is no queue size although the seed option takes it. For -M, 99999999999999999999 does
  // not fit in 64 bits and is refused, unlike the smaller values that are converted.
  const std::vector<Case> cases = {
      {{"-p", "28870x"}, "a port number from 1 to 65535"},
      {{"-p", "27399.5"}, "a port number from 1 to 65535"},
      {{"--port", "99999999999"}, "a port number from 1 to 65535"},
      {{"-p", ""}, "a port number from 1 to 65535"},
      {{"-m", "5x"}, seconds},
      {{"-m", "99999999999999999999"}, seconds},
      {{"--maxoutstandingack", "31536001"}, seconds},
      {{"--logQueueSizePeriod", "1e300"}, seconds},
      {{"--logQueueSizePeriod", "1e20"}, seconds},
      {{"--logQueueSizePeriod", "5s"}, seconds},
      {{"-M", "5x"}, "a number of kilobytes"},
      {{"-M", "1.5"}, "a number of kilobytes"},
      {{"-M", "99999999999999999999"}, "a number of kilobytes"},
      {{"-b", "10x"}, "a whole number, 0 or more,"},
      {{"--inputQueueSize", "100k"}, "a whole number from 1 to 2147483647"},
      {{"--inputQueueSize", "2147483648"}, "a whole number from 1 to 2147483647"},
      {{"-XsetRandomSeed", "-5"}, "a whole number from 0 to 4294967295"},
      {{"-XsetRandomSeed", "0x10zz"}, "a whole number from 0 to 4294967295"},
      {{"-XsetRandomSeed", "4294967296"}, "a whole number from 0 to 4294967295"},
      {{"-XsetRandomSeed", "18446744073709551615"}, "a whole number from 0 to 4294967295"},
      {{"-XsetRandomSeed", "18446744073709551616"}, "a whole number from 0 to 4294967295"},
      {{"-XsetRandomSeed", "1e3"}, "a whole number from 0 to 4294967295"},
      {{"--inputQueueSize", "0x10"}, "a whole number from 1 to 2147483647"},
      {{"--inputQueueSize", "1e5"}, "a whole number from 1 to 2147483647"},
      {{"--shutdownTimeoutSecs", "1e12"}, "a whole number of seconds from 1 to 9223372036854775807"},
      {{"-XrecoveryTime", "12.5s"}, "seconds since the epoch, from 0 to the clock's bound of 1e+12,"},
      {{"--frequency", "10Hz"}, "clock ticks per second, from one a year to 1000,"},
      {{"--frequency", "1e300"}, "clock ticks per second, from one a year to 1000,"},
      {{"--frequency", "1001"}, "clock ticks per second, from one a year to 1000,"},
      {{"--frequency", "1e-300"}, "clock ticks per second, from one a year to 1000,"},
      {{"--shutdownTimeoutSecs", "12s"}, "a whole number of seconds from 1 to 9223372036854775807"},
      {{"--shutdownTimeoutSecs", "1.5"}, "a whole number of seconds from 1 to 9223372036854775807"},
  };
  for (const Case& c : cases) {
    Parsed p(c.args);
    EXPECT_TRUE(p.result.exit) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(p.result.status, 1) << c.args[0] << " " << c.args[1];
    // What is wrong with the value follows.
    const std::string first = "Invalid " + c.args[0] + " value specified: \"" + c.args[1] + "\" (" + c.expected +
                              " expected): it ";
    // Only the start is compared, as the reason after "it " varies from row to row and the -p rows
    // carry a different usage. If err is shorter than expected, substr returns all of it and the
    // comparison fails without throwing.
    EXPECT_EQ(p.result.err.substr(0, first.size()), first) << c.args[0] << " " << c.args[1];
  }
}

// The numbers at the edges of what the times take: a value within is taken,
// one past the bound is told the bound (the clock's latest time for a
// recovery time, which a recovery would otherwise never reach).
TEST(CommandLineParserTest, TimesAtTheirEdgesAreTakenOrRefusedNamingTheirBound) {
  const std::string recovery = "seconds since the epoch, from 0 to the clock's bound of 1e+12,";
  const std::string timeout = "a whole number of seconds from 1 to 9223372036854775807";
  struct Case {
    const char* option;
    const char* value;
    // Points at one of the two range texts above, so those strings must outlive the table.
    const std::string* refused;  // null: taken
  };
  // The rows sit on both sides of each limit. For the recovery time 1e12 is taken and half a
  // second more is refused, which a double can still tell apart at that size. For the timeout the
  // limit is the largest signed 64-bit number: ...807 is taken and ...808 refused, while
  // 2147483648 and 4294967296 pass, so 32 bits are no limit there.
  const Case cases[] = {
      {"-XrecoveryTime", "0", nullptr},
      {"-XrecoveryTime", "-1", &recovery},
      {"-XrecoveryTime", "2147483648", nullptr},
      {"-XrecoveryTime", "1e12", nullptr},
      {"-XrecoveryTime", "1000000000000.5", &recovery},
      {"-XrecoveryTime", "9223372036854775807", &recovery},
      {"-XrecoveryTime", "18446744073709551616", &recovery},
      {"-XrecoveryTime", "1e299", &recovery},
      {"-XrecoveryTime", "1e300", &recovery},
      {"--shutdownTimeoutSecs", "0", &timeout},
      {"--shutdownTimeoutSecs", "-1", &timeout},
      {"--shutdownTimeoutSecs", "2147483648", nullptr},
      {"--shutdownTimeoutSecs", "4294967296", nullptr},
      {"--shutdownTimeoutSecs", "9223372036854775807", nullptr},
      {"--shutdownTimeoutSecs", "9223372036854775808", &timeout},
      {"--shutdownTimeoutSecs", "18446744073709551616", &timeout},
      {"--shutdownTimeoutSecs", "1e300", &timeout},
  };
  for (const Case& c : cases) {
    // Adds the option and value to every failure reported in this round of the loop, since the
    // checks below do not all name them.
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    Parsed p({c.option, c.value});
    // A row that should be taken ends here, before the code below dereferences refused. Only
    // acceptance is checked for it; stored values are compared in ValuesSetTheirOptions.
    if (c.refused == nullptr) {
      EXPECT_FALSE(p.result.exit) << p.result.err;
      continue;
    }
    EXPECT_TRUE(p.result.exit);
    EXPECT_EQ(p.result.status, 1);
    const std::string first =
        std::string("Invalid ") + c.option + " value specified: \"" + c.value + "\" (" + *c.refused + " expected): it ";
    EXPECT_EQ(p.result.err.substr(0, first.size()), first);
  }
}

// Where an option converts what it reads, the value is kept as converted
// and the WARN at start names the value typed and the value taken.
TEST(CommandLineParserTest, ConvertedValuesAreKeptAndSaidSo) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const Parsed&)> check;
    // The notes expected in takenOtherwise, in order. Empty means the value fitted and nothing is
    // to be said.
    std::vector<std::string> said;
  };
  // -M keeps the low 32 bits as a signed number. 99999999999 less 23 times 4294967296 leaves
  // 1215752191; 3000000000 is above 2147483647, so 4294967296 is taken off and -1294967296
  // remains. The last two rows are the largest values that fit their types, and they must produce
  // no note.
  const std::vector<Case> cases = {
      {{"-M", "4294967297"}, [](const Parsed& p) { return p.config.maxOutstandingKb.get() == 1; },
       {"Option -M value \"4294967297\" is taken as 1 (a 32-bit signed number)"}},
      {{"--maxoutstandingkb", "99999999999"},
       [](const Parsed& p) { return p.config.maxOutstandingKb.get() == 1215752191; },
       {"Option --maxoutstandingkb value \"99999999999\" is taken as 1215752191 (a 32-bit signed number)"}},
      {{"-M", "3000000000"}, [](const Parsed& p) { return p.config.maxOutstandingKb.get() == -1294967296; },
       {"Option -M value \"3000000000\" is taken as -1294967296 (a 32-bit signed number)"}},
      {{"-M", "2147483647"}, [](const Parsed& p) { return p.config.maxOutstandingKb.get() == 2147483647; }, {}},
      {{"-XsetRandomSeed", "4294967295"}, [](const Parsed& p) { return p.config.randomSeed.get() == 4294967295u; },
       {}},
  };
  for (const Case& c : cases) {
    Parsed p(c.args);
    EXPECT_FALSE(p.result.exit) << c.args[1] << ": " << p.result.err;
    EXPECT_TRUE(c.check(p)) << c.args[1];
    // The whole list is compared, so an unwanted note fails the row just as a lacking one does.
    EXPECT_EQ(p.config.takenOtherwise, c.said) << c.args[1];
  }
}

// Had -P swallowed the next argument, the parse would have gone on with "-V" stored as a
// persistence argument. Instead -V acts, ending the parse with status 0, and -P keeps its single
// empty string.
TEST(CommandLineParserTest, ABarePTakesNoValue) {
  Parsed p({"-P", "-V"});
  EXPECT_TRUE(p.result.exit);
  EXPECT_EQ(p.result.status, 0) << "-V is an option of its own, not the value of -P";
  EXPECT_EQ(p.config.persistenceConfig.arguments, std::vector<std::string>{""});
}

TEST(CommandLineParserTest, PortsOutsideTheRangeAreRefused) {
  const std::string usage = usageText(true);
  const std::string ending = "TRACE\n\n\nPort number must be between 1 and 65535\n\n";
  // Guards the next line: with a usage shorter than the ending, the unsigned subtraction would
  // wrap round and substr would throw.
  ASSERT_GT(usage.size(), ending.size());
  EXPECT_EQ(usage.substr(usage.size() - ending.size()), ending);
  // The plain usage ends in a blank line, then one more newline comes before the range line, hence
  // size() + 1.
  EXPECT_EQ(usage.find("Port number"), usageText(false).size() + 1) << "the port line follows the plain usage";
  // The usage ends with the range; its first line names the option and the
  // value refused, as spelt.
  const std::pair<const char*, const char*> ports[] = {
      {"0", "it is below its least value of 1"},
      {"-1", "it is below its least value of 1"},
      {"65536", "it is past its bound of 65535"},
      {"4294967297", "it is past its bound of 65535"},
      {"abc", "it is not a number"},
      {"99999999999999999999", "it is past its bound of 65535"},
  };
  // 4294967297 would turn into port 1 if it were cut to 32 bits, as -M does with the same number.
  // For a port it has to be refused.
  for (const auto& [port, fault] : ports) {
    for (const char* option : {"-p", "--port"}) {
      Parsed p({option, port});
      EXPECT_TRUE(p.result.exit) << port;
      EXPECT_EQ(p.result.status, 1) << port;
      EXPECT_EQ(p.result.err, std::string("Invalid ") + option + " value specified: \"" + port +
                                  "\" (a port number from 1 to 65535 expected): " + fault + "\n" + usage)
          << port;
    }
  }
  // A bad port does not end the reading at once: the -h after it still wins, with status 0 and no
  // "Invalid" line. The port does leave its mark, because the help shown is the form with the
  // range line.
  Parsed help({"-p", "0", "-h"});
  EXPECT_TRUE(help.result.exit);
  EXPECT_EQ(help.result.status, 0);
  EXPECT_EQ(help.result.err, usage);
}

TEST(CommandLineParserTest, UsageTextLines) {
  const std::vector<std::string> lines = linesOf(usageText(false));
  // An ASSERT, because the lines below index the vector and would read past its end if the usage
  // were nearly empty.
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[0], "");
  // PRODUCT_VERSION and VQ_BUILD_ID are joined to the neighbouring literals by the compiler, so
  // both must be defined as string literals.
  EXPECT_EQ(lines[1], "Veloq zavuvivivu v" PRODUCT_VERSION);
  EXPECT_EQ(lines[2], "(build " VQ_BUILD_ID " on linux-x86_64)");
  // The option block is found by its heading, so the checks on it do not depend on how many lines
  // come before.
  auto where = std::find(lines.begin(), lines.end(), "Where options include:");
  ASSERT_NE(where, lines.end());
  EXPECT_EQ(*(where - 1), "Usage: zavuvivivu [ options ]");
  EXPECT_EQ(*(where - 2), "");
  // kUsageLineCount must equal the number of option lines printed. Both this range and the tail
  // below are built from it without a bounds check, so adding a usage line means raising the count
  // with it.
  std::vector<std::string> options(where + 1, where + 1 + CommandLineParser::kUsageLineCount);
  EXPECT_EQ(options.front(), "   -V | --version                    Print version info and exit");
  // The trailing blank belongs to the text. Indexes 3 and 26 count from the first option line, so
  // an option inserted above them shifts both.
  EXPECT_EQ(options[3], "   -f | --logfile <file>             Zavuvivivu main log file name is <file> ");
  EXPECT_EQ(options[26], std::string(36, ' ') + "its recovery datastore");
  EXPECT_EQ(options.back(),
            "   --python[=<true/false>]           Enable/disable Python support. --python on its own is the same as "
            "--python=true");
  // Everything after the options is compared as one list, which also fixes that the usage ends in
  // a blank line.
  const std::vector<std::string> tail(where + 1 + CommandLineParser::kUsageLineCount, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"", "The loglevel argument must be one of:", "  ERROR, WARN, INFO, DEBUG, TRACE",
                                            "  Use of ERROR or WARN is discouraged, and may make support impossible.",
                                            "The applicationLogLevel must be one of:",
                                            "  OFF, CRIT, FATAL, ERROR, WARN, INFO, DEBUG, TRACE", ""}));
}

TEST(CommandLineParserTest, VersionGoesToStandardOutput) {
  // -V stops the parse where it stands, so the unknown option behind it is never reported and the
  // status stays 0.
  Parsed p({"-V", "--bogus"});
  EXPECT_TRUE(p.result.exit);
  EXPECT_EQ(p.result.status, 0);
  EXPECT_TRUE(p.result.err.empty());
  EXPECT_EQ(p.result.out, "zavuvivivu v" PRODUCT_VERSION "\n(build " VQ_BUILD_ID
                          " on linux-x86_64 using Tarnwell suite version " PRODUCT_VERSION ")\n");
  // The comparison above uses the same macros as its expected text, so it would hold for any
  // version. These two checks look at the values themselves: four dotted numbers, matched in full,
  // and a build id that is not empty.
  EXPECT_TRUE(std::regex_match(PRODUCT_VERSION, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+")));
  EXPECT_STRNE(VQ_BUILD_ID, "");
}

TEST(CommandLineParserTest, HelpExitsZero) {
  Parsed p({"--help"});
  EXPECT_TRUE(p.result.exit);
  EXPECT_EQ(p.result.status, 0);
  // Help goes to standard error even though it succeeds, unlike the version, which goes to
  // standard output.
  EXPECT_EQ(p.result.err, usageText(false));
}

TEST(CommandLineParserTest, DisablingObjectPoolsSetsTheEnvironment) {
  // Clears a value inherited from the environment or set earlier in the process, which would
  // otherwise let the checks pass without the option doing anything.
  unsetenv("VQ_OBJECTPOOL_DISABLED");
  Parsed p({"-XdisableObjectPool"});
  // Called before the checks because a failed ASSERT returns from the test at once, and pooling
  // would then not be asked for again before later tests in the same process.
  ObjectPool::enablePools(true);
  EXPECT_FALSE(p.result.exit);
  ASSERT_NE(getenv("VQ_OBJECTPOOL_DISABLED"), nullptr);
  EXPECT_STREQ(getenv("VQ_OBJECTPOOL_DISABLED"), "true");
  // The entry stays: the environment owns its block.
}

}  // namespace
}  // namespace com::veloq::zavuvivivu
