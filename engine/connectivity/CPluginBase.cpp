#include "connectivity/CPluginBase.h"

#include <cstdio>

#include "connectivity/ManagerLog.h"
#include "connectivity/vq_version.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {

using com::veloq::logging::LoggingService;

constexpr const char* kUnknownProduct = "<pre-10.0.0>";

// Takes the loader's error text (null: none) and frees the loader's copy.
std::string takeLoaderText(char* text) {
  std::string copy = text != nullptr ? text : "";
  vq_free(text);
  return copy;
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// Never destroyed: chains held by other static objects may still be torn
// down, and give back their libraries, while the process exits.
std::map<std::string, std::pair<uint64_t, void*>>& CPluginBase::dllMap =
    *new std::map<std::string, std::pair<uint64_t, void*>>();
com::veloq::Mutex& CPluginBase::dllMutex = *new com::veloq::Mutex("openDLL");

std::string CPluginBase::libraryPath(const std::string& libraryName, const char* directory) {
  std::string file = "lib" + libraryName + ".so";
  if (directory == nullptr) return file;
  return std::string(directory) + "/" + file;
}

void* CPluginBase::openDll(const std::string& path, const std::string& pluginName) {
  com::veloq::AutoMutex held(&dllMutex);
  auto entry = dllMap.find(pluginName);
  if (entry != dllMap.end()) {
    ++entry->second.first;
    return entry->second.second;
  }
  internal::logThroughManager(LoggingService::DEBUG, "Connectivity plug-ins: Loading C++ plugin from path %s", path);
  void* handle = nullptr;
  char* error = vq_loadLibraryUTF8(&handle, path.c_str());
  if (error != nullptr) {
    throw std::runtime_error("Error while opening: " + path + " or a library it depends on for the plug-in: " +
                             pluginName + ": " + takeLoaderText(error));
  }
  if (handle == nullptr) throw std::runtime_error("Error opening " + path + ": unknown error");
  dllMap.emplace(pluginName, std::make_pair(uint64_t{1}, handle));
  internal::logThroughManager(LoggingService::INFO, "Connectivity plug-ins: Loaded C++ plugin from path %s", path);
  return handle;
}

void CPluginBase::closeDll(const std::string& pluginName) {
  com::veloq::AutoMutex held(&dllMutex);
  auto entry = dllMap.find(pluginName);
  if (entry == dllMap.end()) return;
  if (--entry->second.first == 0) dllMap.erase(entry);
}

CPluginBase::CPluginBase(const com::veloq::logging::CustomLogger& logger, const std::string& pluginName,
                         const std::string& className, void* library)
    : library(library), pluginName(pluginName), logger(logger) {
  try {
    checkVersions(className);
  } catch (...) {
    // The destructor will not run: give back the use it would have released.
    closeDll(pluginName);
    throw;
  }
}

CPluginBase::~CPluginBase() { closeDll(pluginName); }

void* CPluginBase::lookupSymbol(const std::string& symbol, const std::string& className,
                                const std::string& pluginName) {
  void* address = nullptr;
  char* error = vq_findLibrarySymbol(&address, library, symbol.c_str());
  if (error == nullptr) return address;
  logger.callLogger(LoggingService::DEBUG, "Error looking up %s: %s", symbol, takeLoaderText(error));
  throw std::runtime_error("Class: " + className + " is not exported for the plug-in: " + pluginName);
}

void CPluginBase::checkVersions(const std::string& className) {
  std::string product = kUnknownProduct;
  try {
    auto productVersion =
        lookup_function<trw_plugin_product_version_t>(TRW_ENTRY_PRODUCT_VERSION + className, className, pluginName);
    // A library that answers nothing has told no version either.
    if (const char* text = productVersion()) product = text;
  } catch (const std::runtime_error&) {
    // Libraries older than the product-version entry point still load.
  }
  logger.callLogger(LoggingService::DEBUG, "Loaded connectivity class %s built against product API %s", pluginName,
                    product);
  auto apiVersion = lookup_function<trw_plugin_api_version_t>(TRW_ENTRY_API_VERSION + className, className, pluginName);
  if (apiVersion() == TRW_PLUGIN_API_VERSION) return;
  throw std::runtime_error(std::string("Mismatched plugin API versions (expecting ") + hex(TRW_PLUGIN_API_VERSION) +
                           "/" + VQ_ZAVUVIVIVU_FULL_VERSION + " but plugin was compiled with " + hex(apiVersion()) +
                           "/" + product + ")");
}

}  // namespace com::tarnwell::connectivity10_11_1
