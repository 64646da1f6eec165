#include "types/VisitorBase.h"

#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu::visitors {

void Base<void>::throwException(const std::string& message, const char* typeName) {
  throw ZavuvivivuException(message, typeName);
}

}  // namespace com::veloq::zavuvivivu::visitors
