// ZavuvivivuPersistenceConfig: the settings of the persistence store (on or
// off, where the database file lives, how often snapshots are taken, which
// database provider). The command line's "-P..." arguments and the YAML map
// zavuvivivu/persistence only collect "name=value" texts, command line first;
// loadAndValidate applies them once, first value winning, reports every bad
// argument together and logs the effective values.
//
// Thread safety: filled and validated on the main thread during start-up,
// read-only afterwards.
#ifndef VQENGINE_PERSISTENCE_ZAVUVIVIVUPERSISTENCECONFIG_H
#define VQENGINE_PERSISTENCE_ZAVUVIVIVUPERSISTENCECONFIG_H

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "runtime/SetOnceOption.h"

namespace com::tarnwell::connectivity10_11_1 {
class map_t;
}

namespace com::veloq::logging {
class LoggingService;
}

namespace com::veloq {

class ConfigurationSources;

// Bad start-up arguments; carries only its message.
class ArgumentException : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace com::veloq

namespace com::veloq::zavuvivivu {

class ZavuvivivuPersistenceConfig {
 public:
  // The one database provider this build has, matched ignoring case.
  static constexpr const char* kDefaultProvider = "SQLite";

  ZavuvivivuPersistenceConfig();

  // Queues one command-line argument (the text after "-P"; "" for "-P").
  void handleArg(const char* text);
  // Queues zavuvivivu/persistence's entries as "key=value" arguments and
  // removes the map from the section; sources (may be null) names the file
  // of each, for its errors. Throws std::runtime_error "Configuration
  // error: ..." for a section or entry of the wrong kind.
  void parseConfiguration(com::tarnwell::connectivity10_11_1::map_t& root, logging::LoggingService* logger,
                          const ConfigurationSources* sources = nullptr);
  // Applies the queued arguments in order: an option given a different
  // second value keeps its first (INFO "Option -P<name> overridden on the
  // command line"); each bad argument and a bad store name is logged at
  // ERROR, then ArgumentException "Incorrect persistent parameters" is
  // thrown. An unknown key of the configuration file is named as the
  // file's element ("Unknown configuration element
  // zavuvivivu/persistence/<key> (set in <file>)"), not as an option, and
  // the other errors of a file's entry end with its file. With persistence
  // on, the store's folder is made when missing (its refusal is an error);
  // with persistence off, no folder is made and each setting taken is
  // named in a WARN line as having no effect. Logs the effective values at
  // FORCE. logger may be null.
  void loadAndValidate(logging::LoggingService* logger);

  // storeLocation + "/" + storeName.
  std::string getStoreFileName() const;
  // Whether the arguments so far turn persistence on, as loadAndValidate
  // will find (the first that sets it decides): for what is said before
  // the engine has read them.
  bool asksForPersistence() const;

  // The longest snapshot interval taken, in milliseconds: the largest
  // signed 64-bit value is what an overflowing reading gives.
  static constexpr long long kLongestSnapshotInterval = LLONG_MAX - 1;

  std::vector<std::string> arguments;
  SetOnceOption<bool> enabled{false};
  SetOnceOption<uint64_t> snapshotInterval{200};
  SetOnceOption<std::string> storeLocation{"."};
  SetOnceOption<std::string> storeName{"persistence.db"};
  SetOnceOption<bool> adjustSnapshot{true};
  SetOnceOption<bool> clear{false};
  // The provider's registered name.
  SetOnceOption<std::string> provider{kDefaultProvider};

 private:
  // Applies one argument; returns the error text, empty when none. Where that
  // text alone would not say why, sets cause to the line that goes before it.
  std::string applyArgument(const std::string& argument, logging::LoggingService* logger, std::string& cause);
  // Makes the store's folder when it is missing: empty, or the error (with
  // cause set as applyArgument's).
  std::string prepareStoreLocation(std::string& cause) const;
  // " (set in <file>)" for an argument taken from a file, else empty.
  std::string inFileOf(size_t index) const;

  // For each argument taken from a configuration file (by its index in
  // arguments): that file.
  std::map<size_t, std::string> argumentFiles_;
  // For each entry of a file whose value is no text (by its index in
  // arguments, which holds its key alone): the kind it is. It is refused
  // with the other bad arguments, as a bad value of the key would be.
  std::map<size_t, std::string> wrongKinds_;
};

}  // namespace com::veloq::zavuvivivu

#endif
