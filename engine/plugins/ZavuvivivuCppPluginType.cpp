/*
 * Loads a plug-in's shared library, binds its functions as methods of this type, and later shuts
 * it down and unloads it. sharedConstructorCode drives bind, which picks one of three interfaces
 * by the symbols the library exports; the C and the older C++ interface then share the steps of
 * init, capability bits and method table, while the third leaves all of that to its host object.
 * library_ is the state that matters: non-null means there is something to unload, and
 * shutdownLibrary, where the failure path, shutdown and the destructor meet, clears it. Plug-in
 * code must be out of reach of callbacks before the library goes.
 */
#include "plugins/ZavuvivivuCppPluginType.h"

#include <exception>
#include <stdexcept>
#include <vector>

#include "core/ZavuvivivuImplementation.h"
#include "execution/InterpreterRuntimeException.h"
#include "logging/LoggingService.h"
#include "plugins/CMPluginMethod.h"
#include "plugins/CMPluginMethodC.h"
#include "plugins/PluginContext.h"
#include "plugins/PluginType.h"
#include "plugins/ZavuvivivuEPLPluginBinding.h"
#include "plugins/ZavuvivivuPluginC.h"
#include "runtime/EngineLogger.h"
#include "types/NameStore.h"
#include "runtime/ZavuvivivuException.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

using logging::LoggingService;

namespace {

// The address of symbol, null when the library lacks it; the loader's text
// goes to *error (when asked) to be freed by the caller.
void* findSymbol(void* library, const char* symbol, std::string* error = nullptr) {
  void* address = nullptr;
  if (char* text = vq_findLibrarySymbol(&address, library, symbol)) {
    // The loader's text is copied into the string and then freed here. On success *error stays
    // untouched, so a string reused over several lookups may still hold the text of an earlier
    // failure.
    if (error != nullptr) *error = text;
    vq_free(text);
    return nullptr;
  }
  return address;
}

// The record of one method, whichever interface laid it out.
struct MethodRecord {
  const char* name;
  void* function;
  unsigned paramCount;
  const char* const* paramTypes;
  const char* returnType;
};

MethodRecord recordAt(const void* records, unsigned i, bool deprecated) {
  // The two interfaces lay out their records as different structs, so the flag also sets the
  // stride of the indexing; a wrong flag would misread the entire table.
  if (deprecated) {
    const VQ_CppFunction& r = static_cast<const VQ_CppFunction*>(records)[i];
    return {r.name, reinterpret_cast<void*>(r.function), static_cast<unsigned>(r.paramCount), r.paramTypes,
            r.returnType};
  }
  const VQ_Function& r = static_cast<const VQ_Function*>(records)[i];
  return {r.name, reinterpret_cast<void*>(r.function), r.paramCount, r.paramTypes, r.returnType};
}

// The discriminator of a parameter or result of type: a sequence at any
// depth counts as a sequence; *chunk is set when the innermost kind is a
// chunk.
VQ_TypeDiscriminator discriminatorOf(ZavuvivivuType* type, bool isReturn, bool* chunk) {
  const VQ_TypeDiscriminator kind = PluginType::toDiscriminator(type, isReturn);
  // A sequence of sequences of chunks still returns VQ_SEQUENCE but sets *chunk. The flag is only
  // ever set, never cleared, so one variable can gather the answer over all the methods of a
  // table.
  if ((kind == VQ_SEQUENCE ? PluginType::innermostKind(type) : kind) == VQ_CHUNK) *chunk = true;
  return kind;
}

// The name store's write lock given up for the scope, taken again at its
// end on every path: plug-in shutdown code may take engine locks.
class NameStoreWriteReleased {
 public:
  // The calling thread must hold the write lock on entry, since it is given up here without a
  // test.
  NameStoreWriteReleased() { NameStore::namestoreLock.writeUnlock(); }
  ~NameStoreWriteReleased() { NameStore::namestoreLock.writeLock(0); }
  NameStoreWriteReleased(const NameStoreWriteReleased&) = delete;
  NameStoreWriteReleased& operator=(const NameStoreWriteReleased&) = delete;
};

}  // namespace

