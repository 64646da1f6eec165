/*
 * Creates string values and does the text work common to all their layouts. Length picks the
 * layout: text shorter than kSharedThreshold sits inside the object, longer text sits in a
 * reference-counted buffer, and joining two strings gives a concat object. Hashing, comparing,
 * measuring and appending all go through getText, so they need not know the layout. They treat the
 * text as ending at its first zero byte.
 */
#include "types/ZavuvivivuString.h"

#include <cstring>

#include "execution/MThread.h"
#include "platform/Platform.h"
#include "runtime/ObjectCounter.h"
#include "runtime/TextHash.h"
#include "types/InternedStrings.h"
#include "types/ZavuvivivuStringConcat.h"
#include "types/ZavuvivivuStringInline.h"
#include "types/ZavuvivivuStringShared.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

// The context is remembered because copyAcyclic compares it with the target's to decide whether
// the text must be made anew.
ZavuvivivuString::ZavuvivivuString(const CorrObjBaseConstructorArgs& args, bool onOwnerList)
    : ZavuvivivuObjectBaseGS(ZavuvivivuType::stringType, args, onOwnerList), context_(args.context) {}

ZavuvivivuString* ZavuvivivuString::create(const char* text, const CorrObjBaseConstructorArgs& args, bool intern) {
  // strlen must not be given null, so null becomes empty text here.
  if (text == nullptr) text = "";
  return create(text, strlen(text), args, intern);
}

ZavuvivivuString* ZavuvivivuString::create(const char* text, unsigned long n, const CorrObjBaseConstructorArgs& args,
                                           bool intern) {
  if (intern) {
    // The lookup may give null, in which case an ordinary string is made below.
    if (ZavuvivivuString* interned = InternedStrings::instance.getInterned(text, n, args)) return interned;
  }
  // No buffer is requested because init attaches one itself when the text is long.
  ZavuvivivuString* s = allocateString(n, args, false);
  s->init(text, n, args);
  return s;
}

ZavuvivivuString* ZavuvivivuString::create(const std::string& s, const CorrObjBaseConstructorArgs& args) {
  ZavuvivivuString* result = allocateString(s.size(), args, false);
  result->init(s.data(), s.size(), args);
  return result;
}

ZavuvivivuString* ZavuvivivuString::create(ZavuvivivuString* source, const CorrObjBaseConstructorArgs& args) {
  const char* text = source->getText();
  unsigned long n = strlen(text);
  if (n < kSharedThreshold) {
    ZavuvivivuStringInline* copy = ZavuvivivuStringInline::make(n, args);
    // The extra byte copies the terminator along with the text.
    memcpy(copy->textArea(), text, n + 1);
    copy->chargeOwner(args);
    return copy;
  }
  ZavuvivivuStringShared* copy = ZavuvivivuStringShared::make(n, args, false);
  // The text is the same, so a hash already worked out stays right; a 0 just means the copy works
  // it out when asked.
  copy->hash_ = source->hash_;
  SharedStringBuffer* buffer = ZavuvivivuStringShared::allocSharedString(source, n);
  // The copy's reference is counted before the copy holds the buffer. Relaxed order is enough for
  // an increment, since source keeps the text alive during the call and no data is published by
  // it.
  buffer->refCount.fetch_add(1, std::memory_order_relaxed);
  copy->attach(buffer);
  copy->chargeOwner(args);
  return copy;
}

ZavuvivivuString* ZavuvivivuString::create(ZavuvivivuString* left, ZavuvivivuString* right,
                                           const CorrObjBaseConstructorArgs& args) {
  return ZavuvivivuStringConcat::make(left, right, args);
}

// The layout depends on n alone: kSharedThreshold - 1 gives an inline string and kSharedThreshold
// itself a shared one. init repeats this test to choose its cast, so the two must change together.
ZavuvivivuString* ZavuvivivuString::allocateString(unsigned long n, const CorrObjBaseConstructorArgs& args,
                                                   bool withBuffer) {
  if (n >= kSharedThreshold) return ZavuvivivuStringShared::make(n, args, withBuffer);
  return ZavuvivivuStringInline::make(n, args);
}

void ZavuvivivuString::release(ZavuvivivuString* s) { delete s; }

