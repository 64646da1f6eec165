#include "persistence/ZavuvivivuPersistenceConfig.h"

#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>

#include "config/ConfigurationSources.h"
#include "connectivity/data_t.h"
#include "connectivity/extractors.h"
#include "logging/LoggingService.h"
#include "platform/Platform.h"
#include "platform/WholeNumber.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

using com::tarnwell::connectivity10_11_1::data_t;
using com::tarnwell::connectivity10_11_1::map_t;
namespace extract = com::tarnwell::connectivity10_11_1::details;

namespace {

bool startsWith(const std::string& text, const char* prefix, std::string& rest) {
  size_t n = std::char_traits<char>::length(prefix);
  if (text.compare(0, n, prefix) != 0) return false;
  rest = text.substr(n);
  return true;
}

bool equalsIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A store name must be one plain file name.
bool validStoreName(const std::string& name) {
  if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) return false;
  return name.find_first_not_of('.') != std::string::npos;
}

const char* yesNo(bool b) { return b ? "true" : "false"; }

// Sets option to value, "true" or "false" in any letter case; the refusal
// of anything else, so that "yes" or "1" never passes for "false" in
// silence; empty when set.
std::string setBoolean(SetOnceOption<bool>& option, const char* name, const std::string& value) {
  if (equalsIgnoringCase(value, "true") || equalsIgnoringCase(value, "false")) {
    option = equalsIgnoringCase(value, "true");
    return {};
  }
  return std::string("The persistence parameter (\"") + name + "\") must be \"true\" or \"false\", not \"" + value +
         "\"";
}

// The start of the error of an argument no option has.
const std::string kUnknownParameter = "Unknown persistent parameter: -P";

}  // namespace

ZavuvivivuPersistenceConfig::ZavuvivivuPersistenceConfig() = default;

bool ZavuvivivuPersistenceConfig::asksForPersistence() const {
  for (const std::string& argument : arguments) {
    if (argument.empty() || argument.rfind("provider=", 0) == 0) return true;
    if (argument.rfind("enabled=", 0) == 0) return argument == "enabled=true";
  }
  return enabled.get();
}

void ZavuvivivuPersistenceConfig::handleArg(const char* text) { arguments.emplace_back(text == nullptr ? "" : text); }

void ZavuvivivuPersistenceConfig::parseConfiguration(map_t& root, logging::LoggingService*,
                                                     const ConfigurationSources* sources) {
  auto section = root.find(data_t("zavuvivivu"));
  if (section == root.end()) return;
  map_t& engine =
      section->second.apply_visitor(extract::MapExtractor("Configuration error: zavuvivivu must contain a map not a %s"));
  auto persistence = engine.find(data_t("persistence"));
  if (persistence == engine.end()) return;
  const map_t& entries = persistence->second.apply_visitor(
      extract::MapExtractor("Configuration error: persistence must contain a map not a %s"));
  for (const auto& entry : entries) {
    const char* key =
        entry.first.apply_visitor(extract::StringExtractor("Configuration error: persistence key must be a string not a %s"));
    if (sources != nullptr) {
      const std::string file = sources->fileOf(std::string("zavuvivivu/persistence/") + key);
      if (!file.empty()) argumentFiles_[arguments.size()] = file;
    }
    try {
      arguments.push_back(std::string(key) + "=" + entry.second.apply_visitor(extract::StringExtractor("%s")));
    } catch (const std::runtime_error& kind) {
      wrongKinds_[arguments.size()] = kind.what();
      arguments.push_back(std::string(key) + "=");
    }
  }
  engine.erase(persistence);
}

std::string ZavuvivivuPersistenceConfig::applyArgument(const std::string& argument, logging::LoggingService* logger,
                                                       std::string& cause) {
  std::string value;
  try {
    if (argument.empty()) {
      enabled = true;
    } else if (startsWith(argument, "enabled=", value)) {
      enabled = value == "true";
    } else if (startsWith(argument, "provider=", value)) {
      std::string error;
      if (equalsIgnoringCase(value, kDefaultProvider)) {
        provider = std::string(kDefaultProvider);
      } else {
        error = "Unknown recovery datastore provider: " + value;
      }
      enabled = true;
      return error;
    } else if (startsWith(argument, "snapshotInterval=", value) ||
               startsWith(argument, "snapshotIntervalMillis=", value)) {
      // Read whole, and named as given: "5x" is no interval of 5 ms. What
      // is wrong with it follows, so that "1e12" or one past the bound is
      // not told only that it must be above zero.
      const std::optional<long long> interval = wholeInteger(value, 1, kLongestSnapshotInterval);
      if (!interval) {
        return "The persistence poll interval must be a number bigger then zero: -P" + argument + ": " +
               wholeIntegerFault(value, 1, kLongestSnapshotInterval);
      }
      snapshotInterval = static_cast<uint64_t>(*interval);
    } else if (startsWith(argument, "adjustSnapshot=", value)) {
      return setBoolean(adjustSnapshot, "adjustSnapshot", value);
    } else if (startsWith(argument, "storeLocation=", value)) {
      // Made (or refused) once every argument is read, and only when
      // persistence is on: a store that is never opened makes no folder.
      if (!value.empty() && value.back() == '"') value.pop_back();
      storeLocation = value;
    } else if (startsWith(argument, "storeName=", value)) {
      storeName = value;
    } else if (argument == "clear") {
      clear = true;
    } else if (startsWith(argument, "clear=", value)) {
      return setBoolean(clear, "clear", value);
    } else {
      return kUnknownParameter + argument + ".\n";
    }
  } catch (const already_set_exception&) {
    if (logger != nullptr && logger->isEnabled(logging::LoggingService::INFO)) {
      std::string name = argument.substr(0, argument.find('='));
      logger->logInfo("Option -P%s overridden on the command line", name.c_str());
    }
  }
  return {};
}

