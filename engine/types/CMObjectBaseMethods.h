// The four generic built-in methods of every object type, one class each:
//   T.parse(s)       CMObjectBaseParse     reads a value of T from the text s
//   T.canParse(s)    CMObjectBaseCanParse  whether parse would succeed
//   v.toString()     CMObjectBaseToString  the text form, repeated objects as "@n"
//   v.hash()         CMObjectBaseHash      the type's hash, 0 given as -1
// Object types make them through ZavuvivivuObjectBaseType's factories.
//
// Errors: parse turns every ZavuvivivuException of the type's parser into
// MethodRuntimeError ("ParseException") "Error in parse() method: " followed
// by the parser's message; canParse turns it into false. Other exceptions
// pass through both. hash of a graph that cannot be hashed raises the
// type's comparability error.
//
// Thread safety: stateless; shared by every monitor instance. A parse takes
// the name store's read lock at most once and releases it before returning.
#ifndef VQENGINE_TYPES_CMOBJECTBASEMETHODS_H
#define VQENGINE_TYPES_CMOBJECTBASEMETHODS_H

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class CMObjectBaseParse : public ZavuvivivuMethod {
 public:
  explicit CMObjectBaseParse(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  // The parameter list: the string type.
  static ZavuvivivuType* pTypes[1];
};

class CMObjectBaseCanParse : public ZavuvivivuMethod {
 public:
  explicit CMObjectBaseCanParse(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  static ZavuvivivuType* pTypes[1];
};

class CMObjectBaseToString : public ZavuvivivuMethod {
 public:
  explicit CMObjectBaseToString(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMObjectBaseHash : public ZavuvivivuMethod {
 public:
  explicit CMObjectBaseHash(ZavuvivivuType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