ZavuvivivuCppPluginType::ZavuvivivuCppPluginType(const std::string& name) : ZavuvivivuPluginType(name, true) {}

ZavuvivivuCppPluginType::~ZavuvivivuCppPluginType() {
  // Done before the early return, so the set of callbacks keeps no pointer to a dead type even
  // when the library is already gone.
  ZavuvivivuImplementation::getImpl()->getPersistentCallbacks().erase(this);
  // After a shutdown or a failed load there is nothing left to unload, and the name store lock is
  // not touched.
  if (library_ == nullptr) return;
  // Stands outside the try block, so the lock is still released while the handlers below log and
  // is taken back only as the destructor's body ends.
  NameStoreWriteReleased released;
  try {
    shutdownLibrary();
  } catch (const std::exception& e) {
    // The exception stops here, as one that left a destructor would end the process.
    engineLog(LoggingService::ERROR, "Error while shutting down plugin %s: %s", getPluginName().c_str(), e.what());
  } catch (...) {
    engineLog(LoggingService::ERROR, "Unknown error while shutting down plugin %s", getPluginName().c_str());
  }
}

void ZavuvivivuCppPluginType::sharedConstructorCode(ZavuvivivuType* importer) {
  std::string reason;
  std::exception_ptr other;
  {
    // The inner braces end this context before shutdownLibrary runs below, so it does not outlive
    // the library it was made for.
    PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), this, nullptr);
    try {
      bind(context, importer);
      // Reached only when bind has succeeded, so a type that failed to load is never entered among
      // the callbacks.
      ZavuvivivuImplementation::getImpl()->getPersistentCallbacks().insert(this);
      return;
    } catch (const std::runtime_error& e) {
      reason = e.what();
    } catch (...) {
      // Anything not derived from std::runtime_error is kept whole and thrown again with its own
      // type after the clean-up; a runtime_error gives only its text, which goes into the load
      // failure.
      other = std::current_exception();
    }
  }
  // Undoes whatever bind had reached. If the library itself could not be loaded, library_ is null
  // and the call returns at once.
  shutdownLibrary();
  if (other) std::rethrow_exception(other);
  throw loadFailure(getPluginName(), reason);
}

