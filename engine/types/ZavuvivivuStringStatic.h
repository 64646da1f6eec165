// ZavuvivivuStringStatic: a string that is never counted, copied or freed:
// literals, engine constants and interned strings. Each one enters the
// interned-string table while it is built (InternedStrings), so every static
// string is interned (unless an equal text was there first). Its hash is
// computed when it is built.
//
//   ZavuvivivuStringStatic* s = ZavuvivivuStringStatic::create("abc");
//   ZavuvivivuValue v = ZavuvivivuValue::fromObject(ZavuvivivuStringStatic::empty);
//
// The engine constants empty (""), trueStr, falseStr, zero ("0"),
// minusZero ("-0") and asteriskStr ("*") are made by makeEngineConstants
// during static initialisation, once the string type exists.
//
// Thread safety: immutable once built, its mark word included (no collection
// or graph walk writes it); used by every thread without locks.
// create may be called from any thread (the table has its own lock).
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTRINGSTATIC_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTRINGSTATIC_H

#include "types/ZavuvivivuStringInline.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuStringStatic : public ZavuvivivuStringInline {
 public:
  static ZavuvivivuStringStatic* empty;
  static ZavuvivivuStringStatic* trueStr;
  static ZavuvivivuStringStatic* falseStr;
  static ZavuvivivuStringStatic* zero;
  static ZavuvivivuStringStatic* minusZero;
  static ZavuvivivuStringStatic* asteriskStr;

  // A new static string with a copy of text; interned by construction.
  static ZavuvivivuStringStatic* create(const char* text);
  static void makeEngineConstants();

  // Static strings live until the process ends; the block is never freed
  // while the engine runs.
  void operator delete(void* block);

  // Shared by every thread: no walk writes into it.
  ZavuvivivuObjectBase* mark(GCState& state) override;
  void setIndexRecursively(unsigned index) override;
  void endWalk() override;
  bool isStaticallyAllocated() override;
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuObjectBase* copyShape(const CorrObjBaseConstructorArgs& args,
                                  vqtl::VectorCoal<ZavuvivivuObjectBase*>& copies) override;
  ZavuvivivuObjectBase* copyForEnqueue(const CorrObjBaseConstructorArgs& args) override;
  void del(MThread* owner) override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  unsigned long allocatedSize() override;
  long gcWeight() override;
  void setContext(MThread* owner) override;

 private:
  ZavuvivivuStringStatic(const char* text, unsigned long n);
};

}  // namespace com::veloq::zavuvivivu

#endif
