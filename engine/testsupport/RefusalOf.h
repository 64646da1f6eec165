// The reason a management request handler refused a call: what its
// RequestRefusal says, or "not refused: " and the answer when the call
// answered instead, so that a test compares one text either way.
//
// Thread safety: as the call it runs.
#ifndef VQENGINE_TESTSUPPORT_REFUSALOF_H
#define VQENGINE_TESTSUPPORT_REFUSALOF_H

#include <string>

#include "runtime/RequestRefusal.h"

namespace com::veloq::zavuvivivu::testsupport {

template <typename Call>
std::string refusalOf(Call&& call) {
  try {
    return "not refused: " + std::string(call());
  } catch (const RequestRefusal& refusal) {
    return refusal.what();
  }
}

}  // namespace com::veloq::zavuvivivu::testsupport

#endif
