/*
 * Parses YAML text with the host's parser into a value or a map.
 */
#include "YamlConfig.h"

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/get.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace cx = com::tarnwell::connectivity10_11_1;

cx::data_t yamlValue(const std::string& text) {
  com::veloq::ConfigLogger logger(nullptr);
  return com::veloq::YAMLParser::parseString(text, logger);
}

cx::map_t yamlMap(const std::string& text) {
  cx::data_t parsed = yamlValue(text);
  if (parsed.empty()) return cx::map_t();
  // The map is moved out of the local value, since returning through the reference alone would
  // copy it.
  return std::move(cx::get<cx::map_t&>(parsed));
}

}  // namespace com::veloq::zavuvivivu::testsupport
