/*
 * Binds one loaded plug-in library to the engine by turning its exported symbols into typed
 * function pointers and calling through them. Construction resolves the symbols and then makes the
 * first calls into the library; initLibrary must follow before there is a method table, and
 * shutdownLibrary has to be called explicitly, since destruction does not do it. The library
 * handle is borrowed: nothing here closes it. Bindings with a thread-ended entry share one static
 * set, which ending threads walk.
 */
#include "plugins/ZavuvivivuPluginC.h"

#include <exception>
#include <string>

#include "execution/InterpreterRuntimeException.h"
#include "logging/LoggingService.h"
#include "plugins/PluginCFunctions.h"
#include "plugins/PluginContext.h"
#include "plugins/TrackingStructure.h"
#include "plugins/ZavuvivivuCppPluginType.h"
#include "runtime/EngineLogger.h"
#include "threads/AutoMutex.h"
#include "runtime/ZavuvivivuException.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"
#include "vqtl/HashSetIterator.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

vqtl::HashSet<ZavuvivivuPluginC*> ZavuvivivuPluginC::threadEndedListC;
Mutex ZavuvivivuPluginC::threadEndedMutexC("ZavuvivivuPluginC::threadEndedMutexC");

// *error is assigned on each call, so a caller may reuse a variable whose old text it has already
// freed.
void* ZavuvivivuPluginC::find(const char* symbol, char** error) const {
  void* address = nullptr;
  *error = vq_findLibrarySymbol(&address, library_, symbol);
  return *error == nullptr ? address : nullptr;
}

void* ZavuvivivuPluginC::require(const char* symbol, const char* what, const char* name) const {
  char* error = nullptr;
  void* address = find(symbol, &error);
  if (error == nullptr) return address;
  const std::string text(error);
  vq_free(error);
  engineLog(LoggingService::ERROR, "Couldn't find %s function for plugin %s: %s", what, name, text.c_str());
  throw ZavuvivivuException(std::string("Couldn't find ") + what + " function for plugin " + name + ": " + text,
                            "PluginException");
}

ZavuvivivuPluginC::ZavuvivivuPluginC(ZavuvivivuCppPluginType* pluginType, void* library, const char* name)
    : pluginType_(pluginType), library_(library) {
  char* error = nullptr;
  versionEntry_ = reinterpret_cast<VQ_PluginVersionFunction>(find("PluginVersion", &error));
  vq_free(error);
  capabilitiesEntry_ = reinterpret_cast<VQ_PluginGetCapabilitiesFunction>(find("PluginGetCapabilities", &error));
  if (error != nullptr) {
    engineLog(LoggingService::INFO, "Couldn't find VQ_PLUGIN_GET_CAPABILITIES_FUNCTION function for plugin %s: %s",
              name, error);
    engineLog(LoggingService::INFO, "Will assume plugin has no advanced capabilities");
    vq_free(error);
  }
  initEntry_ = reinterpret_cast<VQ_InitLibraryFunction>(require("InitLibrary", "init", name));
  shutdownEntry_ = reinterpret_cast<VQ_ShutdownLibraryFunction>(require("ShutdownLibrary", "shutdown", name));
  threadEndedEntry_ = reinterpret_cast<VQ_ThreadEndedFunction>(find("ThreadEnded", &error));
  vq_free(error);

  {
    TrackingStructure scope(pluginType_, nullptr);
    try {
      uint32_t version = 0;
      // A missing or failing version function is only logged, because initLibrary checks the
      // version again. A version that is returned but refused ends the construction.
      if (versionEntry_ == nullptr || versionEntry_(scope.handle(), &version) != 0) {
        engineLog(LoggingService::WARN, "Plugin version number function failed for plugin %s (will continue)", name);
      } else {
        ZavuvivivuCppPluginType::checkPluginVersion(version, PluginContext::PluginAPIVersion, name);
      }
      capabilities_ = 0;
      if (capabilitiesEntry_ != nullptr) capabilities_ = capabilitiesEntry_(scope.handle());
      // Kept as the last step of the block: when an earlier one throws, the destructor does not
      // run, and a binding already in the set would stay there as a dangling pointer.
      if (threadEndedEntry_ != nullptr) addThreadEndedCallback(this);
    } catch (const ZavuvivivuException&) {
      throw;
    } catch (...) {
      throw ZavuvivivuException(std::string("Error validating plugin version ") + name, "PluginException");
    }
  }
  name_ = vq_strdup(name);
}

// Does not touch capabilities_, so getCapabilities keeps returning the bits from construction even
// if the library now answers differently. An exception from the library passes to the caller.
uint32_t ZavuvivivuPluginC::readCapabilities() {
  if (capabilitiesEntry_ == nullptr) return 0;
  TrackingStructure scope(pluginType_, nullptr);
  return capabilitiesEntry_(scope.handle());
}

ZavuvivivuPluginC::~ZavuvivivuPluginC() {
  // Must come first: it waits for a walk in progress to release the mutex, after which no ending
  // thread can reach this binding or its name.
  removeThreadEndedCallback(this);
  freeMethods();
  vq_free(name_);
}

