// Code injection and initialisation files until their own files land:
// each operation refuses with a clear error.

#include "core/ZavuvivivuImplementation.h"
#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

namespace {
[[noreturn]] void injectionNotAvailable(const char* operation) {
  throw ZavuvivivuException(std::string(operation) + " is not available in this engine", "OtherInternalException");
}
}  // namespace

void ZavuvivivuImplementation::injectMonitor(const char*, TextList&, TextList&, const char*) {
  injectionNotAvailable("injectMonitor");
}
std::string ZavuvivivuImplementation::injectJava(const unsigned char*, uint32_t, TextList&, const char*) {
  injectionNotAvailable("injectJava");
}
void ZavuvivivuImplementation::injectVIZ(const unsigned char*, uint32_t, TextList&, TextList&, const char*) {
  injectionNotAvailable("injectVIZ");
}
void ZavuvivivuImplementation::injectFile(const std::string&, const char*, bool*, Condition*, Mutex*) {
  injectionNotAvailable("injectFile");
}

}  // namespace com::veloq::zavuvivivu
