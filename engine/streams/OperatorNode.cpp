#include "streams/OperatorNode.h"

#include <string>

#include "types/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::esq {

void throwUnavailableNode(const char* kind) {
  throw ZavuvivivuException(std::string("Stream query node ") + kind + " is not available in this engine",
                            "OtherInternalException");
}

}  // namespace com::veloq::zavuvivivu::esq
