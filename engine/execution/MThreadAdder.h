// MThreadAdder: the executor that carries a spawned monitor instance to its
// context and starts it there.
//
// A spawn (MThread::spawn) puts the adder on the spawning context's
// fast-track queue; a spawn-to (MThread::spawnTo) enqueues it on the target
// context. When it executes it adds the instance to the context, removes
// the adder's rows when a snapshot wrote them, runs the action on the
// instance (MThread::run, collection forced) and deletes itself.
//
// Persistence: while the adder waits in a persistent context queue, a
// snapshot calls copyToPersisted, which (for a persistent instance, once)
// writes the instance's row, takes an object id for the adder, persists the
// instance, and writes the adder's rows:
//   "+MThreadAdder"       ObjectHeader ("+mThreadId" instance id, "+objId"
//                         the adder's id), "+targetAction" = the action's
//                         fully qualified name
//   "+MThreadAdderParams" MThreadIndexHeader ("+mthreadId" instance id,
//                         "+index" parameter position), "+paramType",
//                         "+paramValue" = the argument
// The tables are opened by init() when persistence is enabled.
//
// Ownership: the adder owns the argument array (delete[]) and the live
// reference of a spawn-to's target; the instance becomes the context's when
// the adder executes and is never deleted by the adder.
//
// Thread safety: an adder is used by one thread at a time: the spawning
// context's, the persistence thread's while the contexts are suspended for
// a snapshot, then the target context's. The statics are set at engine
// start (init) and during recovery.
#ifndef VQENGINE_EXECUTION_MTHREADADDER_H
#define VQENGINE_EXECUTION_MTHREADADDER_H

#include <cstdint>
#include <memory>

#include "execution/Context.h"
#include "execution/Executor.h"
#include "runtime/DirtyableObject.h"
#include "runtime/ObjectHeader.h"
#include "runtime/MThreadIndexHeader.h"
#include "runtime/Table.h"
#include "vqtl/HashMap.h"

namespace com::veloq::zavuvivivu {

class MThread;
class MThreadRecoverer;
class ZavuvivivuAction;
class ZavuvivivuType;

class MThreadAdder : public Executor, public persistence::DirtyableObject {
 public:
  // The spawn of instance, to run action with args (one per parameter;
  // taken over, freed with delete[]). target: the live reference of a
  // spawn-to's context (taken over), empty for a spawn in the same context.
  MThreadAdder(MThread* instance, ZavuvivivuAction* action, ZavuvivivuValue* args, bool spawnTo,
               Context::LiveRef target);
  // Releases the target reference, then frees the arguments.
  ~MThreadAdder() override;

  // Opens "+MThreadAdder" and "+MThreadAdderParams" when persistence is
  // enabled (else nothing). Engine start, once.
  static void init();

  // Starts the instance in context (see the file comment) and deletes the
  // adder. Done when the action finished, else pending on the rest of it.
  ExecResult execute(Context* context) override;
  // "MThread Adder: " and the monitor's name.
  void toString(StringBuffer& out) override;
  // The profiler entry of the monitor's spawns (made on first use).
  int getProfilerNumber() override;
  // For a persistent instance whose rows are not written yet: writes the
  // instance row, makes the adder persistent, persists the instance and
  // writes the adder's rows. Answers the adder (whose id is 0 when it never
  // became persistent); out is not used.
  persistence::DirtyableObject* copyToPersisted(Executor** out, const CorrObjBaseConstructorArgs& args) override;
  // Writes the adder's row and one parameter row per parameter (this and
  // the next in types/MThreadAdderPersistence.cpp).
  void persistImpl() override;
  // Recovery, phase 2: the arguments whose parameter is stored as a
  // reference still hold object ids; each becomes the object recovered
  // under that id (0: null). An id nothing was recovered under, or a value
  // the parameter's type does not admit, raises PersistenceException naming
  // the argument ("(a damaged row)"). The rows are in the store: persisted
  // becomes 1. Once.
  void recoverValues(const persistence::TypedValuesImpl<8, 1>& row,
                     persistence::RecoveredObjects* recovered) override;

  // --- recovery of queued spawns (types/MThreadAdderPersistence.cpp) ---
  // The restart's step "MThreads", after the instance rows and the types'
  // objects: every "+MThreadAdder" row of a recovered instance becomes an
  // adder whose arguments are decoded from its "+MThreadAdderParams" rows
  // (reference arguments keep their object ids until recoverValues). Each
  // adder is registered with recoverer under its object id and kept in
  // pendingSpawnTos; it takes its instance over from the instance's restart
  // executor, since it is the adder that puts the instance into its context
  // when it runs. Rows of instances not recovered are ignored. A row that
  // names an unknown owner ("Spawn to an unnamed named object"), an unknown
  // routine ("Spawn to an unknown routine"), a routine that is not an action
  // ("Spawn to a non-action") or lacks a parameter row ("Could not find
  // spawn-to parameter") throws PersistenceException: recovery stops.
  static void recoverAdders(MThreadRecoverer& recoverer);
  // Before the context queues are recovered: every pending adder is among
  // recoverer's objects under its object id (where the queue recovery finds
  // it); pendingSpawnTos is emptied.
  static void recoverObjects(MThreadRecoverer& recoverer);
  // Deletes the adders still pending, with their instances (a restart that
  // stopped before its queues were recovered).
  static void discardPending();
  class MThreadParamsRecoverer;
  class MThreadAdderRecoverer;

  MThread* getInstance() const { return instance_; }
  ZavuvivivuAction* getAction() const { return action_; }
  const ZavuvivivuValue* getArgs() const { return args_; }
  bool isPersisted() const { return persisted_ != 0; }
  Context* getTarget() const { return target_.get(); }

  static std::shared_ptr<persistence::Table<persistence::ObjectHeader>> adderTable;
  static std::shared_ptr<persistence::Table<persistence::MThreadIndexHeader>> adderParamsTable;
  // Adders rebuilt by recovery, by object id.
  static vqtl::HashMap<MThreadAdder*, unsigned long> pendingSpawnTos;

 private:
  // Writes the instance's row (context id, instance id) into its
  // monitor's instance table, for a queue snapshot taken before the
  // instance is in its context.
  void writeInstanceRow() const;
  // Queues the removal of the adder's rows of instanceId (they exist:
  // persisted).
  void removeRows(uint64_t instanceId);
  // The declared type of parameter i of action (null when it declares
  // fewer).
  static ZavuvivivuType* paramType(const ZavuvivivuAction* action, unsigned i);
  // Whether argument i is stored as the object id of what it refers to.
  static bool isReferenceParam(const ZavuvivivuAction* action, unsigned i);

  MThread* instance_;
  ZavuvivivuAction* action_;
  ZavuvivivuValue* args_;
  int32_t persisted_ = 0;
  Context::LiveRef target_;
};

}  // namespace com::veloq::zavuvivivu

#endif
