// Configuration for tests: maps written as YAML text the way a user writes
// them (every scalar a string), key lookups that fail clearly, a categorised
// configuration file loaded into a slot of the test's own, lists of native
// values, and the error text a configuration step gives.
#ifndef VQCLIENT_CONFIG_TESTS_CONFIGTESTDATA_H
#define VQCLIENT_CONFIG_TESTS_CONFIGTESTDATA_H

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/get.h"
#include "vqcommon/vq_configfile.h"

namespace com::veloq::testing {

inline tarnwell::connectivity::map_t yamlMap(const std::string& yaml) {
  ConfigLogger quiet(nullptr);
  tarnwell::connectivity::data_t parsed = YAMLParser::parseString(yaml, quiet);
  return std::move(tarnwell::connectivity::get<tarnwell::connectivity::map_t>(parsed));
}

// The message of the std::runtime_error that call throws, or "<no error>".
inline std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "<no error>";
}

// A list of the values, each converted as data_t converts it.
template <typename... Values>
tarnwell::connectivity::data_t listOf(Values&&... values) {
  tarnwell::connectivity::list_t elements;
  (elements.push_back(tarnwell::connectivity::data_t(std::forward<Values>(values))), ...);
  return tarnwell::connectivity::data_t(std::move(elements));
}

inline bool hasKey(const tarnwell::connectivity::map_t& map, const std::string& key) {
  return map.find(tarnwell::connectivity::data_t(key)) != map.end();
}

inline tarnwell::connectivity::map_t& subMap(tarnwell::connectivity::map_t& map, const std::string& key) {
  auto found = map.find(tarnwell::connectivity::data_t(key));
  if (found == map.end()) throw std::runtime_error("no key " + key);
  return tarnwell::connectivity::get<tarnwell::connectivity::map_t>(found->second);
}

// The categorised file at path, released with this object.
class LoadedConfigFile {
 public:
  explicit LoadedConfigFile(const std::string& path) {
    if (VQ_ConfigFile_Load(path.c_str(), &file_) == nullptr) throw std::runtime_error("cannot load " + path);
  }
  ~LoadedConfigFile() { VQ_ConfigFile_Release(file_); }
  LoadedConfigFile(const LoadedConfigFile&) = delete;
  LoadedConfigFile& operator=(const LoadedConfigFile&) = delete;

  VQ_ConfigFile* get() const { return file_; }

 private:
  VQ_ConfigFile* file_ = nullptr;
};

}  // namespace com::veloq::testing

#endif
