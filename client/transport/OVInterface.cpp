/*
 * Loads the bridge library at run time and passes messaging operations to the one implementation
 * object that its factory creates. An init with settings builds the configuration first, then
 * takes the mutex, loads the library, creates the object and hands it the configuration. Look-ups,
 * flushes and close each take their own shared copy of the class-wide pointer and do nothing while
 * it is empty. Destroying an OVInterface empties that pointer but leaves the library handle set.
 */
#include "transport/OVInterface.h"

#include <sys/stat.h>

#include <cstring>
#include <exception>
#include <stdexcept>

#include "logging/LoggingService.h"
#include "transport/MessagingLog.h"
#include "transport/OVConfiguration.h"
#include "transport/OVImpl_Interface.h"
#include "vqcommon/vq_library.h"
#include "vqcommon/vq_memory.h"
#include "vqcommon/vq_utf8.h"

#ifndef VQ_OV_EXPECTED_VERSION
#error "VQ_OV_EXPECTED_VERSION is set by the build"
#endif

namespace com::veloq::engine_ov {

using logging::LoggingService;
using transport::messagingLog;

std::shared_ptr<OVImpl_Interface> OVInterface::m_ovInterface;
std::mutex OVInterface::interfacePtrMutex;
// Set by the first load and not reset afterwards, so a non-null handle also marks that this
// process has used up its one load.
void* OVInterface::ovLibrary_handle = nullptr;

namespace {

// Appended to VELOQ_HOME; the leading "/.." steps to its sibling directory. With
// VELOQ_HOME=/opt/veloq the path names /opt/Orventis/cplus/lib/x86_64.
constexpr const char* kInstallSuffix = "/../Orventis/cplus/lib/x86_64";

[[noreturn]] void fail(const std::string& text) { throw std::runtime_error("OV interface - " + text); }

// Runs an operation of the implementation, rethrowing its failure as ours.
template <typename Fn>
void forward(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    // Only types derived from std::exception are translated; anything else thrown passes through
    // unchanged.
    fail(e.what());
  }
}

}  // namespace

OVInterface::OVInterface(const char* realms, const std::string& propertiesFile, OVApplication* application)
    : realms_(realms != nullptr ? realms : ""), propertiesFile_(propertiesFile), application_(application) {}

OVInterface::~OVInterface() {
  // Declared before the inner block so that it outlives the lock: the swap only moves the pointer,
  // and the implementation's destructor runs after the mutex is free.
  std::shared_ptr<OVImpl_Interface> released;
  {
    std::lock_guard<std::mutex> held(interfacePtrMutex);
    released.swap(m_ovInterface);
  }
  // The implementation goes when its last caller lets go, outside the mutex.
}

const char* OVInterface::expectedLibraryVersion() { return VQ_OV_EXPECTED_VERSION; }

void OVInterface::init() {
  // Owns the settings until init hands them over, so a failure while loading the library still
  // frees them.
  std::unique_ptr<OVConfiguration> configuration;
  if (!realms_.empty()) {
    if (!propertiesFile_.empty()) fail("Cannot configure OV with both rnames and a OV properties file");
    configuration = std::make_unique<OVConfiguration>(realms_);
  } else if (!propertiesFile_.empty()) {
    configuration.reset(OVConfiguration::processConfigFile(propertiesFile_));
    if (configuration == nullptr) fail("Failed to process config file");
  } else {
    // initialised_ stays false here, and the later operations find no implementation.
    return;
  }
  messagingLog(LoggingService::WARN,
               "Support for using Orventis from the VUD is deprecated. Please use <veloq> instead of <orventis> in "
               "your adapter configuration file.");
  std::lock_guard<std::mutex> held(interfacePtrMutex);
  // Called outside the try block because its failures already carry the "OV interface - " prefix,
  // which the handler below would add again.
  getInterfaceImpl();
  try {
    // release() gives up ownership before the call begins, matching the contract that the
    // implementation takes the configuration over.
    m_ovInterface->init(application_, configuration.release());
  } catch (const std::exception& e) {
    // Drops the object that failed to initialise, so that later look-ups and flushes do not reach
    // it.
    m_ovInterface.reset();
    fail(e.what());
  }
  initialised_ = true;
}

