// YamlConfig: a configuration map written as YAML text, as the host's
// configuration files give plug-ins theirs, for tests and benchmarks.
//
//   map_t config = testsupport::yamlMap("{brokerURL: 'tcp://127.0.0.1:1883'}");
//
// An empty text is an empty map. Errors: the YAML parser's, and the typed
// access's when the text is not a map.
//
// Thread safety: no shared state.
#ifndef VQ_SDK_TESTSUPPORT_YAMLCONFIG_H
#define VQ_SDK_TESTSUPPORT_YAMLCONFIG_H

#include <string>

#include "connectivity/data_t.h"
#include "connectivity/map_t.h"

namespace com::veloq::zavuvivivu::testsupport {

com::tarnwell::connectivity10_11_1::data_t yamlValue(const std::string& text);
com::tarnwell::connectivity10_11_1::map_t yamlMap(const std::string& text);

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
