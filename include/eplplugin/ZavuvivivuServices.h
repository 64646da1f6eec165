// ZavuvivivuServices: the engine services a C++ ROZ plug-in may ask for
// beyond the host functions of connectivity/vq_plugin.h: the engine's clock,
// management requests, status, user status values, component information,
// configuration properties, the connectivity host and the distributed
// stores. The engine fills it; a plug-in reaches it through its handle
// (epl_zavuvivivu.h, ZavuvivivuInterface::getServices), which answers null
// from a host without an engine.
//
//   if (epl::ZavuvivivuServices* engine = zavuvivivu.getServices())
//     engine->setUserStatus("lastRun", "ok");
//
// Plug-ins call these operations through the virtual table: the order of
// the operations below is part of the binary interface; add only at the
// end. Operations report failures as the exceptions the engine raises
// (std::runtime_error and its kind, with the engine's text).
//
// The classes this interface names but does not define belong to
// libvqclient (the connectivity host, component information) or to JNI
// (the distributed stores' handles); a plug-in that uses those operations
// includes their headers itself.
//
// Thread safety: every operation may be called from any thread; the
// object lives as long as the engine.
#ifndef EPLPLUGIN_ZAVUVIVIVUSERVICES_H
#define EPLPLUGIN_ZAVUVIVIVUSERVICES_H

#include <cstdint>
#include <string>
#include <vector>

// JNI's object and method id types, as jni.h declares them (jobject,
// jmethodID), so that this header needs no JNI headers.
class _jobject;
struct _jmethodID;

namespace com::tarnwell::connectivity10_11_1 {
class ConnectivityManager;
class map_t;
}  // namespace com::tarnwell::connectivity10_11_1

namespace com::veloq::generic_component {
class GenericComponentInfo;
}

namespace com::veloq::epl10_11_1 {

class ZavuvivivuServices {
 public:
  // Receives the engine's status figures one by one, in the engine's order
  // of names, then the user status values.
  class StatusSink {
   public:
    virtual void appendProperty(const char* name, const char* text) = 0;
    virtual void appendProperty(const char* name, long value) = 0;
    virtual void appendProperty(const char* name, unsigned long value) = 0;
    // precision: the decimals the engine's own pages show.
    virtual void appendProperty(const char* name, double value, int precision) = 0;

   protected:
    ~StatusSink() = default;
  };

  // A user status value whose life the plug-in manages
  // (createUserStatusItem / deleteUserStatusItem).
  class UserStatusItem {
   public:
    // Replaces the value; the engine announces the change.
    virtual void setStatus(const char* value) = 0;

   protected:
    ~UserStatusItem() = default;
  };

  // The distributed stores' Java manager that the engine started: the
  // manager object and the class loader of the store classes (JNI global
  // references, valid until the engine's release) and the manager's method
  // ids of the store operations.
  struct DistMemStore {
    _jobject* manager = nullptr;
    _jobject* classLoader = nullptr;
    _jmethodID* containsBeanId = nullptr;
    _jmethodID* createStoreId = nullptr;
    _jmethodID* preCloseStoreId = nullptr;
    _jmethodID* reopenStoreId = nullptr;
    _jmethodID* closeStoreId = nullptr;
    _jmethodID* createTableId = nullptr;
  };

  // --- the clock ---
  // The engine's latest clock tick, in seconds.
  virtual double getLatestTimeTick() = 0;
  virtual bool isExternallyClocked() = 0;

  // --- management ---
  // Runs the engine's management request name; the reply text. Throws with
  // the request's error as message.
  virtual std::string doRequest(const std::string& name, const std::vector<std::string>& arguments,
                                const std::string& requester) = 0;
  // Calls sink once per status figure of a fresh snapshot.
  virtual void walkStatus(StatusSink& sink) = 0;
  // The information of category of the engine's component, secrets hidden
  // when hide is set; the caller frees it with
  // generic_component::deleteGenericComponentInfo. Null when the engine
  // has no component.
  virtual generic_component::GenericComponentInfo* getComponentInfo(const char* category, bool hide) = 0;
  // The configuration properties (name to text); null without a
  // configuration.
  virtual const com::tarnwell::connectivity10_11_1::map_t* getConfigProperties() = 0;

  // --- user status ---
  virtual void setUserStatus(const std::string& key, const std::string& value) = 0;
  virtual void incrementUserStatus(const std::string& key, int64_t amount) = 0;
  virtual void deleteUserStatus(const std::string& key) = 0;
  // An item of the plug-in's own, until deleteUserStatusItem, which
  // takes null (no item) as a call that does nothing.
  virtual UserStatusItem* createUserStatusItem(const std::string& name, const std::string& initialValue) = 0;
  virtual void deleteUserStatusItem(UserStatusItem* item) = 0;

  // --- connectivity ---
  // The connectivity host; null when connectivity is not available.
  virtual com::tarnwell::connectivity10_11_1::ConnectivityManager* getConnectivityManager() = 0;
  // Tells the engine's Java transports that the application named
  // component has initialised; their answer text.
  virtual std::string jmsPluginOnApplicationInitialized(const std::string& component) = 0;

  // --- distributed stores ---
  // Fills stores and answers true when the engine started the distributed
  // stores' manager; false otherwise.
  virtual bool getDistMemStore(DistMemStore& stores) = 0;

 protected:
  ~ZavuvivivuServices() = default;
};

}  // namespace com::veloq::epl10_11_1

#endif
