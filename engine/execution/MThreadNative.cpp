// The monitor instance's record of native execution.
#include <cstddef>

#include "execution/MThread.h"
#include "native/LLVMStackTrace.h"

namespace com::veloq::zavuvivivu {

MThread::LLVMData::~LLVMData() { delete stackTrace; }

MThread::LLVMData* MThread::getLLVMData() {
  if (llvmData_ == nullptr) llvmData_ = new LLVMData;
  return llvmData_;
}

LLVMStackTrace* MThread::getLLVMStackTrace() {
  LLVMData* data = getLLVMData();
  if (data->stackTrace == nullptr) data->stackTrace = new LLVMStackTrace;
  return data->stackTrace;
}

void MThread::dumpStackTrace(const char* message, const char* type) {
  LLVMData* data = getLLVMData();
  if (data->stackTrace != nullptr) {
    data->stackTrace->dumpStack(this, message, type);
  } else {
    LLVMStackTrace().dumpStack(this, message, type);
  }
  delete data->stackTrace;
  data->stackTrace = nullptr;
}

std::size_t MThread::llvmDataOffset() {
  // MThread is not standard-layout, but the member sits at one fixed offset
  // in every instance, which generated code needs.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
  return offsetof(MThread, llvmData_);
#pragma GCC diagnostic pop
}

}  // namespace com::veloq::zavuvivivu
