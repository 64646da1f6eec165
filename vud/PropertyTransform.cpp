#include "PropertyTransform.h"

namespace vud {

char* callPropertyTransformMethod(const char* /*transformClass*/, const char* /*options*/, const char* /*value*/) {
  return nullptr;
}

}  // namespace vud
