// The engine's status, component information, configuration properties and
// user status values for ROZ.
#include <stdexcept>
#include <string>

#include "OverseerPlugin.h"
#include "config/SecretMask.h"
#include "core/ZavuvivivuEnvironment.h"
#include "core/ZavuvivivuInterface.h"
#include "core/ZavuvivivuStatus.h"
#include "management/GenericComponentInfo.h"
#include "server/ZavuvivivuConfig.h"
#include "server/ZavuvivivuGenericComponentManagementImplementation.h"

namespace com::veloq::plugins {

namespace cx = com::tarnwell::connectivity10_11_1;

namespace {

// The status walker's sink: each figure under its name.
class Appender {
 public:
  explicit Appender(map_t& result) : result_(result) {}
  void appendProperty(const char* name, const char* text) { result_[data_t(name)] = data_t(text); }
  void appendProperty(const char* name, long value) { result_[data_t(name)] = data_t(value); }
  void appendProperty(const char* name, unsigned long value) {
    result_[data_t(name)] = data_t(static_cast<long>(value));
  }
  void appendProperty(const char* name, double value, int /*precision*/) { result_[data_t(name)] = data_t(value); }

 private:
  map_t& result_;
};

}  // namespace

map_t OverseerPlugin::statusMap(const zavuvivivu::ZavuvivivuStatus& status) {
  map_t result;
  Appender appender(result);
  zavuvivivu::ZavuvivivuStatusWalker(appender, status);
  return result;
}

map_t OverseerPlugin::getStatus() { return statusMap(engine_->getStatus()); }

void OverseerPlugin::setUserStatus(const char* name, const char* value) { engine_->setUserStatus(name, value); }

void OverseerPlugin::incrementUserStatus(const char* name, long increment) {
  engine_->incrementUserStatus(name, increment);
}

void OverseerPlugin::deleteUserStatus(const char* name) { engine_->deleteUserStatus(name); }

// Redacted, as over HTTP: secrets read "<redacted>".
map_t OverseerPlugin::getInfo(const char* category) {
  zavuvivivu::ZavuvivivuEnvironment* environment = engine_->getEnvironment();
  auto* component = environment != nullptr ? environment->getGenericComponent() : nullptr;
  if (component == nullptr) throw std::runtime_error("Component information is not available in this zavuvivivu");
  generic_component::GenericComponentInfo* info = component->getInfo(category, true);
  map_t result;
  try {
    generic_component::GenericComponentInfoTuple** tuples = info->getData();
    for (size_t i = 0; tuples[i] != nullptr; ++i) {
      const char* name = tuples[i]->getName();
      const std::string key = *name != '\0' ? std::string(name) : std::to_string(i);
      result[data_t(key.c_str())] = data_t(tuples[i]->getValue());
    }
  } catch (...) {
    generic_component::deleteGenericComponentInfo(info);
    throw;
  }
  generic_component::deleteGenericComponentInfo(info);
  return result;
}

// A property whose name looks secret reads "****".
map_t OverseerPlugin::getConfigProperties() {
  map_t result;
  const zavuvivivu::ZavuvivivuConfig* config = engine_->getConfig();
  if (config == nullptr) return result;
  for (const auto& [name, value] : config->properties) {
    const std::string text = cx::get<std::string>(value);
    const std::string key = cx::get<std::string>(name);
    result[data_t(key.c_str())] = data_t(loggableValue(key, text));
  }
  return result;
}

}  // namespace com::veloq::plugins
