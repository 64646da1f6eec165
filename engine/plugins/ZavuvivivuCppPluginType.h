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

class ZavuvivivuCppPluginType : public ZavuvivivuPluginType {
 public:
  // The capability bit of a library whose functions never block.
  static constexpr uint32_t kNonBlockingCapability = 1u << 4;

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

 private:
  void sharedConstructorCode();
  void shutdownLibrary();

  void* library_ = nullptr;
  std::unique_ptr<ZavuvivivuEPLPluginBinding> binding_;
  uint32_t capabilities_ = 0;
};

}  // namespace com::veloq::zavuvivivu

#endif
