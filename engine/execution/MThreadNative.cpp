// The monitor instance's record of native execution.
#include "execution/LLVMStackTrace.h"
#include "execution/MThread.h"

namespace com::veloq::zavuvivivu {

MThread::LLVMData::~LLVMData() { delete stackTrace; }

// Made on first request, so an instance that never asks holds no record; the result is never null.
MThread::LLVMData* MThread::getLLVMData() {
  if (llvmData_ == nullptr) llvmData_ = new LLVMData;
  return llvmData_;
}

LLVMStackTrace* MThread::getLLVMStackTrace() {
  LLVMData* data = getLLVMData();
  if (data->stackTrace == nullptr) data->stackTrace = new LLVMStackTrace;
  return data->stackTrace;
}

// Ends the recorded trace: a pointer obtained earlier from getLLVMStackTrace dangles after this
// call.
void MThread::dumpStackTrace(const char* message, const char* type) {
  LLVMData* data = getLLVMData();
  if (data->stackTrace != nullptr) {
    data->stackTrace->dumpStack(this, message, type);
  } else {
    // With nothing recorded, a temporary trace still gets the message and type.
    LLVMStackTrace().dumpStack(this, message, type);
  }
  delete data->stackTrace;
  // Null makes the next getLLVMStackTrace start a fresh trace and keeps ~LLVMData from deleting
  // this one twice.
  data->stackTrace = nullptr;
}

}  // namespace com::veloq::zavuvivivu
