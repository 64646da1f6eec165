// ZavuvivivuCppPluginType: the type of a plug-in loaded from a native
// library, "lib" + plug-in name + ".so" (found as the dynamic loader finds
// libraries). The library's exports choose its interface: one exporting
// vq_epl_api_version is bound through the C++ interface
// (ZavuvivivuEPLPluginBinding). Libraries of the C interface ("PluginVersion")
// are not bound by this engine yet, so they fail the import as a library
// exporting neither does.
//
//   NameStore::Locker locked;
//   auto* type = new ZavuvivivuCppPluginType("Chrono");   // throws on failure
//
// A failing load throws out of the constructor and leaves nothing in the
// name store: std::runtime_error "Error initializing plugin <name> or a
// library it depends on because "<reason>"" when the library cannot be
// opened or bound, or the binding's own exception.
//
// Thread safety: constructed and shut down under the name store's write
// lock; nonBlock may be read from any thread.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUCPPPLUGINTYPE_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUCPPPLUGINTYPE_H

#include <cstdint>
#include <memory>
#include <string>

#include "plugins/ZavuvivivuPluginType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuEPLPluginBinding;
class ZavuvivivuPluginC;

class ZavuvivivuCppPluginType : public ZavuvivivuPluginType {
 public:
  // The capability bits of a C library (VQ_CAPABILITY_* of vq_cplugin.h).
  static constexpr uint32_t kPersistentChunksCapability = 2;
  static constexpr uint32_t kNonBlockingCapability = 4;
  static constexpr uint32_t kCurrentApiCapability = 8;

  explicit ZavuvivivuCppPluginType(const std::string& name);
  // Unloads the library unless shutdown did.
  ~ZavuvivivuCppPluginType() override;

  // Returns when the library's major version (bits 16 to 31) equals the
  // engine's and the library's version is not newer; otherwise throws
  // ZavuvivivuException ("PluginException") "Library version <major>.<minor>
  // of plugin <name> is incompatible with plugin API version <major>.<minor>".
  static void checkPluginVersion(uint32_t libraryVersion, uint32_t engineVersion, const std::string& name);
  // The text of a plug-in's error code: 2 "Version mismatch error", 3
  // "Serialisation error", any other "Unknown error".
  static const char* errorCodeToMessage(int code);

  bool nonBlock() override;
  // Unloads the plug-in: the binding first, then the library.
  void shutdown() override;

  ZavuvivivuEPLPluginBinding* getBinding() const { return binding_.get(); }
  ZavuvivivuPluginC* getCBinding() const { return cBinding_.get(); }
  // The capability bits that take effect (0 for a C++-interface library).
  uint32_t getCapabilities() const { return capabilities_; }
  // The C interface version InitLibrary reported; 0 for a C++ library.
  uint32_t getCVersion() const { return cVersion_; }

 private:
  void sharedConstructorCode();
  // Binds a C-interface library and makes its methods.
  void bindC();
  void shutdownLibrary();

  void* library_ = nullptr;
  std::unique_ptr<ZavuvivivuEPLPluginBinding> binding_;
  std::unique_ptr<ZavuvivivuPluginC> cBinding_;
  uint32_t capabilities_ = 0;
  uint32_t cVersion_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
