// The readers of the logging configuration: the "zavuvivivuLogging" section
// of the YAML configuration and the "category=level" command-line settings,
// each for a process logging through one DefaultLoggingService (the static
// forms of AbstractLoggingService) and for a logging tree. What the forms
// share, walking the section and splitting the settings, is here once; each
// form supplies only what it does with one category.
#include <iterator>
#include <stdexcept>
#include <string>
#include <tuple>

#include "connectivity/data_t.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "connectivity/getConfigOptions.h"
#include "logging/AbstractLoggingService.h"
#include "logging/LogfileName.h"
#include "logging/TreeLoggingService.h"
#include "platform/Platform.h"

namespace com::veloq::logging {

namespace {

namespace connectivity = tarnwell::connectivity;
using connectivity::data_t;
using connectivity::map_t;

constexpr const char* kSection = "zavuvivivuLogging";
constexpr const char* kRootCategory = ".root";
constexpr const char* kEnvironmentPrefix = "VQ_LOG_";

// One category's entry of the section as written: its level text and file
// text, each empty when not given.
struct CategorySetting {
  std::string level;
  std::string file;
};

// The kind of a value in the words of the section's value error; a tag the
// data model does not define reads "Unknown".
const char* kindWord(const data_t& value) {
  unsigned tag = value.type();
  return tag < std::size(data_t::type_names) ? data_t::type_names[tag] : "Unknown";
}

// An entry's value: a level text (either string kind), or a map that the
// form reads with readMap; any other kind is an error.
template <typename MapReader>
CategorySetting readValue(const data_t& value, MapReader readMap) {
  switch (value.type()) {
    case trw_string:
    case trw_borrowed_string:
      return {connectivity::get<const char*>(value), std::string()};
    case trw_map:
      return readMap(connectivity::get<map_t>(value));
    default:
      throw std::runtime_error(
          std::string("Configuration error: zavuvivivuLogging values must be a string or a map, not a ") +
          kindWord(value));
  }
}

// Hands each entry of the section to apply (category, setting), in the map's
// order, and then removes the section so that later readers of the
// configuration do not see it. An error leaves the section where it is.
template <typename MapReader, typename Apply>
int readSection(map_t& config, MapReader readMap, Apply apply) {
  map_t::iterator section = config.find(data_t(kSection));
  if (section == config.end()) return AbstractLoggingService::defaultLogLevel;
  map_t& entries = section->second.apply_visitor(
      connectivity::details::MapExtractor("Configuration error: zavuvivivuLogging must be a map not a %s"));
  for (const map_t::pair& entry : entries) {
    std::string category = entry.first.apply_visitor(connectivity::details::StringExtractor(
        "Configuration error: zavuvivivuLogging keys must be a string not a %s"));
    apply(category, readValue(entry.second, readMap));
  }
  config.erase(section);
  return AbstractLoggingService::defaultLogLevel;
}

// Applies each command-line setting to the process-wide state and hands it
// to apply (category, level text, level); the category is null for a
// setting of the default level (a bare level or ".root").
template <typename Apply>
int readSettings(const std::vector<std::string>& settings, Apply apply) {
  for (const std::string& setting : settings) {
    std::string::size_type equals = setting.find('=');
    if (equals == std::string::npos) {
      // A bare level is a default that the section may still replace.
      AbstractLoggingService::defaultLogLevel = AbstractLoggingService::getLevel(setting);
      apply(nullptr, setting, AbstractLoggingService::defaultLogLevel);
      continue;
    }
    std::string category = setting.substr(0, equals);
    std::string levelText = setting.substr(equals + 1);
    int level = AbstractLoggingService::getLevel(levelText);
    if (category == kRootCategory) {
      AbstractLoggingService::setDefaultLogLevel = true;
      AbstractLoggingService::defaultLogLevel = level;
      apply(nullptr, levelText, level);
      continue;
    }
    auto [record, added] = AbstractLoggingService::configuredLogLevels.try_emplace(category, levelText, "");
    if (!added) record->second.level = levelText;
    apply(&category, levelText, level);
  }
  return AbstractLoggingService::defaultLogLevel;
}

void exportLevel(const std::string& category, const std::string& levelText) {
  Platform::setenvironment((kEnvironmentPrefix + category).c_str(), levelText.c_str());
}

bool isRecorded(const std::string& category) {
  return AbstractLoggingService::configuredLogLevels.count(category) != 0;
}

// Gives node its own threshold, under the tree's write side, so that other
// threads may log meanwhile.
void giveThreshold(TreeLoggingService* node, int level) {
  node->setThreshold(static_cast<LoggingService::LogLevel>(level));
}

// A node gets a file of its own (and so its inheriting subtree) when the
// entry names one.
void giveFile(TreeLoggingService* node, const std::string& file) {
  if (!file.empty()) node->setFilename(LogfileName(file, true), true);
}

// A category's map in the static form: "level" only, since a single
// service cannot give a category a file of its own.
CategorySetting readLevelOnlyMap(const map_t& value) {
  if (value.find(data_t("file")) != value.end()) {
    throw std::runtime_error(
        "Configuration error: setting the log file for a zavuvivivuLogging category is unsupported");
  }
  map_t::const_iterator level = value.find(data_t("level"));
  if (level == value.end()) {
    throw std::runtime_error(
        "Configuration error: zavuvivivuLogging values must be a string or contain a level element");
  }
  return {level->second.apply_visitor(connectivity::details::StringExtractor(
              "Configuration error: zavuvivivuLogging level must be a string not a %s")),
          std::string()};
}

// A category's map in the tree form: "level" and "file", both optional;
// any other key is an error.
CategorySetting readLevelAndFileMap(const map_t& value) {
  auto [level, file] = connectivity::getConfigOptions<std::string, std::string>(kSection, value, {"level", "file"},
                                                                                {false, false}, {"", ""});
  return {level, file};
}

}  // namespace

int AbstractLoggingService::configure(map_t& config) {
  return readSection(config, readLevelOnlyMap, [](const std::string& category, const CategorySetting& setting) {
    // Every level text is checked, also where the command line overrides it.
    int level = getLevel(setting.level);
    if (category == kRootCategory) {
      if (!setDefaultLogLevel) defaultLogLevel = level;
      return;
    }
    if (isRecorded(category)) return;
    exportLevel(category, setting.level);
    configuredLogLevels.try_emplace(category, setting.level, "");
  });
}

int AbstractLoggingService::configure(const std::vector<std::string>& settings) {
  return readSettings(settings, [](const std::string* category, const std::string& levelText, int /*level*/) {
    if (category != nullptr) exportLevel(*category, levelText);
  });
}

int TreeLoggingService::configure(map_t& config) {
  return readSection(config, readLevelAndFileMap, [this](const std::string& category, const CategorySetting& setting) {
    if (setting.level.empty() && setting.file.empty()) {
      throw std::runtime_error(
          "Configuration error: zavuvivivuLogging values must be a string or contain a level or file element");
    }
    if (category == kRootCategory) {
      if (!setting.level.empty() && !setDefaultLogLevel) {
        defaultLogLevel = getLevel(setting.level);
        giveThreshold(top(), defaultLogLevel);
      }
      giveFile(top(), setting.file);
      return;
    }
    // The node exists afterwards even when the command line configured it.
    TreeLoggingService* node = findLogger(category);
    if (isRecorded(category)) return;
    if (!setting.level.empty()) giveThreshold(node, getLevel(setting.level));
    giveFile(node, setting.file);
    configuredLogLevels.try_emplace(category, setting.level, setting.file);
  });
}

int TreeLoggingService::configure(const std::vector<std::string>& settings) {
  return readSettings(settings, [this](const std::string* category, const std::string& /*levelText*/, int level) {
    giveThreshold(category != nullptr ? findLogger(*category) : top(), level);
  });
}

}  // namespace com::veloq::logging
