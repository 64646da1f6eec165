#include "execution/Executor.h"

namespace com::veloq::zavuvivivu {

Executor::~Executor() = default;

}  // namespace com::veloq::zavuvivivu
