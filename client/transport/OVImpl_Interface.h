// OVImpl_Interface: the objects that the messaging-product bridge library
// (libvqov, built outside this system) hands to OVInterface. The library
// exports two plain C entry points: OV_VERSION_ENTRY returns its version
// text, OV_FACTORY_ENTRY its factory, which creates implementation objects.
// The virtual layout here is the contract with that library: do not reorder.
//
// Thread safety: OVInterface serialises init against destruction; the
// implementation must accept channelLookup and flushCache from any thread.
#ifndef VQCLIENT_TRANSPORT_OVIMPL_INTERFACE_H
#define VQCLIENT_TRANSPORT_OVIMPL_INTERFACE_H

#include <string>

namespace com::veloq::engine_ov {

class OVApplication;
class OVConfiguration;

inline constexpr const char* OV_VERSION_ENTRY = "VQ_OV_Library_getVersion";
inline constexpr const char* OV_FACTORY_ENTRY = "VQ_OV_Library_getFactory";

class OVImpl_Interface {
 public:
  virtual ~OVImpl_Interface() = default;
  // Takes ownership of configuration. Failures are std::exceptions.
  virtual void init(OVApplication* application, OVConfiguration* configuration) = 0;
  virtual void close() = 0;
  virtual void channelLookup(const std::string& channel, bool sending) = 0;
  // An empty channel flushes the whole cache.
  virtual void flushCache(const std::string& channel) = 0;
};

class OVImpl_Factory {
 public:
  virtual ~OVImpl_Factory() = default;
  // A new implementation object, owned by the caller.
  virtual OVImpl_Interface* createInterface() = 0;
};

// The types of the two entry points.
using OVGetVersionFunction = const char* (*)();
using OVGetFactoryFunction = OVImpl_Factory* (*)();

}  // namespace com::veloq::engine_ov

#endif
