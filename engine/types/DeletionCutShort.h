// DeletionCutShort: a stop began while a deletion of named objects was
// under way, and the deletion ended at its next step (NameStore::
// cutDeletionsShort). The message names what was being deleted and how far
// the deletion got; when the store is enabled, what is left of it is
// recorded there for the next start to finish (CutDeletions).
//
// A ZavuvivivuException, so that the requester's answer carries the text as
// any other refusal of a deletion does; the loops that pass over refused
// objects (a deletion of everything) let it through.
//
// Thread safety: immutable once constructed.
#ifndef VQENGINE_TYPES_DELETIONCUTSHORT_H
#define VQENGINE_TYPES_DELETIONCUTSHORT_H

#include <string>

#include "runtime/ZavuvivivuException.h"

namespace com::veloq::zavuvivivu {

class DeletionCutShort : public ZavuvivivuException {
 public:
  explicit DeletionCutShort(const std::string& message) : ZavuvivivuException(message, "IllegalStateException") {}
};

}  // namespace com::veloq::zavuvivivu

#endif
