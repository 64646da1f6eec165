/*
 * Keeps the table in a function-local static, constructed on the first call.
 */
#include "execution/StreamRuntime.h"

namespace com::veloq::zavuvivivu {

StreamRuntime& streamRuntime() {
  static StreamRuntime table;
  return table;
}

}  // namespace com::veloq::zavuvivivu