void ZavuvivivuPluginC::freeMethods() {
  // methodCount_ is not reset below, so the null test on methods_ is what stops a second call:
  // with a count of 3 left over, the loop ends before it reads methods_[0].
  for (uint32_t i = 0; i < methodCount_ && methods_ != nullptr; ++i) delete[] methods_[i].paramTypes;
  delete[] methods_;
  methods_ = nullptr;
}

int ZavuvivivuPluginC::initLibrary(unsigned& version, unsigned& methodCount, VQ_Function*& methods) {
  uint32_t libraryVersion = PluginContext::PluginAPIVersion;
  uint32_t count = 0;
  VQ_Function* table = nullptr;
  VQ_ErrorCode code;
  {
    TrackingStructure scope(pluginType_, nullptr);
    try {
      code = initEntry_(scope.handle(), &libraryVersion, &count, &table);
    } catch (const std::exception& e) {
      throw InterpreterRuntimeException("Failed to initialise plugin " + pluginType_->getPluginName() + ": " + e.what(),
                                        "PluginException", nullptr, nullptr, static_cast<unsigned char*>(nullptr));
    } catch (...) {
      code = 1;  // reported as any unknown code is
    }
  }
  if (code != 0)
    throw InterpreterRuntimeException("Failed to initialise plugin " + pluginType_->getPluginName() + ": " +
                                          ZavuvivivuCppPluginType::errorCodeToMessage(static_cast<int>(code)),
                                      "PluginException", nullptr, nullptr, static_cast<unsigned char*>(nullptr));
  ZavuvivivuCppPluginType::checkPluginVersion(libraryVersion, PluginContext::PluginAPIVersion,
                                              pluginType_->getPluginName());
  if (count != 0 && table == nullptr)
    throw ZavuvivivuException("Plugin " + pluginType_->getPluginName() + " returned no method table",
                              "PluginException");
  // Released only after the checks have passed, so a repeat call that they refuse leaves the
  // earlier table in place. A repeat call that succeeds invalidates the pointer handed out before.
  freeMethods();
  methods_ = new VQ_Function[count];
  methodCount_ = count;
  for (uint32_t i = 0; i < count; ++i) {
    // A member-wise copy: any other pointers in the entry still lead into the library's memory, as
    // do the type-name strings below, so the library must stay loaded while the table is used.
    methods_[i] = table[i];
    // The trailing parentheses zero the array: a method with 2 parameters gets 3 slots, and
    // names[2] stays null as the end mark.
    const char** names = new const char*[table[i].paramCount + 1]();  // null-ended
    // A missing array leaves null names, which the type refuses.
    for (uint32_t j = 0; j < table[i].paramCount; ++j)
      names[j] = table[i].paramTypes == nullptr ? nullptr : table[i].paramTypes[j];
    methods_[i].paramTypes = names;
  }
  version = libraryVersion;
  methodCount = count;
  methods = methods_;
  return 0;
}

VQ_ErrorCode ZavuvivivuPluginC::shutdownLibrary() {
  TrackingStructure scope(pluginType_, nullptr);
  try {
    return shutdownEntry_(scope.handle());
  } catch (...) {
    engineLog(LoggingService::WARN, "Plugin %s failed in ShutdownLibrary", name_);
    // The caller cannot tell this from a library that returned 1 itself; only the log shows the
    // difference.
    return 1;
  }
}

void ZavuvivivuPluginC::threadEndedCallbacks() {
  AutoMutex held(&threadEndedMutexC);
  if (threadEndedListC.size() == 0) return;
  // The set cannot change meanwhile: adding and removing take the mutex.
  vqtl::HashSetIterator<ZavuvivivuPluginC*> it(threadEndedListC);
  for (bool end = it.item() == nullptr; !end; end = it.next()) {
    ZavuvivivuPluginC* binding = *it.item();
    TrackingStructure scope(binding->pluginType_, nullptr);
    try {
      // Not tested for null, because the constructor registers a binding only when it found this
      // entry. The catch sits inside the loop, so one failing library does not keep the rest from
      // being called.
      binding->threadEndedEntry_(scope.handle());
    } catch (...) {
      engineLog(LoggingService::WARN, "Plugin %s failed in ThreadEnded", binding->name_);
    }
  }
}

void ZavuvivivuPluginC::addThreadEndedCallback(ZavuvivivuPluginC* binding) {
  AutoMutex held(&threadEndedMutexC);
  threadEndedListC.add(binding);
}

void ZavuvivivuPluginC::removeThreadEndedCallback(ZavuvivivuPluginC* binding) {
  AutoMutex held(&threadEndedMutexC);
  threadEndedListC.remove(binding);
}

VQ_PluginZavuvivivuInterface_Stubs* ZavuvivivuPluginC::getZavuvivivu(plugin::PluginZavuvivivuImplementation* engine) {
  // The handle only points to engine, so engine must outlive it.
  return new VQ_PluginZavuvivivuInterface_Stubs{engine, &pluginZavuvivivuInterface_Functions};
}

}  // namespace com::veloq::zavuvivivu
