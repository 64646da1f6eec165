// ZavuvivivuString: the ROZ string value: an immutable NUL-terminated byte
// text, reference counted (a ZavuvivivuObjectBaseGS). Four representations
// share this interface and are chosen by size and origin:
//
//   ZavuvivivuStringInline   0-8 bytes (pool8) or 9-15 bytes (pool16), the
//                            text inside the object;
//   ZavuvivivuStringShared   16 bytes and more, in a SharedStringBuffer that
//                            strings of several contexts share by an atomic
//                            count, so a long text is never copied twice;
//   ZavuvivivuStringStatic   literals, engine constants and interned strings:
//                            never counted, copied or freed;
//   ZavuvivivuStringConcat   a concatenation node, joined once when its text
//                            is first needed.
//
//   ZavuvivivuString* s = ZavuvivivuString::create("abc", args, false);
//   const char* text = s->getText();
//   ZavuvivivuString* joined = ZavuvivivuString::create(s, t, args);  // a node
//   s->del(owner);   // gives up the holder
//
// Hash: runtime/TextHash's textHash of the text, cached in the object; equality and order are byte-wise, unsigned.
// A text holds no NUL byte: its length is the bytes before the first NUL.
//
// Contracts: create(..., intern = true) may return a static interned string
// (no copy, no count); callers use it as the value itself. No operation here
// reports an ROZ error; memory exhaustion ends the process.
//
// Thread safety: a string belongs to one context and is used by the thread
// that runs it; the count, the cached hash and a node's lazy fields are plain
// fields. Shared buffers are counted atomically and may be released on any
// thread. Static strings are immutable and used by every thread.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTRING_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTRING_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "types/ZavuvivivuObjectBaseGS.h"

namespace com::veloq::zavuvivivu {

class Context;

class ZavuvivivuString : public ZavuvivivuObjectBaseGS {
 public:
  // Representation codes of allocStrategy().
  static constexpr int kInline = 1;
  static constexpr int kShared = 2;
  static constexpr int kConcat = 3;
  // Texts of this many bytes and more live in a shared buffer.
  static constexpr unsigned long kSharedThreshold = 16;

  // A string of the NUL-terminated text (null reads as "").
  static ZavuvivivuString* create(const char* text, const CorrObjBaseConstructorArgs& args, bool intern);
  // A string of the n bytes at text (need not be NUL-terminated). With
  // intern, an interned string with those bytes is returned when there is
  // one.
  static ZavuvivivuString* create(const char* text, unsigned long n, const CorrObjBaseConstructorArgs& args,
                                  bool intern);
  // A string of the bytes of s; never interned.
  static ZavuvivivuString* create(const std::string& s, const CorrObjBaseConstructorArgs& args);
  // A new string with source's text for the owner in args; a text of 16
  // bytes or more shares source's buffer.
  static ZavuvivivuString* create(ZavuvivivuString* source, const CorrObjBaseConstructorArgs& args);
  // The concatenation left + right as a node (no counts taken on the parts:
  // the caller keeps them alive until the node is flattened).
  static ZavuvivivuString* create(ZavuvivivuString* left, ZavuvivivuString* right,
                                  const CorrObjBaseConstructorArgs& args);
  // An empty string object with room for n bytes: inline below 16, else
  // shared (with a fresh empty buffer when withBuffer). Fill it with init.
  static ZavuvivivuString* allocateString(unsigned long n, const CorrObjBaseConstructorArgs& args, bool withBuffer);
  // Destroys s at once, whatever its count; null is ignored.
  static void release(ZavuvivivuString* s);

  // Fills an object made by allocateString(n, args, false) with the n bytes
  // at text and charges its weight to the owner in args.
  void init(const char* text, unsigned long n, const CorrObjBaseConstructorArgs& args);

  // The text, valid while the string lives.
  const char* getText() { return text_ != nullptr ? text_ : v_getText(); }
  // The cached hash (never 0).
  uint64_t getHash();
  Context* getContext() const { return context_; }

  // Byte-wise equality and unsigned order of two texts.
  static bool equal(ZavuvivivuString* a, ZavuvivivuString* b);
  static int compare(ZavuvivivuString* a, ZavuvivivuString* b);

  void checkIndex(std::unordered_set<ZavuvivivuObjectBase*>& seen) override;
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  ZavuvivivuObjectBase* copyForEnqueue(const CorrObjBaseConstructorArgs& args) override;
  bool usesCyclicRefs() override;
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
  void checkStringNotContainedByContext() override;
  long gcWeight() override;

  // --- string operations, after ZavuvivivuObjectBaseGS's ---
  // The number of text bytes.
  virtual unsigned long length();
  // Copies the text (without NUL) to cursor and advances it.
  virtual void appendTo(char*& cursor);
  // The text, building it first where needed.
  virtual const char* v_getText();
  // kInline, kShared or kConcat.
  virtual int allocStrategy() = 0;

 protected:
  ZavuvivivuString(const CorrObjBaseConstructorArgs& args, bool onOwnerList);
  // Adds this string's weight to the owner in args, if any.
  void chargeOwner(const CorrObjBaseConstructorArgs& args);
  // Reports this string to the memory profiler, shared under key when
  // shared is set.
  void reportSize(memprofiler::ObjectCounter& counter, bool shared, const void* key);

  uint64_t hash_ = 0;
  const char* text_ = nullptr;
  Context* context_;
};

}  // namespace com::veloq::zavuvivivu

#endif