void ZavuvivivuCppPluginType::bind(const VQ_Context& context, ZavuvivivuType* importer) {
  // A plug-in called "Sample" is looked for as "libSample.so"; no directory is given, so the
  // loader's search rules apply.
  setLibraryFileName("lib" + getPluginName() + ".so");
  engineLog(LoggingService::INFO, "Loading ROZ plugin %s from library %s", getPluginName().c_str(),
            getLibraryFileName().c_str());
  if (char* error = vq_loadLibraryUTF8(&library_, getLibraryFileName().c_str())) {
    const std::string text(error);
    vq_free(error);
    // Null marks that nothing is loaded, which the clean-up in sharedConstructorCode relies on.
    library_ = nullptr;
    throw std::runtime_error(text);
  }
  // The order of the probes decides: a library that exports both symbols is bound through the C
  // interface, and one with neither must offer the older entry points.
  if (findSymbol(library_, "PluginVersion") != nullptr) {
    cBinding_ = std::make_unique<ZavuvivivuPluginC>(this, library_, getPluginName().c_str());
  } else if (findSymbol(library_, "vq_epl_api_version") != nullptr) {
    // The host object checks its interface version and makes its methods.
    binding_ = std::make_unique<ZavuvivivuEPLPluginBinding>(this, library_, getPluginName());
    // Leaves before the version, capability and method steps below, so this function sets neither
    // version_ nor capabilities_ for such a plug-in.
    return;
  } else {
    findDeprecatedEntryPoints();
  }
  // Version before init: the older interface's optional LibraryVersion.
  if (libraryVersionEntry_ != nullptr) {
    uint32_t reported = 0;
    // Zero means success. A version that does not fit throws before any init code has run, while a
    // failing version function only leads to a warning, as the version is checked again after
    // init.
    if (libraryVersionEntry_(context, &reported) == 0)
      checkPluginVersion(reported, PluginContext::PluginAPIVersion, getPluginName());
    else
      engineLog(LoggingService::WARN, "Plugin version number function failed for plugin %s (will continue)",
                getPluginName().c_str());
  }
  // Works in both directions: init receives the engine's API version and may replace it with the
  // library's own.
  uint32_t version = PluginContext::PluginAPIVersion, count = 0;
  const void* records = nullptr;
  if (cBinding_ != nullptr) {
    unsigned cVersion = version, cCount = 0;
    VQ_Function* table = nullptr;
    try {
      cBinding_->initLibrary(cVersion, cCount, table);
    } catch (...) {
      cBinding_.reset();  // a library that did not start is not shut down
      throw;
    }
    version = cVersion;
    count = cCount;
    records = table;
  } else {
    // Registered before init, so that the init code can already be flushed.
    if (threadEndedEntry_ != nullptr) addThreadEndedCallback(this);
    if (flushEntry_ != nullptr) addToFlushList(this);
    VQ_CppFunction* table = nullptr;
    const VQ_ErrorCode code = initEntry_(context, &version, &count, &table);
    if (code != 0)
      throw std::runtime_error(std::string("Init call failed, ") + errorCodeToMessage(static_cast<int>(code)));
    records = table;
  }
  // The bits that take effect are read after init; a C library reads them
  // with a C context handle, not the C++ context.
  if (cBinding_ != nullptr)
    capabilities_ = cBinding_->readCapabilities();
  else if (capabilitiesEntry_ != nullptr)
    capabilities_ = capabilitiesEntry_(context);
  // Checks the value that init left behind, which also covers libraries without a LibraryVersion
  // function.
  if (cBinding_ == nullptr) checkPluginVersion(version, PluginContext::PluginAPIVersion, getPluginName());
  version_ = version;
  if ((capabilities_ & kCurrentApiCapability) == 0)
    engineLog(LoggingService::WARN,
              "Plugin %s is using a deprecated API. It should be ported to the new API in epl_plugin",
              getPluginName().c_str());
  // capabilities_ must be set by now, because bindMethods uses it to decide whether the type can
  // be persisted.
  bindMethods(records, count, cBinding_ == nullptr, importer);
  engineLog(LoggingService::INFO, "Plugin library %s (%s API v%u.%u) loaded OK", getPluginName().c_str(),
            cBinding_ != nullptr ? "C" : "C++", version_ >> 16, version_ & 0xFFFF);
}

void ZavuvivivuCppPluginType::findDeprecatedEntryPoints() {
  std::string error;
  // InitLibrary and ShutdownLibrary are required and their absence stops the load; the other four
  // entry points may be missing and then stay null, which bind tests before using them.
  initEntry_ = reinterpret_cast<VQ_CppInitLibraryFunction>(findSymbol(library_, "InitLibrary", &error));
  if (initEntry_ == nullptr) throw std::runtime_error("Couldn't find init function, " + error);
  shutdownEntry_ = reinterpret_cast<VQ_CppShutdownLibraryFunction>(findSymbol(library_, "ShutdownLibrary", &error));
  if (shutdownEntry_ == nullptr) throw std::runtime_error("Couldn't find shutdown function, " + error);
  libraryVersionEntry_ = reinterpret_cast<VQ_CppLibraryVersionFunction>(findSymbol(library_, "LibraryVersion", &error));
  if (libraryVersionEntry_ == nullptr) {
    engineLog(LoggingService::WARN, "Couldn't find version number function for plugin %s: %s", getPluginName().c_str(),
              error.c_str());
    engineLog(LoggingService::WARN, "Will initialise plugin to check version number...");
  }
  capabilitiesEntry_ =
      reinterpret_cast<VQ_CppGetCapabilitiesFunction>(findSymbol(library_, "PluginGetCapabilities", &error));
  if (capabilitiesEntry_ == nullptr) {
    engineLog(LoggingService::INFO, "Couldn't find VQ_PLUGIN_GET_CAPABILITIES_FUNCTION function for plugin %s: %s",
              getPluginName().c_str(), error.c_str());
    engineLog(LoggingService::INFO, "Will assume plugin has no advanced capabilities");
  }
  // No error text is asked for here or for FlushQueues, so their absence goes unlogged.
  threadEndedEntry_ = reinterpret_cast<VQ_CppThreadEndedFunction>(findSymbol(library_, "ThreadEnded"));
  flushEntry_ = reinterpret_cast<VQ_CppFlushQueuesFunction>(findSymbol(library_, "FlushQueues"));
}

