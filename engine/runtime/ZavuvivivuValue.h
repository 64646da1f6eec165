// ZavuvivivuValue: the 8-byte slot in which the engine passes every ROZ value.
//
// The slot holds a signed 64-bit integer, the bit pattern of a float, a
// boolean in the lowest bit of its first byte, a decimal in BID encoding or a
// pointer to an object value. Nothing in the slot says which: the static type
// of the place that holds it does, and generic code asks that type object
// for every operation on the value.
//
// Thread safety: a plain value; no synchronisation of its own.
#ifndef VQENGINE_RUNTIME_ZAVUVIVIVUVALUE_H
#define VQENGINE_RUNTIME_ZAVUVIVIVUVALUE_H

#include <cstdint>
#include <cstring>

namespace com::veloq::zavuvivivu {

class ZavuvivivuObjectBase;

union ZavuvivivuValue {
  int64_t i;
  uint64_t u;
  double f;
  bool b;
  ZavuvivivuObjectBase* o;
  void* p;

  ZavuvivivuValue() : u(0) {}
  static ZavuvivivuValue fromInt(int64_t v) { ZavuvivivuValue r; r.i = v; return r; }
  static ZavuvivivuValue fromFloat(double v) { ZavuvivivuValue r; r.f = v; return r; }
  // Clears the other bytes so that two equal booleans have equal slots.
  static ZavuvivivuValue fromBool(bool v) { ZavuvivivuValue r; r.u = v ? 1 : 0; return r; }
  static ZavuvivivuValue fromObject(ZavuvivivuObjectBase* v) { ZavuvivivuValue r; r.o = v; return r; }
  // The boolean of a slot: only the lowest bit of the first byte counts.
  bool asBool() const {
    unsigned char first;
    std::memcpy(&first, this, 1);
    return (first & 1) != 0;
  }
};

static_assert(sizeof(ZavuvivivuValue) == 8, "a value slot is 8 bytes");

}  // namespace com::veloq::zavuvivivu

#endif
