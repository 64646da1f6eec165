/*
 * Carries calls from Java threads to the chain they name. Each entry function passes its handle to
 * a NativeImpl body, which resolves it through chainFor and ChainHandles::find and then calls the
 * chain. C++ exceptions stop at the entry function, which hands them to java::createException,
 * since none may unwind into the Java VM. Java can make these calls only after init has registered
 * the entries.
 */
#include "connectivity/TransportJava.h"

#include <stdexcept>
#include <unordered_map>

#include "javalink/JavaException.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"

namespace com::tarnwell::connectivity10_11_1 {

namespace {

struct HandleTable {
  com::veloq::Mutex mutex{"TransportJava::ChainHandles"};
  int64_t last = 0;
  // Weak, so that a handle not yet released doesn't keep its chain alive; find treats an expired
  // entry like a missing one.
  std::unordered_map<int64_t, std::weak_ptr<Chain>> chains;
};

HandleTable& handles() {
  static HandleTable* table = new HandleTable;  // natives may run during exit
  return *table;
}

void JNICALL enableReliabilityEntry(JNIEnv* env, jobject, jint direction, jlong chain) {
  try {
    TransportJava::NativeImpl::enableReliability(direction, chain);
  } catch (...) {
    java::createException(env);
  }
}

jboolean JNICALL isHostShuttingDownEntry(JNIEnv* env, jobject, jlong chain) {
  try {
    return TransportJava::NativeImpl::isHostShuttingDown(chain) ? JNI_TRUE : JNI_FALSE;
  } catch (...) {
    java::createException(env);
    // Java ignores the result while an exception is pending, but the function has to return
    // something.
    return JNI_FALSE;
  }
}

void JNICALL waitForChainStartedEntry(JNIEnv* env, jobject, jlong chain) {
  try {
    TransportJava::NativeImpl::waitForChainStarted(chain);
  } catch (...) {
    java::createException(env);
  }
}

std::shared_ptr<Chain> chainFor(int64_t handle, const char* operation) {
  if (handle == 0)
    throw std::runtime_error(std::string("Cannot call ") + operation + " when using the legacy constructor");
  return TransportJava::ChainHandles::find(handle);
}

}  // namespace

int64_t TransportJava::ChainHandles::add(const std::shared_ptr<Chain>& chain) {
  HandleTable& table = handles();
  com::veloq::AutoMutex held(&table.mutex);
  // Counting up before use makes the first handle 1, the next 2, and leaves 0 free for chainFor's
  // check. A released number isn't given out again, so a stale handle can't reach a later chain.
  const int64_t handle = ++table.last;
  table.chains.emplace(handle, chain);
  return handle;
}

void TransportJava::ChainHandles::release(int64_t handle) {
  HandleTable& table = handles();
  com::veloq::AutoMutex held(&table.mutex);
  table.chains.erase(handle);
}

std::shared_ptr<Chain> TransportJava::ChainHandles::find(int64_t handle) {
  HandleTable& table = handles();
  com::veloq::AutoMutex held(&table.mutex);
  const auto entry = table.chains.find(handle);
  // lock() tests and takes a share of ownership in one step, so a chain found here can't be
  // destroyed while the caller uses it.
  std::shared_ptr<Chain> chain = entry == table.chains.end() ? nullptr : entry->second.lock();
  if (!chain) throw std::runtime_error("Chain has been destroyed");
  return chain;
}

void TransportJava::NativeImpl::init(const JAPI& japi, const Global<JavaAPIs::Class>& pluginHostImplClass) {
  JNINativeMethod natives[] = {
      {const_cast<char*>("enableReliabilityImpl"), const_cast<char*>("(IJ)V"),
       reinterpret_cast<void*>(&enableReliabilityEntry)},
      {const_cast<char*>("isHostShuttingDownImpl"), const_cast<char*>("(J)Z"),
       reinterpret_cast<void*>(&isHostShuttingDownEntry)},
      {const_cast<char*>("waitForChainStartedImpl"), const_cast<char*>("(J)V"),
       reinterpret_cast<void*>(&waitForChainStartedEntry)},
  };
  // A failed registration leaves a Java exception pending; it is cleared so that the C++ exception
  // is the only report.
  if (japi.env()->RegisterNatives(pluginHostImplClass.get(), natives, 3) != 0) {
    japi.env()->ExceptionClear();
    throw java::JAPIException("Registering natives failed");
  }
}

void TransportJava::NativeImpl::enableReliability(int direction, int64_t chain) {
  // Passed on unchanged: the chain reads 2 as towards the transport.
  chainFor(chain, "enableReliability")->enableReliability(static_cast<Direction>(direction));
}

bool TransportJava::NativeImpl::isHostShuttingDown(int64_t chain) {
  return chainFor(chain, "isShuttingDown")->isHostShuttingDown();
}

void TransportJava::NativeImpl::waitForChainStarted(int64_t chain) {
  // find has released the table's mutex before the wait begins, so a long wait doesn't hold up
  // other handles. The temporary shared pointer keeps the chain alive until the wait ends.
  chainFor(chain, "waitForChainStarted")->waitForStartComplete();
}

}  // namespace com::tarnwell::connectivity10_11_1
