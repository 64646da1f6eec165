#include "common/PortOption.h"

#include "platform/WholeNumber.h"

namespace com::veloq::tools {

int portOf(const char* text) { return static_cast<int>(wholeInteger(text, 1, 65535).value_or(0)); }

}  // namespace com::veloq::tools
