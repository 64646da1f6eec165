#include "plugins/ZavuvivivuCppPluginType.h"

#include <stdexcept>
#include <vector>

#include "logging/LoggingService.h"
#include "plugins/CMPluginMethodC.h"
#include "plugins/PluginType.h"
#include "plugins/TrackingStructure.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "plugins/ZavuvivivuPluginC.h"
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
    if (exports(library_, "PluginVersion")) {
      bindC();
      return;
    }
    throw loadFailure(getPluginName(), "Library " + library + " is not an ROZ plug-in this engine can bind");
  } catch (...) {
    shutdownLibrary();
    throw;
  }
}

void ZavuvivivuCppPluginType::bindC() {
  cBinding_ = std::make_unique<ZavuvivivuPluginC>(this, library_, getPluginName().c_str());
  unsigned version = 0, count = 0;
  VQ_Function* table = nullptr;
  try {
    cBinding_->initLibrary(version, count, table);
  } catch (...) {
    cBinding_.reset();  // a library that did not start is not shut down
    throw;
  }
  capabilities_ = 0;
  if (VQ_PluginGetCapabilitiesFunction entry = cBinding_->getCapabilitiesEntry()) {
    TrackingStructure scope(this, nullptr);
    capabilities_ = entry(scope.handle());
  }
  cVersion_ = version;
  if ((capabilities_ & kCurrentApiCapability) == 0)
    engineLog(LoggingService::WARN, "Plugin %s is using a deprecated API. It should be ported to the new API in epl_plugin",
              getPluginName().c_str());

  // Every record is checked before any method joins the type, so a refused
  // table leaves the type without methods.
  std::vector<std::unique_ptr<CMPluginMethodC>> methods;
  bool usesChunks = false;
  for (unsigned i = 0; i < count; ++i) {
    const VQ_Function& record = table[i];
    if (record.name == nullptr || record.function == nullptr)
      throw ZavuvivivuException("Method " + std::to_string(i) + " of plugin " + getPluginName() +
                                    " has no name or no function",
                                "PluginException");
    std::vector<ZavuvivivuType*> params(record.paramCount);
    std::unique_ptr<VQ_TypeDiscriminator[]> kinds(new VQ_TypeDiscriminator[record.paramCount + 1]);
    for (uint32_t j = 0; j < record.paramCount; ++j) {
      params[j] = lookupType(record.paramTypes[j], this);
      kinds[j] = PluginType::toDiscriminator(params[j], false);
      usesChunks |= PluginType::innermostKind(params[j]) == VQ_CHUNK;
    }
    ZavuvivivuType* returnType = lookupType(record.returnType, this);
    kinds[record.paramCount] = PluginType::toDiscriminator(returnType, true);
    usesChunks |= returnType != nullptr && PluginType::innermostKind(returnType) == VQ_CHUNK;
    methods.push_back(std::make_unique<CMPluginMethodC>(this, record.function, kinds.release(), record.name,
                                                        record.paramCount, returnType, params.data()));
  }
  if (usesChunks && (capabilities_ & kPersistentChunksCapability) == 0) setNotPersistable();
  for (auto& method : methods) addMethod(method.release());
  engineLog(LoggingService::INFO, "Plugin library %s (C API v%u.%u) loaded OK", getPluginName().c_str(), version >> 16,
            version & 0xFFFF);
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
  // The code of a C library's shutdown is not examined.
  if (cBinding_ != nullptr) cBinding_->shutdownLibrary();
  cBinding_.reset();
  if (library_ == nullptr) return;
  void* library = library_;
  library_ = nullptr;
  vq_free(vq_unloadLibrary(library));
  if (!vq_assertUnloadedLibrary(getLibraryFileName().c_str()))
    engineLog(LoggingService::INFO, "Unloading plugin %s failed. DSO probably contains GNU UNIQUE symbols.",
              getPluginName().c_str());
}

}  // namespace com::veloq::zavuvivivu