void OVInterface::getInterfaceImpl() {
  if (ovLibrary_handle != nullptr) fail("Cannot initialise the OV interface twice");

  // Only selects the hint in a later error text; loading is attempted whether or not the directory
  // exists.
  bool installationFound = false;
  if (char** environment = vq_getEnvironUTF8()) {
    for (char** entry = environment; *entry != nullptr; ++entry) {
      // 11 is the length of "VELOQ_HOME=", so *entry + 11 below is the value alone.
      if (std::strncmp(*entry, "VELOQ_HOME=", 11) != 0) continue;
      std::string directory = std::string(*entry + 11) + kInstallSuffix;
      struct stat info;
      if (stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        installationFound = true;
      } else {
        messagingLog(LoggingService::WARN,
                     "OV interface: Orventis installation does not exist at %s, this may cause OV library loading to "
                     "fail",
                     directory);
      }
      break;
    }
    vq_freeEnvironUTF8(environment);
  }

  // The loader reports failure through a returned text, null meaning success. handleError takes
  // over that text and does not return, so the code below runs with a valid handle.
  if (char* error = vq_loadLibraryUTF8(&ovLibrary_handle, "libvqov.so")) handleError(error, installationFound);
  void* versionEntry = nullptr;
  void* factoryEntry = nullptr;
  if (char* error = vq_findLibrarySymbol(&versionEntry, ovLibrary_handle, OV_VERSION_ENTRY))
    handleError(error, installationFound);
  if (char* error = vq_findLibrarySymbol(&factoryEntry, ovLibrary_handle, OV_FACTORY_ENTRY))
    handleError(error, installationFound);

  const char* version = reinterpret_cast<OVGetVersionFunction>(versionEntry)();
  // A different or null version is only logged, and loading goes on with the library found.
  if (version == nullptr || std::strcmp(version, expectedLibraryVersion()) != 0) {
    messagingLog(LoggingService::WARN,
                 "OV interface - OV library version mismatch; expecting %s, got %s - compatability only guaranteed "
                 "for expected version",
                 expectedLibraryVersion(), version != nullptr ? version : "(null)");
  }
  OVImpl_Factory* factory = reinterpret_cast<OVGetFactoryFunction>(factoryEntry)();
  if (factory == nullptr) fail("Null factory");
  forward([&] { m_ovInterface.reset(factory->createInterface()); });
}

void OVInterface::handleError(char* errorText, bool installationFound) {
  std::string message = "OV interface - Cannot load OV library or a library it depends on - ";
  message += errorText;
  // The text was copied into message just above, so it can be released before the throw.
  vq_free(errorText);
  if (installationFound) {
    message += " (check that VELOQ_HOME/../Orventis/cplus/lib/x86_64 contains the OV lib*.so files)";
  } else {
    messagingLog(LoggingService::WARN, "OV interface: Failed to load OV libraries - check if you have added OV to the %s",
                 "LD_LIBRARY_PATH");
    message += " (check you have vqov and the correct OV libraries in your path)";
  }
  // Thrown directly rather than through fail, since message already starts with the prefix.
  throw std::runtime_error(message);
}

std::shared_ptr<OVImpl_Interface> OVInterface::currentInterface() {
  std::lock_guard<std::mutex> held(interfacePtrMutex);
  return m_ovInterface;
}

void OVInterface::close() {
  // A copy keeps the implementation alive while a concurrent destruction of
  // an OVInterface empties the class-wide pointer.
  if (std::shared_ptr<OVImpl_Interface> impl = currentInterface()) forward([&] { impl->close(); });
}

void OVInterface::channelLookup(const std::string& channel, bool sending) {
  if (channel.empty()) return;
  if (std::shared_ptr<OVImpl_Interface> impl = currentInterface())
    forward([&] { impl->channelLookup(channel, sending); });
}

std::string OVInterface::flushCache(const std::vector<std::string>& channels) {
  // Only the first entry counts: {"A", "B"} flushes A and leaves B cached.
  if (std::shared_ptr<OVImpl_Interface> impl = currentInterface())
    forward([&] { impl->flushCache(channels.empty() ? std::string() : channels.front()); });
  return "";
}

}  // namespace com::veloq::engine_ov