std::string ZavuvivivuPersistenceConfig::inFileOf(size_t index) const {
  const auto file = argumentFiles_.find(index);
  return file == argumentFiles_.end() ? "" : " (set in " + file->second + ")";
}

std::string ZavuvivivuPersistenceConfig::prepareStoreLocation(std::string& cause) const {
  const std::string& value = storeLocation.get();
  // No folder is named: a line about a folder would name a blank one.
  if (value.empty()) return "-PstoreLocation names no folder: its value is empty";
  if (Platform::isDirectory(value.c_str()) || Platform::createDeepDirectory(value.c_str())) return {};
  const int reason = errno;
  // The fixed text alone misleads for a path that exists as a file: the
  // line before it says which it was.
  if (Platform::directoryOrFileExists(value.c_str())) {
    cause = value + " exists and is not a directory";
  } else {
    char text[256] = "";
    vq_strerror(text, sizeof text, reason);
    cause = "Could not create directory " + value + ": " + text;
  }
  return value + " directory does not exist and could not be created";
}

void ZavuvivivuPersistenceConfig::loadAndValidate(logging::LoggingService* logger) {
  std::vector<std::string> errors;
  // The arguments of settings that were taken, by index, for the warning
  // that persistence is off; and the one that gave the store's folder.
  std::vector<size_t> settings;
  std::optional<size_t> locationArgument;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string cause;
    const bool locationBefore = storeLocation.isSet();
    if (const auto kind = wrongKinds_.find(i); kind != wrongKinds_.end()) {
      errors.push_back("zavuvivivu/persistence/" + argument.substr(0, argument.find('=')) +
                       " must be a string, not a " + kind->second + inFileOf(i));
      continue;
    }
    std::string error = applyArgument(argument, logger, cause);
    if (!locationBefore && storeLocation.isSet()) locationArgument = i;
    const auto file = argumentFiles_.find(i);
    if (file != argumentFiles_.end() && !error.empty()) {
      // The user opens the file, not the command line: its key and file.
      const std::string key = argument.substr(0, argument.find('='));
      if (error.rfind(kUnknownParameter, 0) == 0) {
        error = "Unknown configuration element zavuvivivu/persistence/" + key;
      } else if (const size_t typed = error.find("-P" + key); typed != std::string::npos) {
        error.replace(typed, 2 + key.size(), "zavuvivivu/persistence/" + key);
      } else if (!error.empty() && error.back() == '\n') {
        error.pop_back();
      }
      error += inFileOf(i);
    }
    if (error.empty() && !argument.empty() && argument.rfind("enabled=", 0) != 0 &&
        argument.rfind("provider=", 0) != 0) {
      settings.push_back(i);
    }
    if (!cause.empty()) errors.push_back(std::move(cause));
    if (!error.empty()) errors.push_back(std::move(error));
  }
  if (enabled && locationArgument) {
    std::string cause;
    std::string error = prepareStoreLocation(cause);
    if (!cause.empty()) errors.push_back(std::move(cause));
    if (!error.empty()) errors.push_back(error + inFileOf(*locationArgument));
  }
  // A setting of a store that is never opened would pass for one in use.
  if (!enabled && logger != nullptr) {
    for (const size_t i : settings) {
      const std::string& argument = arguments[i];
      const std::string named = argumentFiles_.count(i) != 0
                                    ? "zavuvivivu/persistence/" + argument.substr(0, argument.find('=')) + inFileOf(i)
                                    : "-P" + argument;
      logger->logWarn("%s has no effect: persistence is off (-P, or enabled: true under zavuvivivu/persistence, "
                      "switches it on)",
                      named.c_str());
    }
  }
  if (!validStoreName(storeName)) {
    errors.push_back("The store name (\"" + storeName.get() + "\") is not a valid file name\n");
  }
  if (!errors.empty()) {
    if (logger != nullptr) {
      for (const std::string& error : errors) logger->logError("%s", error.c_str());
    }
    throw ArgumentException("Incorrect persistent parameters");
  }
  if (logger == nullptr) return;
  logger->logForce("Input value - persistence              = %s", enabled ? "enabled" : "disabled");
  if (!enabled) return;
  logger->logForce("Input value - snapshot interval        = %lu", static_cast<unsigned long>(snapshotInterval.get()));
  logger->logForce("Input value - adjust snapshot          = %s", yesNo(adjustSnapshot));
  logger->logForce("Input value - store location           = %s", storeLocation.get().c_str());
  logger->logForce("Input value - store name               = %s", storeName.get().c_str());
  logger->logForce("Input value - clear store on startup   = %s", yesNo(clear));
}

std::string ZavuvivivuPersistenceConfig::getStoreFileName() const { return storeLocation.get() + "/" + storeName.get(); }

}  // namespace com::veloq::zavuvivivu