// Must be called with the same n that allocateString was given. The casts are unchecked, and a
// different n could pick the wrong layout or write past the inline area.
void ZavuvivivuString::init(const char* text, unsigned long n, const CorrObjBaseConstructorArgs& args) {
  hash_ = 0;
  if (n < kSharedThreshold) {
    char* area = static_cast<ZavuvivivuStringInline*>(this)->textArea();
    memcpy(area, text, n);
    // The terminator is written here, so inline text may come from a source that has none.
    area[n] = '\0';
  } else {
    static_cast<ZavuvivivuStringShared*>(this)->attach(SharedStringBuffer::copyOf(text, n, 1));
  }
  chargeOwner(args);
}

void ZavuvivivuString::chargeOwner(const CorrObjBaseConstructorArgs& args) {
  // A string made without an owner is charged to nobody.
  if (args.owner != nullptr) args.owner->changeSizeTotal(gcWeight());
}

uint64_t ZavuvivivuString::getHash() {
  // Zero means not yet worked out. Text whose hash really is 0 is hashed again on each call, with
  // the same result. Nothing here resets the cache when text changes, so the text must stay fixed
  // after the first call.
  if (hash_ == 0) {
    hash_ = textHash(getText());
  }
  return hash_;
}

bool ZavuvivivuString::equal(ZavuvivivuString* a, ZavuvivivuString* b) {
  // The same object is equal without reading its text. Neither argument may be null.
  return a == b || strcmp(a->getText(), b->getText()) == 0;
}

int ZavuvivivuString::compare(ZavuvivivuString* a, ZavuvivivuString* b) {
  // strcmp compares as unsigned char.
  int c = strcmp(a->getText(), b->getText());
  // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1: "a" against "c"
  // gives -1 whatever number strcmp returned.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void ZavuvivivuString::checkIndex(std::unordered_set<ZavuvivivuObjectBase*>&) {}

ZavuvivivuObjectBase* ZavuvivivuString::copyAcyclic(const CorrObjBaseConstructorArgs& args) {
  // This case is tested first, so a string queued for no owner is made anew even when its context
  // equals the target's. The arguments are const, so context and cache are cleared in a local
  // copy, which leaves the new string tied to no context.
  if (args.forEnqueue && args.owner == nullptr) {
    CorrObjBaseConstructorArgs withoutContext = args;
    withoutContext.context = nullptr;
    withoutContext.cache = nullptr;
    return copyForEnqueue(withoutContext);
  }
  if (context_ == args.context) return ZavuvivivuObjectBaseGS::copyAcyclic(args);
  return create(this, args);
}

ZavuvivivuObjectBase* ZavuvivivuString::copyForEnqueue(const CorrObjBaseConstructorArgs& args) {
  return create(this, args);
}

bool ZavuvivivuString::usesCyclicRefs() { return false; }

void ZavuvivivuString::reportSize(memprofiler::ObjectCounter& counter, bool shared, const void* key) {
  if (shared) {
    counter.addSharedObject(key, "string", allocatedSize());
  } else {
    counter.addObject("string", allocatedSize());
  }
}

void ZavuvivivuString::estimateSizeCount(memprofiler::ObjectCounter& counter) {
  // A marked string is skipped, and the mark is set before reporting. Two or more references make
  // it count as shared, with its own address as the key.
  if (markCount() != 0) return;
  setIndex(1);
  reportSize(counter, getRefCount() >= 2, this);
}

void ZavuvivivuString::checkStringNotContainedByContext() {}

// With this weight, chargeOwner adds 0 to the owner's total.
long ZavuvivivuString::gcWeight() { return 0; }

// Counts bytes, not characters, and walks the text on each call; a two-byte UTF-8 letter counts as
// 2.
unsigned long ZavuvivivuString::length() { return strlen(getText()); }

// Writes no terminator and checks no space, so the caller must provide length() bytes and end the
// text itself. The cursor moves on for the next call: appending "ab" and then "cde" advances it by
// 5.
void ZavuvivivuString::appendTo(char*& cursor) {
  const char* text = getText();
  size_t n = strlen(text);
  memcpy(cursor, text, n);
  cursor += n;
}

// Null text reads as "", so the strlen and strcmp calls above get a valid pointer from this
// version.
const char* ZavuvivivuString::v_getText() { return text_ != nullptr ? text_ : ""; }

}  // namespace com::veloq::zavuvivivu
