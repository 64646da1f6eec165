// CMSequenceMethods: the functions behind the ROZ methods of sequence<T>
// that MethodImplementor binds (ZavuvivivuSequenceType::initialiseMethods
// registers them). Each takes the receiver in args[0] and its parameters
// after it, and returns the empty value unless the method has a result.
//
// Errors: those of the ZavuvivivuSequence operations they call
// (MethodRuntimeError with IndexOutOfBoundsException,
// IllegalArgumentException, MemoryAllocationException, ArithmeticException)
// and the element type's comparability errors (ZavuvivivuException).
//
// Thread safety: stateless; run by the thread of the receiver's owner.
#ifndef VQENGINE_TYPES_CMSEQUENCEMETHODS_H
#define VQENGINE_TYPES_CMSEQUENCEMETHODS_H

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class MThread;

struct CMSequenceMethods {
  static ZavuvivivuValue clear(MThread* thread, ZavuvivivuValue* args);
  // append(v): the inline append, then the receiver marked dirty.
  static ZavuvivivuValue append(MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue appendSequence(MThread* thread, ZavuvivivuValue* args);
  // insert(v, i)
  static ZavuvivivuValue insert(MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue remove(MThread* thread, ZavuvivivuValue* args);
  // The first index of an element equal to v, else -1.
  static ZavuvivivuValue indexOf(MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue setSize(MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue setCapacity(MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue reverse(MThread* thread, ZavuvivivuValue* args);
  static ZavuvivivuValue sort(MThread* thread, ZavuvivivuValue* args);
};

}  // namespace com::veloq::zavuvivivu

#endif
