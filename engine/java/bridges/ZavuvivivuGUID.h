// ZavuvivivuGUID: the engine's identity towards the Java transports, a text
// "host:pid:time" made when the engine first starts them and kept in the
// store table "+JTransportZavuvivivuGUID" (one row, column "+GUID"), so that
// a restarted engine presents the same identity.
//
// host is this host's official name (empty when it cannot be resolved), pid
// the process id and time the low 32 bits of the epoch seconds, in decimal.
// With the store enabled, a newly made GUID is handed out only once the
// snapshot that stores it is committed: the consumer's Callback is
// registered as a snapshot callback and its postCommit tells it.
//
//   ZavuvivivuGUID::recover();          // recovery start-up, store enabled
//   ZavuvivivuGUID::getGUID(consumer);  // consumer->GUIDReady(guid), now or after the commit
//   ZavuvivivuGUID::shutdown();         // a later commit tells nobody
//
// Thread safety: getGUID and recover run on the engine's start-up thread,
// Callback::postCommit on the persistence thread and shutdown on the thread
// releasing the engine; shutdownMutex makes shutdown and the post-commit
// decision exclusive, and GUIDReady is called without it held.
#ifndef VQENGINE_JAVA_ZAVUVIVIVUGUID_H
#define VQENGINE_JAVA_ZAVUVIVIVUGUID_H

#include <memory>
#include <string>

#include "persistence/PersistenceSnapshotCallback.h"
#include "runtime/IndependentObjectHeader.h"
#include "runtime/Table.h"
#include "threads/Mutex.h"

namespace com::veloq::zavuvivivu::jtransport {

class ZavuvivivuGUID {
 public:
  static constexpr const char* kTableName = "+JTransportZavuvivivuGUID";

  // The consumer of the GUID.
  class Callback : public PersistenceSnapshotCallback {
   public:
    ~Callback() override;
    void snapshot() override;
    // Unregisters the waiting consumer and, unless shut down, tells it.
    void postCommit() override;
    virtual void GUIDReady(const std::string& guid) = 0;
  };

  // Calls consumer->GUIDReady exactly once, now or after the commit that
  // stores a new GUID, unless shut down first.
  static void getGUID(const std::shared_ptr<Callback>& consumer);
  // Opens the table and takes the stored GUID, if any. Store failures propagate.
  static void recover();
  static void shutdown();

  static std::string createNewGUID();
  static void updateRow(const std::string& guid);

  // Forgets the GUID, the table, the consumer and the shutdown (a new engine
  // life in the same process).
  static void reset();

  static std::string GUID;
  static std::shared_ptr<Callback> persistenceCallback;
  static bool isShutDown;
  static Mutex shutdownMutex;
  static std::shared_ptr<persistence::Table<persistence::IndependentObjectHeader>> zavuvivivuGUIDTable;
};

}  // namespace com::veloq::zavuvivivu::jtransport

#endif
