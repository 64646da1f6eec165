// OVInterface: the bridge from this library's messaging to the messaging
// product. It loads the bridge library libvqov at run time (once per
// process, never unloaded), checks its version, has its factory create the
// implementation object and forwards init, close, channel look-ups and
// cache flushes to it. Settings come from a list of realm names or from a
// properties file of "ov." keys (OVConfiguration), never both.
//
// Failures are std::runtime_error with texts beginning "OV interface - ";
// a failure of the implementation is rethrown with its own text after that.
//
// Thread safety: the implementation pointer is class-wide and guarded by
// interfacePtrMutex. Every forwarding operation copies the pointer under the
// mutex and calls the implementation after releasing it, so a concurrent
// destruction of an OVInterface never frees the implementation during a
// call; init holds the mutex while the implementation initialises.
#ifndef VQCLIENT_TRANSPORT_OVINTERFACE_H
#define VQCLIENT_TRANSPORT_OVINTERFACE_H

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace com::veloq::engine_ov {

class OVApplication;
class OVImpl_Interface;

class OVInterface {
 public:
  // realms may be null (none); an empty propertiesFile means none.
  // application is not owned.
  OVInterface(const char* realms, const std::string& propertiesFile, OVApplication* application);
  // Releases the class-wide implementation (leaving it empty); the library
  // stays loaded.
  ~OVInterface();
  OVInterface(const OVInterface&) = delete;
  OVInterface& operator=(const OVInterface&) = delete;

  // Configures, loads the library and initialises the implementation.
  // Without realms and without a properties file nothing is loaded.
  void init();
  // The implementation's close, when there is one.
  void close();
  bool isInitialised() const { return initialised_; }

  // The implementation's look-up of channel; nothing for an empty name or
  // without an implementation.
  static void channelLookup(const std::string& channel, bool sending);
  // Flushes the cache of the first channel named, or the whole cache for an
  // empty list; nothing without an implementation. Answers the empty text.
  static std::string flushCache(const std::vector<std::string>& channels);

  // The version text that the bridge library is expected to report.
  static const char* expectedLibraryVersion();

 private:
  // The implementation, copied under the mutex (empty when there is none).
  static std::shared_ptr<OVImpl_Interface> currentInterface();
  // Loads the library and creates the implementation; the caller holds
  // interfacePtrMutex.
  static void getInterfaceImpl();
  [[noreturn]] static void handleError(char* errorText, bool installationFound);

  std::string realms_;
  std::string propertiesFile_;
  bool initialised_ = false;
  OVApplication* application_;

  static std::shared_ptr<OVImpl_Interface> m_ovInterface;
  static std::mutex interfacePtrMutex;
  static void* ovLibrary_handle;
};

}  // namespace com::veloq::engine_ov

#endif
