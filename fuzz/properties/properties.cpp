// ".properties" files, as the configuration loader reads them: the reader's
// lines, joins, escapes and encodings, then the load of the same file as a
// configuration source (its properties substituted into nothing else).
#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzInput.h"
#include "FuzzLog.h"
#include "config/ConfigLogger.h"
#include "config/PropertiesFileReader.h"
#include "config/YAMLParser.h"

using namespace com::veloq;

// The process logger writes everything the input makes it log, to /dev/null.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::fuzzLog();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::ScratchFile file(".properties");
  const std::string& path = file.write(data, size);
  try {
    ConfigLogger logger(fuzz::fuzzLog());
    PropertiesFileReader reader(path, logger);
  } catch (const std::exception&) {
    // A clear error is the expected answer to a bad file.
  }
  try {
    YAMLParser parser;
    parser.configPaths.push_back(path);
    parser.parseConfiguration(fuzz::fuzzLog());
  } catch (const std::exception&) {
  }
  return 0;
}
