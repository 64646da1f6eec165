// The names the server's readers take from its YAML configuration, kept in
// one place so that a leftover key can be told the name it is nearest: the
// top-level sections any part of the server reads (the connectivity host,
// the Python plug-ins, the logging services, the transports, the engine's
// own record, the include and environment readers), and the keys of the
// sections whose leftovers ZavuvivivuConfig refuses ("server", "messaging",
// "zavuvivivu", "zavuvivivu/initialization"). A reader that takes a new
// section or a new key of one of these names it here.
//
// Thread safety: constant data, built on first use.
#ifndef VQENGINE_CORE_CONFIGURATIONNAMES_H
#define VQENGINE_CORE_CONFIGURATIONNAMES_H

#include <string>
#include <vector>

namespace com::veloq::zavuvivivu {

class ConfigurationNames {
 public:
  // The top-level sections the server reads.
  static const std::vector<std::string>& sections();

  // The keys the readers of the section at path take ("server",
  // "zavuvivivu/initialization"; "" is the top level, whose keys are
  // sections()); null for a path whose keys are not kept here (a plug-in's
  // entries, a chain's names).
  static const std::vector<std::string>* keysOf(const std::string& path);

  // The name of keysOf(parent) nearest to key when key is none of them
  // (see get_config_options_details::nearest_name); empty when key is known,
  // when none is near or when parent's keys are not kept here.
  static std::string nearestTo(const std::string& parent, const std::string& key);
};

}  // namespace com::veloq::zavuvivivu

#endif
