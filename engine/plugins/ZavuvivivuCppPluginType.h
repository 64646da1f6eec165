// ZavuvivivuCppPluginType: the type of a plug-in loaded from a native
// library, "lib" + plug-in name + ".so" (found as the dynamic loader finds
// libraries: the server's run path, then LD_LIBRARY_PATH). The library's
// exports choose its interface, in this order: "PluginVersion", the C
// interface (ZavuvivivuPluginC); "vq_epl_api_version", the C++ ROZ
// interface (ZavuvivivuEPLPluginBinding); neither, the older C++ interface
// of eplplugin/VQ_Plugin.h, whose entry points are bound here.
//
//   NameStore::Locker locked;
//   auto* type = new ZavuvivivuCppPluginType("Chrono");
//   try { type->sharedConstructorCode(importer); }   // ZavuvivivuPluginType::get
//   catch (...) { delete type; throw; }
//
// A failing bind unloads what it loaded and throws std::runtime_error
// "Error initializing plugin <name> or a library it depends on because
// "<reason>"" for every std::runtime_error on the way (the loader's text,
// a version refused, an init code, an unknown type name, a binding's own
// failure); other exceptions keep their class and text.
//
// Thread safety: bound under the name store's write lock; shutdown and the
// destructor are called with it held and give it up while the plug-in's
// own shutdown code runs. nonBlock may be read from any thread.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUCPPPLUGINTYPE_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUCPPPLUGINTYPE_H

#include <cstdint>
#include <memory>
#include <string>

#include "eplplugin/VQ_Plugin.h"
#include "plugins/ZavuvivivuPluginType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEPLPluginBinding;
class ZavuvivivuPluginC;
class ZavuvivivuType;

class ZavuvivivuCppPluginType : public ZavuvivivuPluginType {
 public:
  // The capability bits a library reports (PluginGetCapabilities).
  static constexpr uint32_t kPersistentChunksCapability = 2;
  static constexpr uint32_t kNonBlockingCapability = 4;
  static constexpr uint32_t kCurrentApiCapability = 8;

  // The plug-in type part alone; sharedConstructorCode binds the library.
  explicit ZavuvivivuCppPluginType(const std::string& name);
  // Leaves the engine's persistent callbacks and shuts the library down
  // unless shutdown did (failures logged at ERROR, never thrown).
  ~ZavuvivivuCppPluginType() override;

  // Opens and binds the library (see the file comment). Type names of the
  // method records resolve in importer's scope (this type's without one).
  void sharedConstructorCode(ZavuvivivuType* importer);

  // Returns when the library's major version (bits 16 to 31) equals the
  // engine's and the library's version is not newer; otherwise throws
  // ZavuvivivuException ("PluginException") "Library version <major>.<minor>
  // of plugin <name> is incompatible with plugin API version <major>.<minor>".
  static void checkPluginVersion(uint32_t libraryVersion, uint32_t engineVersion, const std::string& name);
  // The text of a plug-in's error code: 2 "Version mismatch error", 3
  // "Serialisation error", any other "Unknown error".
  static const char* errorCodeToMessage(int code);

  // Capability bit 4.
  bool nonBlock() override;
  // Shuts the library down and unloads it, with the name store's write
  // lock given up meanwhile; an InterpreterRuntimeException is logged
  // ("...; continuing shutting down further plugins"), others pass on.
  void shutdown() override;
  // Shuts the binding down and unloads the library; nothing once unloaded.
  // Failures of the binding's shutdown throw InterpreterRuntimeException
  // ("PluginException") after the library is unloaded all the same.
  void shutdownLibrary();

  ZavuvivivuEPLPluginBinding* getBinding() const { return binding_.get(); }
  ZavuvivivuPluginC* getCBinding() const { return cBinding_.get(); }
  bool isLoaded() const { return library_ != nullptr; }
  // The capability bits that take effect.
  uint32_t getCapabilities() const { return capabilities_; }
  // The interface version the library's init reported; 0 for a C++ ROZ
  // library.
  uint32_t getCVersion() const { return version_; }

 private:
  // Steps of the bind: the older interface's entry points, init and the
  // method records (for the C and the older interface).
  void bind(const VQ_Context& context, ZavuvivivuType* importer);
  void findDeprecatedEntryPoints();
  void bindMethods(const void* records, unsigned count, bool deprecated, ZavuvivivuType* importer);
  void shutdownBinding();

  void* library_ = nullptr;
  uint32_t version_ = 0;
  VQ_CppInitLibraryFunction initEntry_ = nullptr;
  VQ_CppShutdownLibraryFunction shutdownEntry_ = nullptr;
  VQ_CppThreadEndedFunction threadEndedEntry_ = nullptr;
  VQ_CppFlushQueuesFunction flushEntry_ = nullptr;
  VQ_CppLibraryVersionFunction libraryVersionEntry_ = nullptr;
  VQ_CppGetCapabilitiesFunction capabilitiesEntry_ = nullptr;
  uint32_t capabilities_ = 0;
  std::unique_ptr<ZavuvivivuPluginC> cBinding_;
  std::unique_ptr<ZavuvivivuEPLPluginBinding> binding_;

  friend class ZavuvivivuPluginType;  // runs the older interface's thread-end and flush entries
};

}  // namespace com::veloq::zavuvivivu

#endif