void ZavuvivivuCppPluginType::bindMethods(const void* records, unsigned count, bool deprecated,
                                          ZavuvivivuType* importer) {
  // Type names in the records are looked up in the importer's scope. A null importer, or one of
  // another kind, makes the cast give null, and the plug-in type itself serves as the scope.
  auto* scope = dynamic_cast<ZavuvivivuTypeDependent*>(importer);
  if (scope == nullptr) scope = this;
  // Every record is checked before any method joins the type, so a refused
  // table leaves the type without methods.
  std::vector<std::unique_ptr<ZavuvivivuMethod>> methods;
  bool usesChunks = false;
  for (unsigned i = 0; i < count; ++i) {
    const MethodRecord record = recordAt(records, i, deprecated);
    // A null parameter list is accepted only together with a count of zero.
    if (record.name == nullptr || record.function == nullptr ||
        (record.paramCount != 0 && record.paramTypes == nullptr))
      throw std::runtime_error("Method " + std::to_string(i) + " of plugin " + getPluginName() +
                               " has no name, no function or no parameter types");
    std::vector<ZavuvivivuType*> params(record.paramCount);
    // One slot more than there are parameters: with two parameters, kinds[0] and kinds[1] describe
    // them and kinds[2] the result.
    std::unique_ptr<VQ_TypeDiscriminator[]> kinds(new VQ_TypeDiscriminator[record.paramCount + 1]);
    for (unsigned j = 0; j < record.paramCount; ++j) {
      params[j] = lookupType(record.paramTypes[j], scope);
      kinds[j] = discriminatorOf(params[j], false, &usesChunks);
    }
    ZavuvivivuType* returnType = lookupType(record.returnType, scope);
    // A null type from the lookup stands for a method without a result.
    kinds[record.paramCount] = returnType == nullptr ? VQ_VOID : discriminatorOf(returnType, true, &usesChunks);
    // Ownership of kinds passes to the new method, while params lives only until the end of this
    // iteration.
    if (deprecated)
      methods.push_back(std::make_unique<CMPluginMethod>(this, reinterpret_cast<VQ_CppPluginFunction>(record.function),
                                                         kinds.release(), record.name, record.paramCount, returnType,
                                                         params.data()));
    else
      methods.push_back(std::make_unique<CMPluginMethodC>(this, reinterpret_cast<VQ_PluginFunction>(record.function),
                                                          kinds.release(), record.name, record.paramCount, returnType,
                                                          params.data()));
  }
  // One method with a chunk among its parameters or results, even deep inside a sequence, is
  // enough to make the whole type not persistable, unless the plug-in declares the capability.
  if (usesChunks && (capabilities_ & kPersistentChunksCapability) == 0) setNotPersistable();
  for (auto& method : methods) addMethod(method.release());
}

