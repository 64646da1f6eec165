// YAML configuration files, as named on the command line: the configuration
// loader reads the file (tags, includes, merging into sections) and the
// resulting map is written out as its text form.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzInput.h"
#include "FuzzLog.h"
#include "config/YAMLParser.h"
#include "connectivity/Data_tToString.h"

using namespace com::veloq;

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile file(".yaml");
  try {
    YAMLParser parser;
    parser.configPaths.push_back(file.write(data, size));
    parser.parseConfiguration(fuzz::fuzzLog());
    com::tarnwell::connectivity10_11_1::Data_tToString()(parser.configuration);
  } catch (const std::exception&) {
    // A clear error is the expected answer to a bad file.
  }
  return 0;
}
