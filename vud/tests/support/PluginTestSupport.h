// Building the managers' configuration records and plug-ins' property lists
// in tests and benchmarks, and loading the test plug-ins: the managers open a
// plug-in by its library name, which the dynamic loader resolves to a library
// already loaded under that name, so the tests load them first from their build folder.
#ifndef VQIAF_TESTS_SUPPORT_PLUGINTESTSUPPORT_H
#define VQIAF_TESTS_SUPPORT_PLUGINTESTSUPPORT_H

#include <dlfcn.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "vqiaf/vq_ConfigFile.h"

namespace vqiaf_test {

// Loads lib<name>.so of each name from the test plug-ins' folder for the
// process's life: empty, or the loader's complaint.
inline std::string preloadPlugins(const std::string& folder, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    const std::string path = folder + "lib" + name + ".so";
    if (dlopen(path.c_str(), RTLD_NOW) == nullptr) return dlerror();
  }
  return "";
}

// The properties of one plug-in as its constructor takes them, ended by the
// null entry; owns its texts.
class PropertyList {
 public:
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  explicit PropertyList(Pairs pairs) : m_pairs(std::move(pairs)) {
    for (auto& [name, value] : m_pairs) m_store.push_back({name.data(), value.data()});
    for (auto& property : m_store) m_list.push_back(&property);
    m_list.push_back(nullptr);
    m_properties = {const_cast<char*>("P"), m_list.data()};
  }
  PropertyList(const PropertyList&) = delete;
  PropertyList& operator=(const PropertyList&) = delete;
  VQ_EventTransportProperties* get() { return &m_properties; }

 private:
  Pairs m_pairs;
  std::vector<VQ_EventTransportProperty> m_store;
  std::vector<VQ_EventTransportProperty*> m_list;
  VQ_EventTransportProperties m_properties{};
};

// Records of plug-in specifications whose strings it owns; each list()
// answers a null-terminated list of the specs added since the last clear().
class PluginSpecs {
 public:
  using Properties = std::vector<std::pair<std::string, std::string>>;
  // A shared-library plug-in called name from library lib.
  PluginSpecs& library(const std::string& name, const std::string& lib, const Properties& properties = {}) {
    TransportSpec& spec = add(name, properties);
    spec.library = text(lib);
    spec.isLibrary = 1;
    return *this;
  }
  PluginSpecs& java(const std::string& name, const std::string& className, const Properties& properties = {}) {
    TransportSpec& spec = add(name, properties);
    spec.className = text(className);
    spec.jarName = text("plugin.jar");
    return *this;
  }
  TransportSpec** list() {
    pointers_.emplace_back(current_);
    pointers_.back().push_back(nullptr);
    return pointers_.back().data();
  }
  void clear() { current_.clear(); }

 private:
  TransportSpec& add(const std::string& name, const Properties& properties) {
    specs_.emplace_back();
    TransportSpec& spec = specs_.back();
    propertySets_.emplace_back();
    VQ_EventTransportProperties& set = propertySets_.back();
    set.name = text(name);
    propertyLists_.emplace_back();
    for (const auto& [key, value] : properties) {
      values_.push_back(VQ_EventTransportProperty{text(key), text(value)});
      propertyLists_.back().push_back(&values_.back());
    }
    propertyLists_.back().push_back(nullptr);
    set.properties = propertyLists_.back().data();
    spec.properties = &set;
    spec.timestampConfig.logLevel = 7;
    current_.push_back(&spec);
    return spec;
  }
  char* text(const std::string& s) {
    texts_.emplace_back(s.begin(), s.end());
    texts_.back().push_back('\0');
    return texts_.back().data();
  }

  std::deque<std::vector<char>> texts_;
  std::deque<TransportSpec> specs_;
  std::deque<VQ_EventTransportProperties> propertySets_;
  std::deque<VQ_EventTransportProperty> values_;
  std::deque<std::vector<VQ_EventTransportProperty*>> propertyLists_;
  std::deque<std::vector<TransportSpec*>> pointers_;
  std::vector<TransportSpec*> current_;
};

}  // namespace vqiaf_test

#endif
