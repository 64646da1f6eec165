#include "interpreter/InterpreterState.h"

namespace com::veloq::zavuvivivu {

com::veloq::MultiReaderSingleWriter* InterpreterState::dataLock() {
  std::call_once(once_, [this] { lock_ = std::make_unique<com::veloq::MultiReaderSingleWriter>("InterpreterState"); });
  return lock_.get();
}

}  // namespace com::veloq::zavuvivivu
