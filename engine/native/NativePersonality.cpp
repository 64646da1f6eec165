// eplPersonality: the personality routine of native ROZ functions. It acts
// only on blocks of the engine's own class: a probe records the stack-trace
// clauses of every call site it passes, an ROZ exception lands at the first
// call site with a catch clause; foreign exceptions pass untouched.
#include "native/ExceptionTable.h"
#include "execution/LLVMStackTrace.h"
#include "native/NativeExceptions.h"
#include "execution/MThread.h"
#include "runtime/EngineLogger.h"

#include <cstring>

namespace com::veloq {

using logging::LoggingService;
using zavuvivivu::engineLog;
using zavuvivivu::engineLogEnabled;
using zavuvivivu::MThread;

namespace {

// The clause record that type-table entry filter names: the entry is the
// address of a global holding the record's address.
const VeloqException_t* clauseRecord(const LSDA& lsda, int64_t filter) {
  const uintptr_t global = lsda.typeEntry(filter);
  if (global == 0) return nullptr;
  const VeloqException_t* record;
  std::memcpy(&record, reinterpret_cast<const void*>(global), sizeof record);
  return record;
}

void recordStackTraceClauses(const LSDA& lsda, uint64_t action, MThread* instance, bool debug) {
  for (LSDA::ActionChain chain = lsda.actions(action); chain.next();) {
    if (chain.filter() <= 0) continue;
    const VeloqException_t* record = clauseRecord(lsda, chain.filter());
    if (record == nullptr || record->kind != VeloqException_t::kStackTrace || instance == nullptr) continue;
    instance->getLLVMStackTrace()->appendEntry(record->action, record->line);
    if (debug) engineLog(LoggingService::DEBUG, "Saw line no %u", static_cast<unsigned>(record->line));
  }
}

// The 1-based position in the chain of the first catch clause; 0 for none.
int64_t catchingClause(const LSDA& lsda, uint64_t action, bool debug) {
  int64_t position = 0;
  for (LSDA::ActionChain chain = lsda.actions(action); chain.next();) {
    ++position;
    if (debug) engineLog(LoggingService::DEBUG, "typeOffset is %ld", static_cast<long>(chain.filter()));
    if (chain.filter() <= 0) continue;
    const VeloqException_t* record = clauseRecord(lsda, chain.filter());
    if (record != nullptr && record->kind == VeloqException_t::kCatch) return position;
  }
  return 0;
}

}  // namespace

extern "C" _Unwind_Reason_Code eplPersonality(int /*version*/, _Unwind_Action actions, uint64_t exceptionClass,
                                              _Unwind_Exception* header, _Unwind_Context* context) {
  const auto* data = static_cast<const uint8_t*>(_Unwind_GetLanguageSpecificData(context));
  if (data == nullptr) return _URC_CONTINUE_UNWIND;
  const uintptr_t ip = _Unwind_GetIP(context);
  const uintptr_t regionStart = _Unwind_GetRegionStart(context);
  LSDA lsda(data);
  if (lsda.callSiteTableLength() == 0) return _URC_CONTINUE_UNWIND;

  const bool own = exceptionClass == veloqExceptionClass;
  NativeExceptionBlock* block = own ? NativeExceptionBlock::fromHeader(header) : nullptr;
  const bool probe = own && block->kind == NativeExceptionBlock::kProbe;
  const bool debug = engineLogEnabled(LoggingService::DEBUG);
  // The return address lies after the call; the byte before it is inside.
  const uintptr_t offset = ip - regionStart - 1;

  for (LSDA::CallSite site; lsda.nextCallSite(site);) {
    const uint64_t action = own ? site.action : 0;
    if (debug) {
      engineLog(LoggingService::DEBUG, "Exception class is %c%c%c%c",
                static_cast<char>((exceptionClass >> 56) & 0x7f), static_cast<char>((exceptionClass >> 48) & 0x7f),
                static_cast<char>((exceptionClass >> 40) & 0x7f), static_cast<char>((exceptionClass >> 32) & 0x7f));
      engineLog(LoggingService::DEBUG, "landingpad is %lu; actionvalue = %p",
                static_cast<unsigned long>(site.landingPad), reinterpret_cast<void*>(action));
    }
    if (site.landingPad == 0 || !site.covers(offset) || action == 0) continue;
    if (probe) {
      recordStackTraceClauses(lsda, action, block->instance, debug);
      continue;
    }
    const int64_t clause = catchingClause(lsda, action, debug);
    if (clause == 0) continue;
    if ((actions & _UA_SEARCH_PHASE) != 0) return _URC_HANDLER_FOUND;
    _Unwind_SetGR(context, __builtin_eh_return_data_regno(0), reinterpret_cast<uintptr_t>(header));
    _Unwind_SetGR(context, __builtin_eh_return_data_regno(1), static_cast<uintptr_t>(clause));
    _Unwind_SetIP(context, regionStart + site.landingPad);
    return _URC_INSTALL_CONTEXT;
  }
  return _URC_CONTINUE_UNWIND;
}

}  // namespace com::veloq
