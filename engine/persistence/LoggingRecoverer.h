// LoggingRecoverer and LoggingRecovererCtx: diagnostic recoverers that only
// log the rows a table recovery hands them (INFO), for looking into a store
// without rebuilding anything from it. Any recovery of object rows
// (Table<ObjectHeader>::recoverObjects) or of context rows
// (Table<ContextHeader>::recoverObjects) can be given one in place of its
// own recoverer; no engine path installs them.
//
//   LoggingRecoverer recoverer;          // "Recovering objects..."
//   table->recoverObjects(recoverer);    // "Recovered obj 5, mthr 2: ..."
//                                        // "Recovered objects..." at the end
//
// Thread safety: one recovery at a time, on the recovering thread.
#ifndef VQENGINE_PERSISTENCE_LOGGINGRECOVERER_H
#define VQENGINE_PERSISTENCE_LOGGINGRECOVERER_H

#include "runtime/ContextHeader.h"
#include "runtime/ObjectHeader.h"
#include "runtime/Table.h"
#include "runtime/TypedValues.h"

namespace com::veloq::zavuvivivu::persistence {

class LoggingRecoverer {
 public:
  LoggingRecoverer();
  ~LoggingRecoverer();
  LoggingRecoverer(const LoggingRecoverer&) = delete;
  LoggingRecoverer& operator=(const LoggingRecoverer&) = delete;

  void recover(const ObjectHeader& header, TypedValuesImpl<8, 1>&& values, const Table<ObjectHeader>& table);
};

class LoggingRecovererCtx {
 public:
  LoggingRecovererCtx();
  ~LoggingRecovererCtx();
  LoggingRecovererCtx(const LoggingRecovererCtx&) = delete;
  LoggingRecovererCtx& operator=(const LoggingRecovererCtx&) = delete;

  void recover(const ContextHeader& header, TypedValuesImpl<8, 1>&& values, const Table<ContextHeader>& table);
};

}  // namespace com::veloq::zavuvivivu::persistence

#endif
