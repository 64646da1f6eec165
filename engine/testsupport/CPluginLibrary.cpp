#include "testsupport/CPluginLibrary.h"

#include <dlfcn.h>

#include <filesystem>
#include <stdexcept>

#include "config/ConfigLogger.h"
#include "config/YAMLParser.h"
#include "connectivity/ChannelLifecycleNotification.h"
#include "connectivity/Message.h"
#include "connectivity/get.h"
#include "connectivity/map_t.h"
#include "testsupport/NoConnectionCallbacks.h"
#include "testsupport/RecordingEnvironment.h"

namespace com::veloq::zavuvivivu::testsupport {

namespace cx = com::tarnwell::connectivity10_11_1;

ConnectivityHostScope::ConnectivityHostScope() {
  cx::map_t empty;
  cx::ConnectivityManager::create(nullptr, empty);
}

ConnectivityHostScope::ConnectivityHostScope(const std::string& configuration, RecordingEnvironment& environment) {
  static NoConnectionCallbacks acceptNothing;
  if (environment.callbacks.load() == nullptr) environment.callbacks = &acceptNothing;
  // A notifier of the scope's own: it logs through the logger of now, and
  // no listener of an earlier scope hears this one's channels.
  ChannelLifecycleNotifier::init();
  ownsNotifier_ = true;
  ConfigLogger logger(nullptr);
  cx::data_t parsed = YAMLParser::parseString(configuration, logger);
  cx::ConnectivityManager::create(&environment, cx::get<cx::map_t&>(parsed));
  manager().createManagers();
}

cx::ConnectivityManager& ConnectivityHostScope::manager() { return *cx::ConnectivityManager::getSingleton(true); }

ConnectivityHostScope::~ConnectivityHostScope() {
  // As the engine's release: the notifier lets its listeners go first.
  if (ownsNotifier_) {
    ChannelLifecycleNotifier::singleton->shutdown();
    ChannelLifecycleNotifier::singleton.reset();
  }
  cx::ConnectivityManager::release();
  cx::ConnectivityManager::logger.reset();
}

void RecordingSide::sendBatchTowardsHost(Message* first, Message* end) { keep("host", first, end); }

void RecordingSide::sendBatchTowardsTransport(Message* first, Message* end) { keep("transport", first, end); }

void RecordingSide::failWith(std::string text) {
  std::lock_guard<std::mutex> held(mutex_);
  failure_ = std::move(text);
}

std::vector<std::string> RecordingSide::texts() {
  std::lock_guard<std::mutex> held(mutex_);
  return texts_;
}

void RecordingSide::keep(const char* direction, Message* first, Message* end) {
  std::lock_guard<std::mutex> held(mutex_);
  if (!failure_.empty()) throw std::runtime_error(failure_);
  for (; first != end; ++first) {
    const cx::data_t& payload = first->getPayload();
    const bool text = payload.type() == trw_string || payload.type() == trw_borrowed_string;
    texts_.push_back(std::string(direction) + " " + (text ? payload.raw().payload.string : "?"));
  }
}

std::string pluginLibraryEntry(const std::string& libraryPath) {
  const std::filesystem::path file(libraryPath);
  std::string name = file.stem().string();
  if (name.rfind("lib", 0) == 0) name.erase(0, 3);
  return "libraryName: " + name + ", directory: \"" + file.parent_path().string() + "\"";
}

CPluginLibrary::CPluginLibrary(const std::string& directory)
    : directory(directory),
      path(directory + "/lib" + kLibraryName + ".so"),
      handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
  if (handle_ == nullptr) throw std::runtime_error("cannot open the test plug-in library " + path);
}

std::string CPluginLibrary::calls() const {
  auto read = reinterpret_cast<const char* (*)()>(dlsym(handle_, "vqtest_calls"));
  return read();
}

void CPluginLibrary::clear() const { reinterpret_cast<void (*)()>(dlsym(handle_, "vqtest_clear"))(); }

int CPluginLibrary::sendTowardsHost(void* pluginObject, const char* text) const {
  auto send = reinterpret_cast<int (*)(void*, const char*)>(dlsym(handle_, "vqtest_send_towards_host"));
  return send(pluginObject, text);
}

int CPluginLibrary::sendNumberedTowardsHost(void* pluginObject, const char* format, int count) const {
  auto send =
      reinterpret_cast<int (*)(void*, const char*, int)>(dlsym(handle_, "vqtest_send_numbered_towards_host"));
  return send(pluginObject, format, count);
}

int CPluginLibrary::managerChurn(void* managerObject, int count) const {
  return reinterpret_cast<int (*)(void*, int)>(dlsym(handle_, "vqtest_manager_churn"))(managerObject, count);
}

void* CPluginLibrary::hostOf(void* pluginObject) const {
  return reinterpret_cast<void* (*)(void*)>(dlsym(handle_, "vqtest_host_of"))(pluginObject);
}

void* CPluginLibrary::chainOf(void* pluginObject) const {
  return reinterpret_cast<void* (*)(void*)>(dlsym(handle_, "vqtest_chain_of"))(pluginObject);
}

}  // namespace com::veloq::zavuvivivu::testsupport
