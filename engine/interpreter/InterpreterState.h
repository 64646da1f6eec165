// InterpreterState: the interpreters' shared state that the type system
// reaches: its data lock, a reader/writer lock named "InterpreterState"
// made on first use.
//
// Thread safety: dataLock may be called from any thread and always returns
// the same lock.
#ifndef VQENGINE_INTERPRETER_INTERPRETERSTATE_H
#define VQENGINE_INTERPRETER_INTERPRETERSTATE_H

#include <memory>
#include <mutex>

#include "logging/MultiReaderSingleWriter.h"

namespace com::veloq::zavuvivivu {

class InterpreterState {
 public:
  com::veloq::MultiReaderSingleWriter* dataLock();

 private:
  std::once_flag once_;
  std::unique_ptr<com::veloq::MultiReaderSingleWriter> lock_;
};

}  // namespace com::veloq::zavuvivivu

#endif
