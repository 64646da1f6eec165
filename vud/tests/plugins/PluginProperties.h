// Reading the configured properties of a test plug-in.
#ifndef VQIAF_TESTS_PLUGINS_PLUGINPROPERTIES_H
#define VQIAF_TESTS_PLUGINS_PLUGINPROPERTIES_H

#include <cstring>

#include "vqiaf/vq_ConfigFile.h"

namespace vqiaf_plugins {

// The value of the property called name, or null.
inline const char* property(const VQ_EventTransportProperties* properties, const char* name) {
  if (properties == nullptr || properties->properties == nullptr) return nullptr;
  for (VQ_EventTransportProperty** p = properties->properties; *p != nullptr; ++p) {
    if (std::strcmp((*p)->name, name) == 0) return (*p)->value;
  }
  return nullptr;
}

inline bool isTrue(const VQ_EventTransportProperties* properties, const char* name) {
  const char* value = property(properties, name);
  return value != nullptr && std::strcmp(value, "true") == 0;
}

}  // namespace vqiaf_plugins

#endif
