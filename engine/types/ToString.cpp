/*
 * Writes a container's punctuation: the opening mark first, then a separator after each element
 * but the last, which gets the closing mark.
 */
#include "types/ToString.h"

namespace com::veloq::zavuvivivu::visitors {

ToString::Stepper::Stepper(ToString& visitor, const char* delimiters, unsigned count)
    : out(visitor.out), delimiters(delimiters), count(count) {
  out << delimiters[0];
  if (count == 0) out << delimiters[2];
}

void ToString::Stepper::step() {
  ++index;
  // With "[,]" and count 2, index 1 gives "," and index 2 gives "]".
  out << (index == count ? delimiters[2] : delimiters[1]);
}

}  // namespace com::veloq::zavuvivivu::visitors
