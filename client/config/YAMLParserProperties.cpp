// The property table of YAMLParser and "${name}" tag substitution.
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "config/PropertiesFileReader.h"
#include "config/SecretMask.h"
#include "config/TagSubstitution.h"
#include "config/YAMLParser.h"
#include "connectivity/get.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq {

using tarnwell::connectivity::get;

namespace {

constexpr const char* kProtectedBuiltins[] = {"VELOQ_HOME", "VELOQ_WORK", "PARENT_DIR", "$"};

// The value of the environment variable name, read as UTF-8.
bool environmentValue(const char* name, std::string& value) {
  std::string prefix = std::string(name) + "=";
  char** entries = vq_getEnvironUTF8();
  bool found = false;
  for (char** entry = entries; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with(prefix)) {
      value = *entry + prefix.size();
      found = true;
      break;
    }
  }
  vq_freeEnvironUTF8(entries);
  return found;
}

// The property table keeps NUL-terminated texts, so a key or value with a NUL
// byte (a properties file may hold one) is kept only up to it; every check
// must see that kept text, or "VELOQ_WORK\0" would pass as an ordinary key and
// then define the built-in.
void cutAtNul(std::string& text) { text.resize(std::strlen(text.c_str())); }

}  // namespace

YAMLParser::YAMLParser() {
  setProperty("$", "$");
  setProperty("PARENT_DIR", ".");
  std::string value;
  if (environmentValue("VELOQ_HOME", value)) setProperty("VELOQ_HOME", value);
  if (environmentValue("VELOQ_WORK", value)) setProperty("VELOQ_WORK", value);
  setProperty("ID", "${ID}");
  setProperty("PID", std::to_string(static_cast<long>(getpid())));
  setProperty("START_TIME", "${START_TIME}");
  setProperty("ROTATION_TIME", "${ROTATION_TIME}");
}

void YAMLParser::setProperty(const std::string& keyAndValue) {
  size_t equals = keyAndValue.find('=');
  if (equals == std::string::npos) throw std::runtime_error("Properties must be set with -Dkey=value");
  setProperty(keyAndValue.substr(0, equals), keyAndValue.substr(equals + 1));
}

void YAMLParser::setProperty(const std::string& key, const std::string& value) {
  if (key.empty()) throw std::runtime_error("Cannot set property with empty key");
  if (!properties.maybe_insert(std::pair<data_t, data_t>(data_t(key), data_t(value))).second) {
    throw std::runtime_error("Cannot set property " + key + " because it is already defined");
  }
}

bool YAMLParser::isBuiltinProperty(const std::string& name) {
  for (const char* builtin : kProtectedBuiltins) {
    if (name == builtin) return true;
  }
  return false;
}

std::string YAMLParser::replaceTags(const std::string& value, const std::string& source, ConfigLogger& /*logger*/,
                                    map_t& properties, char tagChar) {
  if (!hasTag(value, tagChar)) return value;
  if (tagChar != '@') setParentDir(properties, canonicalParentDirectory(source));
  return substituteTags(value, source, properties, tagChar, kMaxTextPerFile);
}

void YAMLParser::loadProperties(std::vector<std::string>& files, ConfigLogger& logger) {
  using logging::LoggingService;
  for (const std::string& file : files) {
    logger.log(LoggingService::DEBUG, "Loading configuration properties file \"%s\".", file.c_str());
    PropertiesFileReader reader(file, logger);
    bool fromDirectory = directoryFiles.count(file) != 0;
    size_t textBytes = 0;
    for (const std::shared_ptr<PropertyData>& entry : reader.entries) {
      std::string key;
      std::string value;
      try {
        key = replaceTags(entry->key, file, logger, properties, '$');
        value = replaceTags(entry->value, file, logger, properties, '$');
      } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + " at line " + std::to_string(entry->line));
      }
      cutAtNul(key);
      cutAtNul(value);
      // Lines that each copy a long property add up however short the file.
      textBytes += key.size() + value.size();
      if (textBytes > kMaxTextPerFile) {
        throw std::runtime_error("Configuration properties file \"" + file + "\" holds more than " +
                                 std::to_string(kMaxTextPerFile) + " bytes of text at line " +
                                 std::to_string(entry->line));
      }
      if (isBuiltinProperty(key)) {
        throw std::runtime_error("Configuration properties file is not allowed to redefine built-in property \"" +
                                 key + "\" at line " + std::to_string(entry->line) + " in file \"" + file + "\".");
      }
      unsigned long line = static_cast<unsigned long>(entry->line);
      if (key == "-") {
        logger.log(LoggingService::WARN,
                   "Properties file has defined key with name '-' at line %lu; this file may have been crossed "
                   "with a YAML configuration.",
                   line);
      }
      auto [position, inserted] = properties.maybe_insert(std::pair<data_t, data_t>(data_t(key), data_t(value)));
      if (inserted) {
        logger.log(LoggingService::DEBUG, "Loaded configuration property: %s=%s", key.c_str(),
                   loggableValue(key, value));
        propertyFromDirectory[key] = fromDirectory;
      } else if (get<std::string>(position->second) == value) {
        logger.log(LoggingService::DEBUG,
                   "Configuration properties file has redefined property \"%s\" with the same value at line %lu in "
                   "file \"%s\", ignoring it.",
                   key.c_str(), line, file.c_str());
      } else {
        auto record = propertyFromDirectory.find(key);
        bool warn = record != propertyFromDirectory.end() && record->second;
        logger.log(warn ? LoggingService::WARN : LoggingService::INFO,
                   "Configuration properties file has redefined property \"%s\" at line %lu in file \"%s\", "
                   "ignoring it.",
                   key.c_str(), line, file.c_str());
      }
    }
    logger.log(LoggingService::DEBUG, "Loaded configuration properties file \"%s\"", file.c_str());
  }
}

}  // namespace com::veloq
