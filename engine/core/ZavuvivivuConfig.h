// ZavuvivivuConfig: the engine process's start-up settings in one record,
// and the YAML loader that reads them. The command line fills it first, then
// the configuration files; almost every setting is a SetOnceOption, so the
// command line's value wins and a file that disagrees is ignored with INFO
// "Option <name>: overridden on the command line". Once the engine's
// initialize has called ensureConfigurationRead nothing changes the record.
//
// The settings the native back end reads (runtimeCompiled, runtimeCacheDir)
// are its own record, NativeRuntimeConfig, which this one is made of.
//
// The YAML side (parseConfiguration, ensureConfigurationRead) lives in
// ZavuvivivuConfigYAML.cpp; the value visitors it uses are declared in
// ZavuvivivuConfigVisitors.h so that this header stays light.
//
// Thread safety: written only on the main thread during start-up, before
// any thread that reads it exists; read-only afterwards. No lock.
#ifndef VQENGINE_CORE_ZAVUVIVIVUCONFIG_H
#define VQENGINE_CORE_ZAVUVIVIVUCONFIG_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/YAMLParser.h"
#include "connectivity/data_t.h"
#include "runtime/NativeRuntimeConfig.h"
#include "persistence/ZavuvivivuPersistenceConfig.h"
#include "runtime/SetOnceOption.h"

namespace com::veloq::logging {
class LoggingService;
}

namespace com::veloq::zavuvivivu {

class ZavuvivivuConfig : public YAMLParser, public NativeRuntimeConfig {
 public:
  using list_t = com::tarnwell::connectivity10_11_1::list_t;

  // One start-up subscription to another engine's channels.
  struct EngineConnectConfig {
    std::string sourceHost;
    // "legacy", "parallel" or empty (treated as parallel).
    std::string mode;
    long sourcePort = 0;
    bool disconnectIfSlow = false;
    std::vector<std::string> channels;
  };

  class CheckEmpty;

  static constexpr int kDefaultPort = 15903;
  static constexpr long kDefaultInputQueueSize = 20000;
  static constexpr long kDefaultShutdownTimeoutSecs = 90;
  // What a shutdown time-out that is refused was expected to be.
  static constexpr const char* kShutdownTimeoutExpected = "a whole number of seconds from 1 to 9223372036854775807";
  // What a random seed that is refused was expected to be.
  static constexpr const char* kRandomSeedExpected = "a whole number from 0 to 4294967295";

  ZavuvivivuConfig();
  ~ZavuvivivuConfig();

  // VQ_DEFAULT_ZAVUVIVIVU_SHUTDOWN_TIMEOUT_SECS read as a whole base-10
  // number (blanks around it and a trailing "s" allowed); 90 when it is
  // unset, anything else ("1e12", "5x"), out of range, or 0 or less. A
  // record made while it is set to a value not taken as set says so in
  // takenOtherwise ("Ignoring VQ_DEFAULT_ZAVUVIVIVU_SHUTDOWN_TIMEOUT_SECS=
  // 1e12: not a positive integer; using 90", "... value "45s" is taken as
  // 45 seconds ("s" is its unit)").
  static long getDefaultShutdownTimeoutSecsVal();

  // Throws std::invalid_argument "shutdownTimeoutSecs value should must be
  // positive" for 0 or less; then the set-once rule.
  void setShutdownTimeoutSecs(long secs);
  // Throws std::runtime_error "inputQueueSize must be in the range 1 to
  // 2147483647 (value set was <size>)" outside that range; then the
  // set-once rule.
  void setInputQueueSize(long size);
  // Set-once with true.
  void setExternallyClocked();
  void setTruncateLog();
  void setDisableOptimizations();
  void setNoDatabaseInReplay();
  void setTimerFrequency(double frequency);
  void setLogQueueSizePeriod(double seconds);
  // javaSupport, and javaRequired with the same value when that succeeded.
  void setJavaSupport(bool on);

