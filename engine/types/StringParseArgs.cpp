// The nesting guard of ZavuvivivuType::StringParseArgs (declared with the
// type object, whose parse operations receive it).
#include <string>

#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

ZavuvivivuType::StringParseArgs::NestingGuard::NestingGuard(StringParseArgs& args) : args_(args) {
  if (args_.depth >= kMaxNesting) {
    throw ZavuvivivuException("Unable to parse: values nested deeper than " + std::to_string(kMaxNesting) + " levels",
                              "ParseException");
  }
  ++args_.depth;
}

}  // namespace com::veloq::zavuvivivu
