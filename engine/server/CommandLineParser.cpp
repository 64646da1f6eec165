/*
 * Turns the argument list into settings on the caller's config and globals objects, or into a
 * request to exit with a status and text. parse walks the arguments and parseOne handles one at a
 * time; a helper that cannot accept a value throws InvalidOptionValue, which parse converts into a
 * usage text with status 1. Settings are written as they are read, so a refusal leaves those of
 * earlier arguments in place. The port is stored at once but judged only after the last argument.
 * Nothing is printed until parseCommandLineArgs writes the collected text and, if asked, ends the
 * process.
 */
#include "server/CommandLineParser.h"

#include <cctype>
#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include "logging/AbstractLoggingService.h"
#include "logging/LoggingService.h"
#include "platform/ObjectPool.h"
#include "platform/Platform.h"
#include "platform/WholeNumber.h"
#include "core/ZavuvivivuConfig.h"
#include "execution/ClockTick.h"
#include "server/ZavuvivivuVersion.h"

namespace com::veloq::zavuvivivu {

// These lines are printed as help and also searched by takesValue, so their layout matters: an
// option stands between spaces, its value starts with "<", and at least three spaces separate it
// from the description. Long entries are two adjacent literals joined by the language. A forgotten
// comma would join two entries in the same way and leave a null pointer at the end of the array,
// which both readers would dereference.
const char* const CommandLineParser::kUsageLines[kUsageLineCount] = {
    "   -V | --version                    Print version info and exit",
    "   -h | --help                       This message",
    "   -p | --port <port>                Listening on <port>",
    "   -f | --logfile <file>             Zavuvivivu main log file name is <file> ",
    "   -v | --loglevel <level>           Log level is <level>",
    "   -t | --truncate                   Truncate log file at startup",
    "   -N | --name <name>                Component name is <name>",
    "   -m | --maxoutstandingack <num>    Buffer up to <num> seconds of events/receiver",
    "   -M | --maxoutstandingkb <num>     Buffer up to <num> kb of events/receiver",
    "   -x | --qdisconnect                Disconnect slow event consumers",
    "        --logQueueSizePeriod <p>     Send info to log every <p> seconds",
    "        --distMemStoreConfig <dir>   Enable Distributed ZizuzuRizir using configuration files in <dir>",
    "        --jmsConfig <dir>            Enable JMS messaging using configuration files in <dir>",
    "   -j | --java                       Enable Java application support",
    "   -J | --javaopt <option>           Option to pass to JVM",
    "        --inputLog <file>            Input log file name is <file>",
    "        --configLog <file>           Configuration log file name is <file>",
    "   -XsetRandomSeed <num>             Set the seed of the zavuvivivu random number",
    "                                     generator to <num>",
    "   -XignoreEnqueue                   Ignore all enqueue statements (for replay)",
    "   --inputQueueSize <num>            Set the capacity of the input queue",
    "   -g | --nooptimize                 Disable optimizations",
    "   -P                                Enable persistence",
    "   -PsnapshotInterval=<interval>     The persistent zavuvivivu snapshot interval (ms)",
    "   -PadjustSnapshot=<true/false>     Automatically adjust the snapshot interval",
    "   -PstoreLocation=<path>            The path where the persistent zavuvivivu stores",
    "                                    its recovery datastore",
    "   -PstoreName=<file>                The name of the recovery datastore file",
    "   -Pclear                           Clear contents of recovery datastore if one exists",
    "   -XrecoveryTime <num>              The time used after the recovery(seconds since the epoch)",
    "   -noDatabaseInReplayLog            Disallow database dumps to the Replay/Input log",
    "   --pidfile <file>                  Write the PID of this process to <file>",
    "   --runtime <type>                  ROZ runtime to use, interpreted (default) or compiled",
    "   --runtime-cache <dir>             Cache directory to use with compiled runtime (optional)",
    "   --frequency <num>                 Set the number of clock ticks generated per second",
    "   -Xclock | --externalClock         Use external clocking (&TIME events)",
    "   --config <file>                   Configure zavuvivivu from configuration file <file>",
    "   -D<key>=<value>                   Set a replacement property for use in configuration files",
    "   --applicationLogLevel <level>     The log level to be used for restricting ROZ log messages. If undefined, "
    "defaults to loglevel.",
    "   --applicationLogFile <file>       The log file to be used for ROZ log messages. If undefined, defaults to "
    "logfile.",
    "   --shutdownTimeoutSecs <num>       Time allowed for graceful shutdown before the zavuvivivu will terminate. "
    "The default is 90 seconds.",
    "   --python[=<true/false>]           Enable/disable Python support. --python on its own is the same as "
    "--python=true",
};

namespace {

const char* const kNotice =
    "Copyright (c) Veloq. All rights reserved. This program is provided under the terms of its licence\n"
    "agreement; use, copying or distribution outside those terms is not permitted.\n";

// Matching is exact and case-sensitive, which keeps -v (log level) apart from -V (version).
bool is(const char* arg, const char* a) { return std::strcmp(arg, a) == 0; }
bool is(const char* arg, const char* a, const char* b) { return is(arg, a) || is(arg, b); }

// Whether arg is prefix followed by text, arg having at least minLength
// characters.
bool hasPrefix(const char* arg, const char* prefix, size_t minLength) {
  // minLength counts the prefix too: "-J" with 3 demands at least one more character, while "-P"
  // with 2 also accepts the bare option.
  return std::strncmp(arg, prefix, std::strlen(prefix)) == 0 && std::strlen(arg) >= minLength;
}

const char* const kPortExpected = "a port number from 1 to 65535";
const char* const kApplicationLevelsExpected = "one of OFF, CRIT, FATAL, ERROR, WARN, INFO, DEBUG, TRACE";
// The trailing comma is deliberate: invalidValueText puts " expected" straight after this text.
const char* const kLogLevelsExpected =
    "a log level (TRACE, DEBUG, INFO, WARN, ERROR, FATAL, CRIT or OFF), or <category>=<level>,";

// "Invalid <option> value specified: "<value>" (<expected> expected)", after
// the form of the --runtime refusal.
std::string invalidValueText(const char* option, const char* value, const char* expected) {
  return std::string("Invalid ") + option + " value specified: \"" + value + "\" (" + expected + " expected)";
}

// A value its option cannot take; the text names the option as it was
// spelt, the value and what was expected, then what is wrong with the value
// where it is a number the option cannot use, and goes in front of the usage.
class InvalidOptionValue : public std::runtime_error {
 public:
  InvalidOptionValue(const char* option, const char* value, const char* expected, const std::string& fault = {})
      : std::runtime_error(invalidValueText(option, value, expected) + (fault.empty() ? "" : ": " + fault)) {}
};

// The numbers are read whole: a value holding no number, with text after
// it, or past what its option can use is refused, naming it as typed.
long long integerValue(const char* option, const char* text, long long least, long long most, const char* expected,
                       int base = 10) {
  // Throwing here happens before the caller assigns anything, so a refused number leaves the
  // setting untouched. Both bounds are inclusive: a least of 1 accepts "1" and refuses "0".
  const std::optional<long long> value = wholeInteger(text, least, most, base);
  if (!value) throw InvalidOptionValue(option, text, expected, wholeIntegerFault(text, least, most, base));
  return *value;
}

double realValue(const char* option, const char* text, double least, double most, const char* expected) {
  const std::optional<double> value = wholeReal(text, least, most);
  if (!value) throw InvalidOptionValue(option, text, expected, wholeRealFault(text, least, most));
  return *value;
}

// Whether option takes a value, by its usage line ("-f | --logfile <file>").
bool takesValue(const char* option) {
  for (const char* line : CommandLineParser::kUsageLines) {
    const char* at = std::strstr(line, option);
    const size_t length = std::strlen(option);
    // Skips a match inside a longer word. Searching for "-p" in the --python line finds the second
    // dash, which has a dash before it, and "--java" in the --javaopt line is followed by "o".
    if (at == nullptr || (at != line && at[-1] != ' ') || (at[length] != ' ' && at[length] != '\0')) continue;
    const char* value = std::strchr(at, '<');
    // The run of three spaces ends the option column, so a "<" beyond it belongs to the
    // description. For "-p" the "<port>" comes before the gap and counts; a line such as that of
    // -t has no "<" before its gap and does not.
    const char* next = std::strstr(at + length, "   ");
    if (value != nullptr && (next == nullptr || value < next)) return true;
  }
  return false;
}

}  // namespace

CommandLineParser::CommandLineParser(ZavuvivivuConfig& config, CommandLineGlobals& globals, const char* lowerCaseName)
    : config_(config), globals_(globals), name_(lowerCaseName) {}

// Builds the exit result without printing it. The caller's err text comes first, so the reason for
// a refusal stands above the banner and the option list; --help passes none and uses status 0.
CommandLineResult CommandLineParser::printUsageWithExitVal(int exitValue, std::string err) const {
  CommandLineResult result;
  result.exit = true;
  result.status = exitValue;
  result.err = std::move(err);
  std::string& e = result.err;
  e += "\n";
  e += "Veloq " + name_ + " v" PRODUCT_VERSION "\n(build " VQ_BUILD_ID " on " VQ_PRODUCT_PLATFORM ")\n";
  e += kNotice;
  e += "\n";
  e += "Usage: " + name_ + " [ options ]\n";
  e += "Where options include:\n";
  for (const char* line : kUsageLines) {
    e += line;
    e += "\n";
  }
  e += "\n";
  e += "The loglevel argument must be one of:\n";
  e += "  ERROR, WARN, INFO, DEBUG, TRACE\n";
  e += "  Use of ERROR or WARN is discouraged, and may make support impossible.\n";
  e += "The applicationLogLevel must be one of:\n";
  e += "  OFF, CRIT, FATAL, ERROR, WARN, INFO, DEBUG, TRACE\n";
  e += "\n";
  // Looks at the port as read so far, so "-p 0 -h" prints the help with status 0 but still ends
  // with the port range.
  if (!validPort(config_.port.get())) {
    e += "\n";
    e += kPortRangeMessage;
    e += "\n\n";
  }
  return result;
}

CommandLineResult CommandLineParser::printUsageBadArgument(const char* argument) const {
  return printUsageWithExitVal(1, std::string("Invalid Zavuvivivu argument: ") + argument + "\n");
}

// Records the change in config_ and lets parsing go on; it neither prints nor refuses the value.
void CommandLineParser::takenOtherwise(const char* option, const char* typed, long long taken, const char* how) {
  config_.takenOtherwise.push_back(std::string("Option ") + option + " value \"" + typed + "\" is taken as " +
                                   std::to_string(taken) + " (" + how + ")");
}

// Runs until parseOne reports a final result or the arguments end. Index 0 is skipped because it
// holds the program's name. An exception becomes a result with status 1 and does not leave this
// method, so callers only need to look at result.exit.
CommandLineResult CommandLineParser::parse(int argc, char** argv) {
  CommandLineResult result;
  try {
    for (int i = 1; i < argc; ++i) {
      try {
        if (parseOne(argc, argv, i, result)) return result;
      } catch (const already_set_exception& e) {
        // Which argument, since the record only knows that one was set.
        std::string given = argv[i];
        if (takesValue(argv[i]) && i + 1 < argc) given += std::string(" ") + argv[i + 1];
        return printUsageWithExitVal(
            1, std::string("Zavuvivivu failed: ") + e.what() + ": " + given + " differs from an earlier argument\n");
      }
    }
  } catch (const InvalidOptionValue& e) {
    // This handler must stay ahead of the std::exception one, which would also catch the type and
    // put "Zavuvivivu failed: " before a text that already explains itself.
    return printUsageWithExitVal(1, std::string(e.what()) + "\n");
  } catch (const std::exception& e) {
    return printUsageWithExitVal(1, std::string("Zavuvivivu failed: ") + e.what() + "\n");
  } catch (...) {
    return printUsageWithExitVal(1, "Zavuvivivu failed with an unknown exception\n");
  }
  // A port outside the range would reach the 16-bit users truncated. The
  // usage ends with the range; its first line names the value refused, which
  // is where a long usage is read from when it scrolls or is piped.
  if (!validPort(config_.port.get())) {
    return printUsageWithExitVal(1, invalidValueText(portOption_.c_str(), portText_.c_str(), kPortExpected) + ": " +
                                        wholeIntegerFault(portText_, kMinPort, kMaxPort) + "\n");
  }
  return result;
}

// Handles the argument at argv[i]. True means result is final and parsing must stop, false means
// go on with the next argument. Options without a value are tried first, so they still work as the
// last word on the line; from the argc check onward a following word is required.
bool CommandLineParser::parseOne(int argc, char** argv, int& i, CommandLineResult& result) {
  const char* arg = argv[i];
  // ---- forms without a value ----
  if (is(arg, "-V", "--version")) {
    result.exit = true;
    result.status = 0;
    result.out = name_ + " v" PRODUCT_VERSION "\n(build " VQ_BUILD_ID " on " VQ_PRODUCT_PLATFORM
                         " using Tarnwell suite version " VQ_SUITE_VERSION ")\n";
    return true;
  }
  if (is(arg, "-h", "--help")) {
    result = printUsageWithExitVal(0);
    return true;
  }
  if (is(arg, "-x", "--qdisconnect")) {
    config_.disconnectSlowConsumers = true;
    return false;
  }
  if (is(arg, "-t", "--truncate")) {
    config_.setTruncateLog();
    return false;
  }
  if (is(arg, "-j", "--java")) {
    config_.setJavaSupport(true);
    return false;
  }
  // "-Jfoo" passes "foo" to the JVM options, while a bare "-J" is too short for this test and
  // takes the next word as its value further down.
  if (hasPrefix(arg, "-J", 3)) {
    config_.jvmOptions.emplace_back(arg + 2);
    return false;
  }
  // Anything starting with "-P" ends here, with the part after the prefix handed on:
  // "-PstoreName=x" passes "storeName=x", and a bare "-P" passes an empty string.
  if (hasPrefix(arg, "-P", 2)) {
    config_.persistenceConfig.handleArg(arg + 2);
    return false;
  }
  if (hasPrefix(arg, "-D", 3)) {
    config_.setProperty(std::string(arg + 2));
    return false;
  }
  if (is(arg, "-Xclock", "--externalClock")) {
    config_.setExternallyClocked();
    return false;
  }
  if (is(arg, "-XignoreEnqueue")) {
    globals_.ignoreEnqueue = true;
    return false;
  }
  if (is(arg, "-XdisableObjectPool")) {
    Platform::setenvironment("VQ_OBJECTPOOL_DISABLED", "true");
    ObjectPool::enablePools(false);
    return false;
  }
  if (is(arg, "-g", "--nooptimise") || is(arg, "--nooptimize")) {
    config_.setDisableOptimizations();
    return false;
  }
  if (is(arg, "-noDatabaseInReplayLog")) {
    config_.setNoDatabaseInReplay();
    return false;
  }
  if (is(arg, "--python")) {
    config_.pythonSupport = true;
    return false;
  }
  if (hasPrefix(arg, "--python=", 9)) {
    std::string value = arg + 9;
    // Case is ignored, so "--python=TRUE" works. The cast to unsigned char is needed because
    // tolower is undefined for negative char values.
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (value == "true" || value == "false") {
      config_.pythonSupport = value == "true";
      return false;
    }
    // Any other value goes on to the forms below and so is refused.
  }

  // ---- forms with a value ----
  if (i + 1 >= argc) {
    // Tells a known option that lacks its value from a word that is no option at all: a final
    // "--port" gets "no value follows it", a final "--foo" just the invalid argument text.
    result = takesValue(arg) ? printUsageWithExitVal(1, std::string("Invalid Zavuvivivu argument: ") + arg +
                                                            " (no value follows it)\n")
                             : printUsageBadArgument(arg);
    return true;
  }
  // The next word is the value whatever it looks like. That lets negative numbers through, and it
  // also means "-f -t" names a log file "-t" and does not truncate anything.
  const char* value = argv[i + 1];
  if (is(arg, "--jmsConfig")) {
    config_.jmsConfigDir = std::string(value);
    config_.javaRequired = true;
  } else if (is(arg, "--distMemStoreConfig")) {
    config_.distMemStoreConfigDir = std::string(value);
    config_.javaRequired = true;
  } else if (is(arg, "--config", "--connectivityConfig")) {
    config_.configPaths.emplace_back(value);
  } else if (is(arg, "-XsetRandomSeed")) {
    // Decimal, "0x" hexadecimal or "0b" binary. A seed that does not fit is
    // refused: its low bits would be another seed than the one typed.
    config_.randomSeed = static_cast<uint32_t>(
        integerValue(arg, value, 0, UINT32_MAX, ZavuvivivuConfig::kRandomSeedExpected, 0));
  } else if (is(arg, "-XrecoveryTime")) {
    // The clock takes no later time: one past it would never be reached.
    globals_.recoveryTime =
        realValue(arg, value, 0, ClockTick::kLatestTime, "seconds since the epoch, from 0 to the clock's bound of 1e+12,");
  } else if (is(arg, "--frequency")) {
    config_.setTimerFrequency(realValue(arg, value, kLowestTimerFrequency, kHighestTimerFrequency,
                                        "clock ticks per second, from one a year to 1000,"));
  } else if (is(arg, "--logQueueSizePeriod")) {
    config_.setLogQueueSizePeriod(
        realValue(arg, value, -DBL_MAX, kLongestPeriodSeconds, "a number of seconds up to a year (31536000)"));
  } else if (is(arg, "-p", "--port")) {
    // Checked once all are read, so that "-p 0 -h" still shows the help.
    portOption_ = arg;
    portText_ = value;
    // A value that is no port is kept as 0, which that check refuses.
    config_.port = static_cast<int>(wholeInteger(value, kMinPort, kMaxPort).value_or(0));
  } else if (is(arg, "-b", "--qbatchsize")) {
    globals_.qbatchsize = static_cast<int>(integerValue(arg, value, 0, INT_MAX, "a whole number, 0 or more,"));
  } else if (is(arg, "-m", "--maxoutstandingack")) {
    config_.maxOutstandingAck =
        realValue(arg, value, -DBL_MAX, kLongestPeriodSeconds, "a number of seconds up to a year (31536000)");
  } else if (is(arg, "-M", "--maxoutstandingkb")) {
    // Kilobytes are taken as a 32-bit signed number; a value that does not
    // fit is wrapped, and said so.
    const long long kb = integerValue(arg, value, LLONG_MIN, LLONG_MAX, "a number of kilobytes");
    // For example, 4294967297 is 2^32 + 1 and becomes 1. The comparison below sees the difference
    // and records that the value "4294967297" is taken as 1; a number within 32 bits passes
    // without a note.
    config_.maxOutstandingKb = static_cast<long>(static_cast<int32_t>(kb));
    if (kb != config_.maxOutstandingKb.get()) {
      takenOtherwise(arg, value, config_.maxOutstandingKb.get(), "a 32-bit signed number");
    }
  } else if (is(arg, "-f", "--logfile")) {
    config_.logFile = std::string(value);
  } else if (is(arg, "--shutdownTimeoutSecs")) {
    config_.setShutdownTimeoutSecs(static_cast<long>(
        integerValue(arg, value, 1, LONG_MAX, ZavuvivivuConfig::kShutdownTimeoutExpected)));
  } else if (is(arg, "--applicationLogFile")) {
    globals_.applicationLogFile = value;
  } else if (is(arg, "--inputLog")) {
    config_.inputLogFile = std::string(value);
  } else if (is(arg, "--configLog")) {
    config_.configLogFile = std::string(value);
  } else if (is(arg, "-J", "--javaopt")) {
    config_.jvmOptions.emplace_back(value);
  } else if (is(arg, "-v", "--loglevel")) {
    // Checked here by the logging service's own rule, so that the refusal
    // names the option and ends the start before any log is made.
    const std::string setting = value;
    // Only the part after the first "=" has to be a level: "a.b=DEBUG" is checked as "DEBUG", and
    // "INFO" is checked whole. The full setting, category included, is what gets stored.
    const size_t equals = setting.find('=');
    try {
      logging::AbstractLoggingService::getLevel(equals == std::string::npos ? setting : setting.substr(equals + 1));
    } catch (const std::runtime_error&) {
      throw InvalidOptionValue(arg, value, kLogLevelsExpected);
    }
    config_.logLevels.emplace_back(value);
  } else if (is(arg, "--applicationLogLevel")) {
    // One level for the whole application log, without the category form of --loglevel. A negative
    // number means the name is unknown, and it must not reach globals_.
    int level = logging::LoggingService::stringToLogLevel(value);
    if (level < 0) {
      result = printUsageWithExitVal(1, invalidValueText(arg, value, kApplicationLevelsExpected) + "\n");
      return true;
    }
    globals_.applicationLogLevel = level;
  } else if (is(arg, "--inputQueueSize")) {
    config_.setInputQueueSize(
        static_cast<long>(integerValue(arg, value, 1, INT32_MAX, "a whole number from 1 to 2147483647")));
  } else if (is(arg, "-N", "--name")) {
    config_.componentName = std::string(value);
  } else if (is(arg, "--runtime-cache")) {
    config_.runtimeCacheDir = std::string(value);
  } else if (is(arg, "--pidfile")) {
    config_.pidFile = std::string(value);
  } else if (is(arg, "--runtime")) {
    // Compared exactly, so "Compiled" is refused, unlike the values of --python.
    if (is(value, "compiled")) {
      config_.runtimeCompiled = true;
    } else if (is(value, "interpreted")) {
      config_.runtimeCompiled = false;
    } else {
      result = printUsageWithExitVal(1, invalidValueText(arg, value, "compiled or interpreted") + "\n");
      return true;
    }
  } else {
    result = printUsageBadArgument(arg);
    return true;
  }
  // Steps over the value; the loop in parse then steps to the next argument. This has to stay
  // after the setters, because the message for a repeated option reads argv[i] as the option
  // itself.
  ++i;
  return false;
}

void parseCommandLineArgs(int argc, char** argv, ZavuvivivuConfig& config, CommandLineGlobals& globals,
                          const char* lowerCaseName) {
  // The config and globals objects are filled during this call. When no exit is asked for, control
  // returns to the caller with them ready for use.
  CommandLineResult result = CommandLineParser(config, globals, lowerCaseName).parse(argc, argv);
  // The program's own console output: version and usage texts.
  std::fwrite(result.out.data(), 1, result.out.size(), stdout);
  std::fwrite(result.err.data(), 1, result.err.size(), stderr);
  // Both texts are written before this call, since the process is to end here with the status that
  // parsing chose.
  if (result.exit) Platform::doExit(result.status, 100);
}

}  // namespace com::veloq::zavuvivivu
