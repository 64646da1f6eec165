// CommandLineParser: turns the zavuvivivu program's arguments into settings.
// Most go into the configuration record (before the YAML files are read, so
// they win over them), the "-P..." family into its persistence settings, and
// a few into CommandLineGlobals, which the process entry hands to the server.
// Options are matched case-sensitively, in a fixed order; "-J", "-P", "-D"
// and "--python=" also match as prefixes of a longer argument.
//
// Parsing never ends the process itself: it returns a CommandLineResult with
// the texts for standard output and error and, when the command line asks
// for it (version, help, any error), the exit status. parseCommandLineArgs
// is the process entry's form, which writes the texts and exits through
// Platform::doExit(status, 100).
//
// A port outside 1 to 65535 is refused with the usage (which then ends with
// "Port number must be between 1 and 65535") and status 1. A numeric value
// that holds no number, does not fit, or lies outside what its option can
// use is refused with "Invalid <option> value specified: "<value>" (...)"
// in front of the usage, and status 1; so is an unknown application log
// level or runtime. Numbers are read whole (text after one is refused); a
// period longer than a year is refused, as the sleeps it is used in would
// overflow. Where an option converts what it reads (-M as a 32-bit number,
// the random seed to 32 bits), the value is kept as converted and the
// record's takenOtherwise says the value typed and the value taken. A set
// option set again otherwise fails with "Option already set: " and the
// argument; a value-taking option in last position says no value follows.
//
// Thread safety: runs once on the main thread before other threads start.
#ifndef VQENGINE_SERVER_COMMANDLINEPARSER_H
#define VQENGINE_SERVER_COMMANDLINEPARSER_H

#include <string>

namespace com::veloq::zavuvivivu {

class ZavuvivivuConfig;

// Process settings kept outside the record; the last occurrence wins.
struct CommandLineGlobals {
  int qbatchsize = 100;
  bool ignoreEnqueue = false;
  // Seconds since the epoch used after recovery; -1: not given.
  double recoveryTime = -1;
  std::string applicationLogFile;
  // -1: not given.
  int applicationLogLevel = -1;
};

// What the command line asks of the process.
struct CommandLineResult {
  // True when the process is to end with status once the texts are written.
  bool exit = false;
  int status = 0;
  std::string out;
  std::string err;
};

class CommandLineParser {
 public:
  static constexpr int kUsageLineCount = 42;
  // The option lines of the usage text, in order.
  static const char* const kUsageLines[kUsageLineCount];

  // lowerCaseName: the engine's lower-case name, for the banners.
  CommandLineParser(ZavuvivivuConfig& config, CommandLineGlobals& globals, const char* lowerCaseName);

  // Applies argv[1] .. argv[argc - 1] from left to right.
  CommandLineResult parse(int argc, char** argv);
  // The usage text on err and the exit value; err is put in front of it.
  CommandLineResult printUsageWithExitVal(int exitValue, std::string err = {}) const;
  // "Invalid Zavuvivivu argument: <argument>" and the usage, status 1.
  CommandLineResult printUsageBadArgument(const char* argument) const;

 private:
  // One argument (and its value, at argv[i + 1]); advances i past what it
  // consumed. Returns a result only when the process is to end.
  bool parseOne(int argc, char** argv, int& i, CommandLineResult& result);
  // Records that option's value, as typed, was taken as taken (how: the
  // conversion), for the WARN at start.
  void takenOtherwise(const char* option, const char* typed, long long taken, const char* how);

  ZavuvivivuConfig& config_;
  CommandLineGlobals& globals_;
  std::string name_;
  // The last port option as spelt and its value, for the refusal of a port
  // outside the range.
  std::string portOption_;
  std::string portText_;
};

// The process entry's form: parses, writes the texts to standard output and
// standard error, and ends the process through Platform::doExit(status, 100)
// when the result says so.
void parseCommandLineArgs(int argc, char** argv, ZavuvivivuConfig& config, CommandLineGlobals& globals,
                          const char* lowerCaseName);

}  // namespace com::veloq::zavuvivivu

#endif
