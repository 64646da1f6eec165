// The engine's status, component information, configuration properties and
// user status values for ROZ.
#include <stdexcept>
#include <string>

#include "OverseerPlugin.h"
#include "config/SecretMask.h"
#include "management/GenericComponentInfo.h"

namespace com::veloq::plugins {

namespace cx = com::tarnwell::connectivity10_11_1;

namespace {

// The status sink: each figure under its name.
class Appender final : public epl::ZavuvivivuServices::StatusSink {
 public:
  explicit Appender(map_t& result) : result_(result) {}
  void appendProperty(const char* name, const char* text) override { result_[data_t(name)] = data_t(text); }
  void appendProperty(const char* name, long value) override { result_[data_t(name)] = data_t(value); }
  void appendProperty(const char* name, unsigned long value) override {
    result_[data_t(name)] = data_t(static_cast<long>(value));
  }
  void appendProperty(const char* name, double value, int /*precision*/) override {
    result_[data_t(name)] = data_t(value);
  }

 private:
  map_t& result_;
};

}  // namespace

map_t OverseerPlugin::statusMap(epl::ZavuvivivuServices& engine) {
  map_t result;
  Appender appender(result);
  engine.walkStatus(appender);
  return result;
}

map_t OverseerPlugin::getStatus() { return statusMap(*engine_); }

void OverseerPlugin::setUserStatus(const char* name, const char* value) { engine_->setUserStatus(name, value); }

void OverseerPlugin::incrementUserStatus(const char* name, long increment) {
  engine_->incrementUserStatus(name, increment);
}

void OverseerPlugin::deleteUserStatus(const char* name) { engine_->deleteUserStatus(name); }

// Redacted, as over HTTP: secrets read "<redacted>".
map_t OverseerPlugin::getInfo(const char* category) {
  generic_component::GenericComponentInfo* info = engine_->getComponentInfo(category, true);
  if (info == nullptr) throw std::runtime_error("Component information is not available in this zavuvivivu");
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
  const map_t* properties = engine_->getConfigProperties();
  if (properties == nullptr) return result;
  for (const auto& [name, value] : *properties) {
    const std::string text = cx::get<std::string>(value);
    const std::string key = cx::get<std::string>(name);
    result[data_t(key.c_str())] = data_t(loggableValue(key, text));
  }
  return result;
}

}  // namespace com::veloq::plugins
