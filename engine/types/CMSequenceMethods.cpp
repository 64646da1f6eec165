/*
 * Adapts calls in the engine's uniform form, a thread and an argument array, to operations of the
 * sequence in args[0]. The adapters unpack the arguments and leave index checks and their errors
 * to the sequence. indexOf alone does its work here, as a linear search.
 */
#include "types/CMSequenceMethods.h"

#include "types/ZavuvivivuSequence.h"

namespace com::veloq::zavuvivivu {

namespace {

ZavuvivivuSequence& receiver(ZavuvivivuValue* args) { return *static_cast<ZavuvivivuSequence*>(args[0].o); }

}  // namespace

ZavuvivivuValue CMSequenceMethods::clear(MThread*, ZavuvivivuValue* args) {
  receiver(args).clear();
  return ZavuvivivuValue();
}

ZavuvivivuValue CMSequenceMethods::append(MThread* thread, ZavuvivivuValue* args) {
  receiver(args).append(args[1], thread);
  return ZavuvivivuValue();
}

ZavuvivivuValue CMSequenceMethods::appendSequence(MThread* thread, ZavuvivivuValue* args) {
  receiver(args).appendSequence(thread, *static_cast<ZavuvivivuSequence*>(args[1].o));
  return ZavuvivivuValue();
}

// The value comes before the index, so args[1] is the element and args[2] the position.
ZavuvivivuValue CMSequenceMethods::insert(MThread* thread, ZavuvivivuValue* args) {
  receiver(args).insert(thread, args[1], args[2].i);
  return ZavuvivivuValue();
}

ZavuvivivuValue CMSequenceMethods::remove(MThread* thread, ZavuvivivuValue* args) {
  receiver(args).remove(thread, args[1].i);
  return ZavuvivivuValue();
}

ZavuvivivuValue CMSequenceMethods::indexOf(MThread*, ZavuvivivuValue* args) {
  ZavuvivivuSequence& s = receiver(args);
  ZavuvivivuType* type = s.elementType();
  for (uint64_t i = 0; i < s.size(); ++i) {
    // Element types with references need the checking comparison, which can raise the type's
    // comparability error. The search ends at the first match: for 7 in [5, 7, 7] it returns 1
    // without looking at the last element.
    bool equal = type->hasReferences ? type->equalCheckImpl(args[1], s[i]) : type->equalImpl(args[1], s[i]);
    if (equal) return ZavuvivivuValue::fromInt(static_cast<int64_t>(i));
  }
  return ZavuvivivuValue::fromInt(-1);
}

ZavuvivivuValue CMSequenceMethods::setSize(MThread* thread, ZavuvivivuValue* args) {
  receiver(args).setSize(thread, args[1].i, false);
  return ZavuvivivuValue();
}

ZavuvivivuValue CMSequenceMethods::setCapacity(MThread*, ZavuvivivuValue* args) {
  receiver(args).setCapacity(args[1].i);
  return ZavuvivivuValue();
}

ZavuvivivuValue CMSequenceMethods::reverse(MThread* thread, ZavuvivivuValue* args) {
  receiver(args).reverse(thread);
  return ZavuvivivuValue();
}

ZavuvivivuValue CMSequenceMethods::sort(MThread* thread, ZavuvivivuValue* args) {
  receiver(args).sort(thread);
  return ZavuvivivuValue();
}

}  // namespace com::veloq::zavuvivivu