  // Calls the setter; when it throws already_set_exception logs INFO
  // "Option <name>: overridden on the command line" (logger may be null)
  // and returns, the earlier value standing. Other exceptions propagate.
  template <typename... Params, typename... Args>
  void trySet(void (ZavuvivivuConfig::*setter)(Params...), logging::LoggingService* logger, const char* name,
              Args&&... args) {
    try {
      (this->*setter)(std::forward<Args>(args)...);
    } catch (const already_set_exception&) {
      logOverridden(logger, name);
    }
  }
  // The INFO line of an option the command line already set.
  static void logOverridden(logging::LoggingService* logger, const char* name);

  // Loads the queued configuration files and applies the engine's keys
  // (zavuvivivu, server, jvmOptions, engineConnect), removing what it
  // consumed. Throws on the first configuration error, which names it.
  void parseConfiguration(logging::LoggingService* logger);
  // Fails on the first top-level entry nobody consumed (an empty map or list
  // passes), then fills permittedRootURIs with the local names and ":port"
  // when none were configured.
  void ensureConfigurationRead();

  std::pair<std::vector<std::string>, std::vector<std::string>> configFiles;
  ZavuvivivuPersistenceConfig persistenceConfig;
  SetOnceOption<bool> externallyClocked;
  SetOnceOption<std::string> pidFile;
  SetOnceOption<std::string> componentName;
  SetOnceOption<std::string> inputLogFile;
  SetOnceOption<list_t> initialInjections;
  SetOnceOption<std::string> initialEncoding;
  SetOnceOption<int> port{kDefaultPort};
  std::vector<std::string> logLevels;
  SetOnceOption<bool> javaSupport;
  bool javaRequired = false;
  // Unset means automatic.
  SetOnceOption<bool> pythonSupport;
  std::vector<std::string> jvmOptions;
  SetOnceOption<std::string> distMemStoreConfigDir;
  SetOnceOption<std::string> jmsConfigDir;
  SetOnceOption<uint32_t> randomSeed;
  SetOnceOption<double> timerFrequency;
  SetOnceOption<bool> truncateLog;
  SetOnceOption<bool> disconnectSlowConsumers;
  SetOnceOption<bool> noDatabaseInReplay;
  SetOnceOption<bool> disableOptimizations;
  SetOnceOption<double> logQueueSizePeriod{5.0};
  SetOnceOption<double> maxOutstandingAck;
  SetOnceOption<long> inputQueueSize{kDefaultInputQueueSize};
  SetOnceOption<long> maxOutstandingKb;
  SetOnceOption<std::string> logFile{"stdout"};
  std::vector<EngineConnectConfig> engineConnections;
  std::vector<std::string> permittedRootURIs;
  SetOnceOption<long> shutdownTimeoutSecs;
  SetOnceOption<std::string> configLogFile;
  // Values the command line or the environment took otherwise than they
  // were given (a number converted as its option converts it, one not
  // taken), one line each; logged at WARN at start, since the log is not
  // open while they are read.
  std::vector<std::string> takenOtherwise;

 private:
  // getDefaultShutdownTimeoutSecsVal, with the line of a value not taken as
  // set in *said (when said is not null).
  static long defaultShutdownTimeoutSecs(std::string* said);
  void readEngineSection(logging::LoggingService* logger);
  void readInitialization(com::tarnwell::connectivity10_11_1::map_t& engine, logging::LoggingService* logger);
  void readServerSection(logging::LoggingService* logger);
  void readJvmOptions();
  void readEngineConnections();
};

// The longest period (a status line's, a receiver's buffer time) the server
// takes: a year. A longer one would overflow the sleeps it is used in,
// which then return at once, and a loop around them would spin.
inline constexpr double kLongestPeriodSeconds = 365.0 * 24 * 3600;
// The clock frequencies the server takes, in ticks per second: at least one
// tick a year (a longer sleep would overflow), at most one a millisecond
// (the clock's times are milliseconds; a faster clock would only inject
// ticks back to back, and spin).
inline constexpr double kLowestTimerFrequency = 1 / kLongestPeriodSeconds;
inline constexpr double kHighestTimerFrequency = 1000;

// The one port range every listener accepts.
inline constexpr int kMinPort = 1;
inline constexpr int kMaxPort = 65535;
inline constexpr const char* kPortRangeMessage = "Port number must be between 1 and 65535";
inline bool validPort(long port) { return port >= kMinPort && port <= kMaxPort; }

}  // namespace com::veloq::zavuvivivu

#endif
