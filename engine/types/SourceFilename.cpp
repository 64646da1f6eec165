/*
 * Follows a type to its code source's pretty name, with both null cases ending in an empty string
 * that callers can test for.
 */
#include "types/SourceFilename.h"

#include "types/CodeSource.h"
#include "types/ZavuvivivuTypeDependent.h"

namespace com::veloq::zavuvivivu {

std::string prettySourceFilename(const ZavuvivivuTypeDependent* type) {
  CodeSource* source = type != nullptr ? type->getSource() : nullptr;
  return source != nullptr ? source->getPrettyFilename() : std::string();
}

}  // namespace com::veloq::zavuvivivu
