// The categorised configuration file ("[category]" headers and their
// entries), as the process loads it at start-up: the loader, then the walk
// over every category and entry.
#include <cstddef>
#include <cstdint>

#include "FuzzInput.h"
#include "FuzzLog.h"
#include "vqcommon/vq_configfile.h"

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static com::veloq::fuzz::ScratchFile file(".conf");
  VQ_ConfigFile* config = nullptr;
  // A load that stops on an error keeps the lines read before it: walk
  // whatever was loaded.
  VQ_ConfigFile_Load(file.write(data, size).c_str(), &config);
  if (config == nullptr) return 0;
  for (VQ_ConfigFileCategory* category = VQ_ConfigFile_GetFirstCategory(config); category != nullptr;
       category = VQ_ConfigFile_GetNextCategory(config)) {
    for (const char* entry = VQ_ConfigFileCategory_GetFirstEntry(category); entry != nullptr;
         entry = VQ_ConfigFileCategory_GetNextEntry(category)) {
    }
    VQ_ConfigFileCategory_Release(category);
  }
  VQ_ConfigFile_Release(config);
  return 0;
}
