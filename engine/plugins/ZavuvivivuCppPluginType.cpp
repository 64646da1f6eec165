#include "plugins/ZavuvivivuCppPluginType.h"

#include <stdexcept>

#include "logging/LoggingService.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "runtime/EngineLogger.h"
#include "types/ZavuvivivuException.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// Whether the library exports symbol.
bool exports(void* library, const char* symbol) {
  void* address = nullptr;
  char* error = vq_findLibrarySymbol(&address, library, symbol);
  vq_free(error);
  return error == nullptr;
}

std::runtime_error loadFailure(const std::string& name, const std::string& reason) {
  return std::runtime_error("Error initializing plugin " + name + " or a library it depends on because \"" + reason +
                            "\"");
}

}  // namespace

ZavuvivivuCppPluginType::ZavuvivivuCppPluginType(const std::string& name) : ZavuvivivuPluginType(name, true) {
  sharedConstructorCode();
}

ZavuvivivuCppPluginType::~ZavuvivivuCppPluginType() { shutdownLibrary(); }

void ZavuvivivuCppPluginType::sharedConstructorCode() {
  const std::string library = "lib" + getPluginName() + ".so";
  engineLog(LoggingService::INFO, "Loading ROZ plugin %s from library %s", getPluginName().c_str(), library.c_str());
  if (char* error = vq_loadLibraryUTF8(&library_, library.c_str())) {
    const std::string reason(error);
    vq_free(error);
    throw loadFailure(getPluginName(), reason);
  }
  setLibraryFileName(library);
  try {
    if (exports(library_, "vq_epl_api_version")) {
      binding_ = std::make_unique<ZavuvivivuEPLPluginBinding>(this, library_, getPluginName());
      return;
    }
    throw loadFailure(getPluginName(), "Library " + library + " is not an ROZ plug-in this engine can bind");
  } catch (...) {
    shutdownLibrary();
    throw;
  }
}

void ZavuvivivuCppPluginType::checkPluginVersion(uint32_t libraryVersion, uint32_t engineVersion,
                                                 const std::string& name) {
  const uint32_t libraryMajor = libraryVersion >> 16, engineMajor = engineVersion >> 16;
  if (libraryMajor == engineMajor && libraryVersion <= engineVersion) return;
  throw ZavuvivivuException("Library version " + std::to_string(libraryMajor) + "." +
                                std::to_string(libraryVersion & 0xFFFF) + " of plugin " + name +
                                " is incompatible with plugin API version " + std::to_string(engineMajor) + "." +
                                std::to_string(engineVersion & 0xFFFF),
                            "PluginException");
}

const char* ZavuvivivuCppPluginType::errorCodeToMessage(int code) {
  switch (code) {
    case 2:
      return "Version mismatch error";
    case 3:
      return "Serialisation error";
    default:
      return "Unknown error";
  }
}

bool ZavuvivivuCppPluginType::nonBlock() { return (capabilities_ & kNonBlockingCapability) != 0; }

void ZavuvivivuCppPluginType::shutdown() {
  ZavuvivivuPluginType::shutdown();
  shutdownLibrary();
}

void ZavuvivivuCppPluginType::shutdownLibrary() {
  binding_.reset();
  if (library_ == nullptr) return;
  void* library = library_;
  library_ = nullptr;
  vq_free(vq_unloadLibrary(library));
  if (!vq_assertUnloadedLibrary(getLibraryFileName().c_str()))
    engineLog(LoggingService::INFO, "Unloading plugin %s failed. DSO probably contains GNU UNIQUE symbols.",
              getPluginName().c_str());
}

}  // namespace com::veloq::zavuvivivu
