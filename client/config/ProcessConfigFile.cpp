#include "config/ProcessConfigFile.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "config/ConfigFileEntries.h"
#include "config/ConfigLogger.h"
#include "connectivity/data_t.h"
#include "connectivity/extractors.h"
#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "net/SocketConnectionDispatcher.h"
#include "platform/Platform.h"
#include "transport/MessageReceiver_Proxy.h"
#include "vqcommon/vq_configfile.h"

namespace com::veloq {

namespace {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::map_t;
namespace details = tarnwell::connectivity::details;

// putenv reads everything before the first '=' as the name, so a name that
// holds one would set some other variable; an empty name sets none.
void setVariable(const std::string& name, const char* value) {
  if (name.empty() || name.find('=') != std::string::npos)
    throw std::runtime_error("Configuration error: invalid environment variable name \"" + name + "\"");
  Platform::setenvironment(name.c_str(), value);
}

// Loads the categorised file named configFile as the default configuration
// and sets the variables of its "Environment" category; returns the file,
// or null when none was named and none was found in the default places.
VQ_ConfigFile* loadConfigFile(const char* configFile, ConfigLogger& log) {
  log.log(logging::LoggingService::WARN, "-Xconfig is deprecated, please use --config instead");
  const char* name = VQ_ConfigFile_Load(configFile, nullptr);
  if (name == nullptr) {
    if (const char* error = VQ_ConfigFile_GetLastError()) {
      std::string text(error);
      // A read that failed part way leaves what it read loaded; none of it
      // is to be used.
      VQ_ConfigFile_Unload();
      throw std::runtime_error(text);
    }
    log.log(logging::LoggingService::DEBUG, "processConfigFile: No Veloq configuration file found");
    return nullptr;
  }
  log.log(logging::LoggingService::DEBUG, "processConfigFile: Using Veloq configuration file \"%s\"", name);
  VQ_ConfigFile* file = VQ_ConfigFile_Get();
  forEachConfigFileEntry(file, "Environment", [](const char* entry) {
    const char* equals = std::strchr(entry, '=');
    if (equals == nullptr) {
      setVariable(entry, "");
    } else {
      setVariable(std::string(entry, equals), equals + 1);
    }
  });
  return file;
}

void applyEnvironmentSection(map_t& configuration) {
  auto section = configuration.find(data_t("environment"));
  if (section == configuration.end()) return;
  map_t& variables =
      section->second.apply_visitor(details::MapExtractor("Configuration error: environment must be a map not a %s"));
  for (map_t::pair& variable : variables) {
    const char* name = variable.first.apply_visitor(
        details::StringExtractor("Configuration error: environment keys must be a string not a %s"));
    const char* value = variable.second.apply_visitor(
        details::StringExtractor("Configuration error: environment values must be a string not a %s"));
    setVariable(name, value);
  }
  configuration.erase(section);
}

}  // namespace

void processConfigFile(const char* configFile, map_t& configuration) {
  ConfigLogger log(transport::logger);
  VQ_ConfigFile* file = configFile != nullptr ? loadConfigFile(configFile, log) : nullptr;
  applyEnvironmentSection(configuration);
  SocketConnectionDispatcher::getSingleton();
  SocketConnectionDispatcher::configure(file, configuration);
  transport::MessageReceiver_Proxy::configure(file, configuration);
}

}  // namespace com::veloq
