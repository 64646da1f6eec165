// CMOptionalConstructor: "::init::" of one optional type, the static method
// that wraps its one argument (a value of the element type) in a new full
// optional owned by the calling monitor instance.
//
// Its first escape set says that the argument does not escape, except when
// persistence is on (a persistent optional's row refers to it).
//
// Thread safety: as every ZavuvivivuMethod; keeps no state.
#ifndef VQENGINE_TYPES_CMOPTIONALCONSTRUCTOR_H
#define VQENGINE_TYPES_CMOPTIONALCONSTRUCTOR_H

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuOptionalType;

class CMOptionalConstructor : public ZavuvivivuMethod {
 public:
  explicit CMOptionalConstructor(ZavuvivivuOptionalType* owner);

  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
  // The first escape set: ZavuvivivuRoutine::noEscapes without persistence,
  // else null (no facts).
  static const unsigned* getEscapeParams();

 private:
  ZavuvivivuOptionalType* type_;
};

}  // namespace com::veloq::zavuvivivu

#endif
