/*
 * Builds strings that live outside counting and collection. create allocates one block for the
 * object and its text, and the constructor fills it, computes the hash and enters it in the
 * interned table. The overrides of mark, copy, del and the walk methods return the string itself
 * or do nothing, which keeps threads from writing to an object they share.
 */
#include "types/ZavuvivivuStringStatic.h"

#include <cstring>
#include <new>

#include "platform/Platform.h"
#include "runtime/ObjectCounter.h"
#include "types/InternedStrings.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::zavuvivivu {

// The text area of a static string follows it exactly as it follows an
// inline string.
static_assert(sizeof(ZavuvivivuStringStatic) == sizeof(ZavuvivivuStringInline));

ZavuvivivuStringStatic* ZavuvivivuStringStatic::empty = nullptr;
ZavuvivivuStringStatic* ZavuvivivuStringStatic::trueStr = nullptr;
ZavuvivivuStringStatic* ZavuvivivuStringStatic::falseStr = nullptr;
ZavuvivivuStringStatic* ZavuvivivuStringStatic::zero = nullptr;
ZavuvivivuStringStatic* ZavuvivivuStringStatic::minusZero = nullptr;
ZavuvivivuStringStatic* ZavuvivivuStringStatic::asteriskStr = nullptr;

namespace {
// The accounting capacity of a static text: 8, 16 or its own length.
uint64_t capacityFor(unsigned long n) { return n <= 8 ? 8 : (n <= 16 ? 16 : n); }
}  // namespace

ZavuvivivuStringStatic::ZavuvivivuStringStatic(const char* text, unsigned long n)
    : ZavuvivivuStringInline(capacityFor(n), ZavuvivivuObjectBase::nullArgs, false) {
  memcpy(textArea(), text, n);
  textArea()[n] = '\0';
  // getHash caches its result in a plain field. Calling it before the string enters the table
  // means other threads find the hash already there and do not write it.
  getHash();
  InternedStrings::instance.addNewStaticString(this);
}

// No search for an equal text is made here; a caller that wants one string per text looks in the
// table first, as recovery of the interned strings does.
ZavuvivivuStringStatic* ZavuvivivuStringStatic::create(const char* text) {
  unsigned long n = strlen(text);
  void* block = Platform::trackedAlloc(allocationSize(n + 1));
  if (block == nullptr) vq_outOfMemory();
  try {
    return new (block) ZavuvivivuStringStatic(text, n);
  } catch (...) {
    Platform::trackedFree(block);
    throw;
  }
}

void ZavuvivivuStringStatic::makeEngineConstants() {
  empty = create("");
  trueStr = create("true");
  falseStr = create("false");
  zero = create("0");
  minusZero = create("-0");
  asteriskStr = create("*");
}

// Replaces the inherited delete, which would hand this platform block to an inline pool.
void ZavuvivivuStringStatic::operator delete(void* block) { Platform::trackedFree(block); }

ZavuvivivuObjectBase* ZavuvivivuStringStatic::mark(GCState&) { return this; }

void ZavuvivivuStringStatic::setIndexRecursively(unsigned) {}

void ZavuvivivuStringStatic::endWalk() {}

bool ZavuvivivuStringStatic::isStaticallyAllocated() { return true; }

ZavuvivivuObjectBase* ZavuvivivuStringStatic::copyAcyclic(const CorrObjBaseConstructorArgs&) { return this; }

ZavuvivivuObjectBase* ZavuvivivuStringStatic::copyShape(const CorrObjBaseConstructorArgs&,
                                                        vqtl::VectorCoal<ZavuvivivuObjectBase*>&) {
  return this;
}

ZavuvivivuObjectBase* ZavuvivivuStringStatic::copyForEnqueue(const CorrObjBaseConstructorArgs&) { return this; }

void ZavuvivivuStringStatic::del(MThread*) {}

// Shared by every thread: reported under its own address and never marked,
// so that no walk writes into it.
void ZavuvivivuStringStatic::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  reportSize(counter, true, this);
}

unsigned long ZavuvivivuStringStatic::allocatedSize() { return sizeof(ZavuvivivuStringStatic) + strlen(text_); }

long ZavuvivivuStringStatic::gcWeight() {
  return static_cast<long>((arraySize() <= 8 ? pool8 : pool16).objectSize());
}

void ZavuvivivuStringStatic::setContext(MThread*) {}

}  // namespace com::veloq::zavuvivivu
