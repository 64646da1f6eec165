// CMStringIntern: the ROZ method string.intern(): the interned string with
// the receiver's text, interning it first (as a new static string, written
// to "+InternedStrings" when the table is held) when there is none. Logs
// INFO "Interning %s" for a new one and DEBUG "Ignoring request to re-intern
// seen string %s" otherwise.
//
// Thread safety: stateless; the table has its own lock.
#ifndef VQENGINE_TYPES_CMSTRINGINTERN_H
#define VQENGINE_TYPES_CMSTRINGINTERN_H

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuStringType;

class CMStringIntern : public ZavuvivivuMethod {
 public:
  explicit CMStringIntern(ZavuvivivuStringType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
