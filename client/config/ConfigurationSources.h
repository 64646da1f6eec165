// ConfigurationSources: which configuration file set each key. The loaded
// configuration is one merged map, so a component that finds a setting it
// cannot use knows its key and value but not the file a user has to open;
// the loader records, as it merges, the file of each top-level key and of
// each entry under one, and this answers "which file set key path X".
//
// A key path is the keys from the top level joined by '/', as the
// configuration's own error texts write them ("server/allowClient",
// "eplPlugins/p/pythonFile"). An entry under a top-level key comes whole
// from one file (a second equal definition names the first), so a deeper
// path is answered with the file of its deepest recorded key. A top-level
// key that several files add to is answered "one of <a>, <b>".
//
// The process's own configuration is published once loaded (process()), so
// that the components that read their section later can name the file.
//
// Thread safety: every member takes the object's own lock.
#ifndef VQCLIENT_CONFIG_CONFIGURATIONSOURCES_H
#define VQCLIENT_CONFIG_CONFIGURATIONSOURCES_H

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace com::veloq {

class ConfigurationSources {
 public:
  ConfigurationSources() = default;
  ConfigurationSources(const ConfigurationSources&) = delete;
  ConfigurationSources& operator=(const ConfigurationSources&) = delete;

  // Notes that file set (or added to) keyPath; a file noted already for it
  // is not noted again.
  void record(const std::string& keyPath, const std::string& file);
  // The file that set keyPath (see above), or empty when no file did (a
  // default, a value given on the command line).
  std::string fileOf(const std::string& keyPath) const;
  // " in <file>" for a key path fileOf knows, else empty: for error texts
  // that name a key and its value.
  std::string inFile(const std::string& keyPath) const;
  // Replaces what this holds with what other holds.
  void assign(const ConfigurationSources& other);
  void clear();

  // The sources of the configuration the process runs with: empty until
  // its loader publishes them (assign).
  static ConfigurationSources& process();

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> files_;
};

}  // namespace com::veloq

#endif
