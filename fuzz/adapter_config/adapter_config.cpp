// The adapter's XML configuration file, as the adapter program loads it at
// start and at each reconfiguration: parsed with its inclusions, validated
// against the built-in document type, turned into records (logging, Java,
// transports, codecs, the mapping's event types with their id and mapping
// rules, sinks and sources); then the mapping rules checked as the
// semantic mapper checks them (checkProperties) and written out as the
// event definitions the mapper injects. A bad file must end in the load's
// error code and message (the records in force kept), a bad rule in
// checkProperties' reason, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "FuzzInput.h"
#include "SemanticMapperRules.h"
#include "vqiaf/VUD_Log.h"
#include "vqcommon/vq_buffer.h"
#include "vqiaf/vq_ConfigFile.h"

// The adapter log takes every line the input makes the load write, TRACE
// included, and writes it to /dev/null: on standard output it came to
// about 2.5 MB a second, a run's log of gigabytes.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  VUD_LogSetup(9, "/dev/null", 0, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static com::veloq::fuzz::ScratchFile file(".xml");
  const std::string& path = file.write(data, size);
  ConfigFile** config = vq_ConfigFile_getConfig();
  if (vq_ConfigFile_load(config, path.c_str()) == 0) {
    SemanticMapperProperties* mapping = vq_ConfigFile_getSemanticMapperProperties(config);
    if (mapping != nullptr && mapping->eventTypes != nullptr) {
      std::free(checkProperties(mapping->eventTypes));
      CStringBuffer out;
      vq_strbufInit(&out, 256);
      appendEventDefinitions(mapping, &out);
      vq_strbufDestroy(&out, true);
    }
  }
  // Only the set in force is kept from one input to the next.
  vq_ConfigFile_flushBackups(config);
  return 0;
}