void ZavuvivivuCppPluginType::checkPluginVersion(uint32_t libraryVersion, uint32_t engineVersion,
                                                 const std::string& name) {
  // The upper 16 bits hold the major and the lower 16 the minor version. Once the majors agree,
  // comparing the whole numbers compares the minors: with an engine at 5.3, a library at 5.1 or
  // 5.3 passes, while 5.4, 4.9 and 6.0 are refused.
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

// ChunkCall uses this answer to decide whether copying or deleting a chunk of this plug-in counts
// as blocking, so it matters beyond method calls.
bool ZavuvivivuCppPluginType::nonBlock() { return (capabilities_ & kNonBlockingCapability) != 0; }

void ZavuvivivuCppPluginType::shutdown() {
  // Needs the write lock held on entry, and gives it back held even when an exception passes
  // through.
  NameStoreWriteReleased released;
  engineLog(LoggingService::DEBUG, "Shutting down plugin %s", getPluginName().c_str());
  try {
    shutdownLibrary();
    engineLog(LoggingService::DEBUG, "Shut down plugin %s", getPluginName().c_str());
  } catch (const InterpreterRuntimeException& e) {
    engineLog(LoggingService::ERROR, "%s; continuing shutting down further plugins", e.what());
  }
}

// Runs the plug-in's own shutdown code through whichever interface was bound, at most one of the
// three. It leaves the library loaded, so that the caller can still destroy the remaining objects
// before unloading.
void ZavuvivivuCppPluginType::shutdownBinding() {
  const std::string& name = getPluginName();
  try {
    if (cBinding_ != nullptr) {
      cBinding_->shutdownLibrary();
      cBinding_.reset();
    } else if (binding_ != nullptr) {
      // This interface has no separate shutdown call here; destroying the host object does the
      // work.
      binding_.reset();
    } else if (shutdownEntry_ != nullptr) {
      PluginContext context(nullptr, IntrusivePtr<SchedulableQueue>(), this, nullptr);
      const VQ_ErrorCode code = shutdownEntry_(context);
      if (code != 0)
        throw InterpreterRuntimeException(
            "Failed to shutdown library " + name + ": " + errorCodeToMessage(static_cast<int>(code)), "PluginException",
            nullptr, nullptr, static_cast<unsigned char*>(nullptr));
    }
  } catch (const InterpreterRuntimeException&) {
    // Handlers are tried in order, so this one has to stay first: an error that already has the
    // right type and message would otherwise be wrapped a second time.
    throw;
  } catch (const std::exception& e) {
    throw InterpreterRuntimeException("Caught exception while shutting down library " + name + ": " + e.what(),
                                      "PluginException", nullptr, nullptr, static_cast<unsigned char*>(nullptr));
  } catch (...) {
    throw InterpreterRuntimeException("Caught exception while shutting down library " + name, "PluginException",
                                      nullptr, nullptr, static_cast<unsigned char*>(nullptr));
  }
}

void ZavuvivivuCppPluginType::shutdownLibrary() {
  // Makes a second call harmless, for instance the destructor's after shutdown has run.
  if (library_ == nullptr) return;
  setShuttingDown(true);
  // The engine's ways into the plug-in are cut before its code goes away; a thread-end or flush
  // callback arriving after the unload would jump into unmapped memory.
  plugin::PluginZavuvivivuImplementation::unsubscribe(this);
  removeThreadEndedCallback(this);
  removeFromFlushList(this);
  void* library = library_;
  // The bindings go before the library, since destroying them can still run code that lives in it.
  // Whatever text vq_unloadLibrary returns is freed unread; the check at the end of the function
  // reports a library that stayed loaded.
  auto unload = [&] {
    cBinding_.reset();
    binding_.reset();
    library_ = nullptr;
    vq_free(vq_unloadLibrary(library));
  };
  try {
    shutdownBinding();
  } catch (...) {
    // A failing shutdown does not keep the library: it is unloaded and library_ cleared before the
    // error travels on, so a later call finds nothing to do.
    unload();
    throw;
  }
  unload();
  // The dynamic loader keeps a library with GNU unique symbols mapped even after its last handle
  // is closed. That is only logged, as the type has already let go of it.
  if (!vq_assertUnloadedLibrary(getLibraryFileName().c_str()))
    engineLog(LoggingService::WARN, "Unloading plugin %s failed. DSO probably contains GNU UNIQUE symbols.",
              getPluginName().c_str());
}

}  // namespace com::veloq::zavuvivivu
