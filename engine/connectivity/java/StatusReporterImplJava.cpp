/*
 * Implements the four native methods of the Java status reporter. Each JNI entry wraps its
 * arguments, calls the matching static function and turns any C++ exception into a Java one. Those
 * functions work on the engine environment stored by init and on a process-wide table that maps
 * number handles to live status items. Create adds a handle, set looks it up, and delete removes
 * it, all under the table's mutex, while the map call bypasses the table.
 */
#include "connectivity/java/StatusReporterImplJava.h"

#include <stdexcept>
#include <unordered_map>

#include "connectivity/get.h"
#include "core/UserStatusHandler.h"
#include "core/ZavuvivivuEnvironment.h"
#include "javalink/JavaException.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::tarnwell::connectivity10_11_1 {

using com::veloq::zavuvivivu::UserStatusItem;

com::veloq::zavuvivivu::ZavuvivivuEnvironment* StatusReporterImplJava::zavuvivivuEnv = nullptr;

namespace {

struct ItemTable {
  com::veloq::Mutex mutex{"StatusReporterImplJava"};
  // The last handle given out. It is raised before use, so the first handle is 1 and 0 stays free
  // to mean no item; numbers are not reused after a delete.
  int64_t last = 0;
  std::unordered_map<int64_t, UserStatusItem*> items;
};

ItemTable& items() {
  static ItemTable* table = new ItemTable;  // natives may run during exit
  return *table;
}

com::veloq::zavuvivivu::ZavuvivivuEnvironment& environment() {
  if (StatusReporterImplJava::zavuvivivuEnv == nullptr) throw std::runtime_error("Shutdown has already been called");
  return *StatusReporterImplJava::zavuvivivuEnv;
}

// Runs work on the item of a live handle under the table's lock, so that
// no other thread deletes the item meanwhile; take removes the handle.
template <typename Work>
void withItem(int64_t handle, bool take, Work work) {
  ItemTable& table = items();
  com::veloq::AutoMutex held(&table.mutex);
  const auto entry = table.items.find(handle);
  if (entry == table.items.end()) throw std::runtime_error("Unknown status item");
  // The pointer is copied out first because erasing invalidates the entry. The handle is gone
  // before work runs, so it stays gone even if work throws.
  UserStatusItem* item = entry->second;
  if (take) table.items.erase(entry);
  work(item);
}

const char* text(const Local<JavaAPIs::String>& s) { return s.getString(); }

jlong JNICALL createEntry(JNIEnv* env, jobject, jstring key, jstring value) {
  try {
    const JAPI japi(env);
    // The Local temporaries last until the end of this full expression, so the wrappers exist for
    // the whole call; the character pointers are not kept here beyond it.
    return StatusReporterImplJava::createStatusItemImpl(text(Local<JavaAPIs::String>(key, &japi, false)),
                                                        text(Local<JavaAPIs::String>(value, &japi, false)));
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
    // Java ignores this value, because the pending exception is thrown as soon as the native
    // returns.
    return 0;
  }
}

void JNICALL deleteEntry(JNIEnv* env, jobject, jlong item) {
  try {
    StatusReporterImplJava::deleteStatusItemImpl(item);
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
  }
}

void JNICALL setEntry(JNIEnv* env, jobject, jlong item, jstring value) {
  try {
    const JAPI japi(env);
    StatusReporterImplJava::setStatusItemImpl(item, text(Local<JavaAPIs::String>(value, &japi, false)));
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
  }
}

void JNICALL setMapEntry(JNIEnv* env, jobject, jobject values) {
  try {
    const JAPI japi(env);
    StatusReporterImplJava::setStatusMapImpl(japi, Local<JavaAPIs::Object>(values, &japi, false));
  } catch (...) {
    java::details::createException(java::details::JAPI(env));
  }
}

}  // namespace

void StatusReporterImplJava::init(const JAPI& japi, const Global<JavaAPIs::Object>& loader) {
  const Global<JavaAPIs::Class> cls =
      findConnectivityClass(japi, loader, "com.tarnwell.connectivity.impl.veloq.StatusReporterImpl");
  JNINativeMethod natives[] = {
      {const_cast<char*>("createStatusItemImpl"), const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;)J"),
       reinterpret_cast<void*>(&createEntry)},
      {const_cast<char*>("deleteStatusItemImpl"), const_cast<char*>("(J)V"), reinterpret_cast<void*>(&deleteEntry)},
      {const_cast<char*>("setStatusItemImpl"), const_cast<char*>("(JLjava/lang/String;)V"),
       reinterpret_cast<void*>(&setEntry)},
      {const_cast<char*>("setStatusMapImpl"), const_cast<char*>("(Ljava/util/Map;)V"),
       reinterpret_cast<void*>(&setMapEntry)},
  };
  // The count is written by hand and must match the array: a native added above needs the 4 raised
  // too.
  if (japi.env()->RegisterNatives(cls.get(), natives, 4) != 0) {
    japi.env()->ExceptionClear();
    throw java::JAPIException("Registering natives failed");
  }
  const std::shared_ptr<ConnectivityManager> manager = ConnectivityManager::getSingleton(false);
  // Without a manager this stays null, and creating an item or setting a map then raises the error
  // in environment().
  zavuvivivuEnv = manager ? manager->environment : nullptr;
}

int64_t StatusReporterImplJava::createStatusItemImpl(const char* key, const char* value) {
  // The item is made before the lock is taken, so the mutex covers only the numbering and the
  // insertion.
  UserStatusItem* item = environment().createUserStatusItem(key, value);
  ItemTable& table = items();
  com::veloq::AutoMutex held(&table.mutex);
  const int64_t handle = ++table.last;
  table.items.emplace(handle, item);
  return handle;
}

void StatusReporterImplJava::deleteStatusItemImpl(int64_t item) {
  if (item == 0) return;
  // Fetched before the handle is taken: if there is no environment, this throws while the table
  // still holds the item.
  com::veloq::zavuvivivu::ZavuvivivuEnvironment& env = environment();
  withItem(item, true, [&](UserStatusItem* taken) { env.deleteUserStatusItem(taken); });
}

void StatusReporterImplJava::setStatusItemImpl(int64_t item, const char* value) {
  if (item == 0) return;
  // Needs no environment, as the item is updated directly. The lock is held during setStatus, so a
  // concurrent delete of the same handle waits.
  withItem(item, false, [&](UserStatusItem* live) { live->setStatus(value); });
}

void StatusReporterImplJava::setStatusMapImpl(const JAPI& japi, const Local<JavaAPIs::Object>& values) {
  // Uses the bindings filled by BaseJavaShim::init, which therefore has to run before the first
  // map arrives.
  data_t converted = BaseJavaShim::convertJavaObjectToData(japi, values);
  environment().setUserStatus(get<map_t>(converted));
}

}  // namespace com::tarnwell::connectivity10_11_1
