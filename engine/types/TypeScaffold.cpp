#include "types/TypeScaffold.h"

#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

void refuseSetEntry() {
  throw ZavuvivivuException("Cannot set entries of this type via setEntry or setField method",
                            "IllegalArgumentException");
}

}  // namespace com::veloq::zavuvivivu
