/*
 * Implements the string methods over zero-terminated UTF-8 text. Each class hands its name,
 * signature and escape facts to CMStringMethod, and its methodImplementation reads the arguments
 * and returns a plain value or an object. Methods that build text work out the size first, then
 * allocate through filledString or newString for the owner derived from the calling instance.
 * Sizes inside are bytes, while the positions a caller gives or receives count characters, so the
 * position methods convert between the two. replaceAll, rtrim and ltrim hand back the receiver
 * itself when there is nothing to change.
 */
#include "types/CMStringMethods.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "execution/MThread.h"
#include "platform/Decimal64.h"
#include "platform/Platform.h"
#include "runtime/MethodRuntimeError.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuStringStatic.h"
#include "types/ZavuvivivuType.h"
#include "vqcommon/vq_utf8.h"

namespace com::veloq::zavuvivivu {

namespace {

// The largest text a method builds: the platform's largest object.
constexpr uint64_t kMaxResultBytes = static_cast<uint64_t>(INT64_MAX);

ZavuvivivuString* stringOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o); }

// A null string reads as "", so methods that take their text from here need no null test of their
// own.
const char* textOf(ZavuvivivuValue v) { return v.o == nullptr ? "" : stringOf(v)->getText(); }

ZavuvivivuMethod::CallResult valueResult(ZavuvivivuValue v) { return {nullptr, v}; }
ZavuvivivuMethod::CallResult objectResult(ZavuvivivuObjectBase* o) { return {nullptr, ZavuvivivuValue::fromObject(o)}; }

// A new string of the n bytes at text for the owner in args.
ZavuvivivuValue newString(const CorrObjBaseConstructorArgs& args, const char* text, uint64_t n) {
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, n, args, false));
}

// A new string of n bytes that fill writes at the cursor it is given (the
// terminator is added here), allocated once and charged to instance.
template <typename Fill>
ZavuvivivuString* filledString(MThread* instance, uint64_t n, Fill fill) {
  CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(instance);
  ZavuvivivuString* s = ZavuvivivuString::allocateString(n, args, true);
  // The string was just allocated and nobody else holds it yet, so writing through the const text
  // pointer is seen by no reader. fill must write exactly n bytes, since n also fixes where the
  // terminator goes.
  char* start = const_cast<char*>(s->getText());
  fill(start);
  start[n] = '\0';
  // The owner's size total has to follow what it holds. A string without an owner has no total to
  // adjust.
  if (args.owner != nullptr) args.owner->changeSizeTotal(s->gcWeight());
  return s;
}

// The signed low 32 bits of an integer argument.
int32_t low32(ZavuvivivuValue v) { return static_cast<int32_t>(static_cast<uint32_t>(v.u)); }

// text after n characters (n >= 0; stops at the end of the text).
const char* skipChars(const char* text, uint64_t n) {
  // The library call takes a 32-bit count, so a larger one is used up in steps of INT32_MAX; a
  // plain cast could make it negative. A count of 3000000000 takes one step of 2147483647 and
  // leaves 852516353 for the last call.
  while (n > static_cast<uint64_t>(INT32_MAX)) {
    text = vq_UTF8SkipChars(text, INT32_MAX);
    n -= static_cast<uint64_t>(INT32_MAX);
  }
  return vq_UTF8SkipChars(text, static_cast<int32_t>(n));
}

// The bytes of the character at p (not the terminator): its lead byte's
// length, cut at a terminator inside it; 1 for a byte that cannot lead.
size_t charBytes(const char* p) {
  int n = vq_UTF8CharLength(p);
  // The result is at least 1, which keeps the loops that advance by it moving even over malformed
  // bytes.
  if (n <= 1) return 1;
  // A character cut off by the end of the text must not carry a scan past the terminator. For the
  // bytes E2 82 00 the lead byte announces 3, p[2] is the terminator, and the result is 2.
  for (int i = 1; i < n; ++i) {
    if (p[i] == '\0') return static_cast<size_t>(i);
  }
  return static_cast<size_t>(n);
}

// Where pattern (not empty) occurs in text, left to right and not
// overlapping. One search pass serves both counting and copying.
std::vector<const char*> occurrences(std::string_view text, std::string_view pattern) {
  // The hits point into text itself, so they are valid only as long as its bytes are.
  std::vector<const char*> hits;
  if (pattern.size() == 1) {
    for (size_t at = text.find(pattern[0]); at != std::string_view::npos; at = text.find(pattern[0], at + 1)) {
      hits.push_back(text.data() + at);
    }
    return hits;
  }
  // The search resumes behind the whole hit: "aa" in "aaa" is found at 0 and not again at 1. With
  // an empty pattern it would never advance, which is why replaceAll and split reject that case
  // before calling.
  for (size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + pattern.size())) {
    hits.push_back(text.data() + at);
  }
  return hits;
}

// The delimiter characters of tokenize: single bytes in a table, longer
// characters in a list.
class DelimiterSet {
 public:
  // Only the pointer is kept for the multi-byte search, so the delimiter text must outlive this
  // object.
  explicit DelimiterSet(const char* delimiters) : multiByte_(delimiters) {
    for (const char* p = delimiters; *p != '\0';) {
      size_t n = charBytes(p);
      if (n == 1)
        single_[static_cast<unsigned char>(*p)] = true;
      else
        hasMultiByte_ = true;
      p += n;
    }
  }

  // Whether the character of n bytes at p is a delimiter.
  bool contains(const char* p, size_t n) const {
    // The cast to unsigned char keeps bytes from 0x80 up from becoming negative indexes where char
    // is signed.
    if (n == 1) return single_[static_cast<unsigned char>(*p)];
    if (!hasMultiByte_) return false;
    for (const char* d = multiByte_; *d != '\0';) {
      size_t m = charBytes(d);
      // The lengths are compared first, so memcmp reads no further than either character and a
      // shorter character cannot match the beginning of a longer one.
      if (m == n && memcmp(d, p, n) == 0) return true;
      d += m;
    }
    return false;
  }

 private:
  bool single_[256] = {};
  bool hasMultiByte_ = false;
  const char* multiByte_;
};

// Calls piece(start, length) for each non-empty run of text between
// delimiters.
template <typename Piece>
void forEachToken(const char* text, const DelimiterSet& delimiters, Piece piece) {
  const char* start = text;
  const char* p = text;
  while (*p != '\0') {
    size_t n = charBytes(p);
    if (delimiters.contains(p, n)) {
      // p equals start when two delimiters meet or the text begins with one, and such empty runs
      // are dropped. ";a;;b" split at ";" yields just "a" and "b".
      if (p != start) piece(start, static_cast<uint64_t>(p - start));
      start = p + n;
    }
    p += n;
  }
  // The last token has no delimiter behind it to trigger the call in the loop.
  if (p != start) piece(start, static_cast<uint64_t>(p - start));
}

[[noreturn]] void tooLarge(const char* method) {
  throw MethodRuntimeError(std::string("string.") + method + " result would be too large for this platform",
                           "MemoryAllocationException");
}

// sum + add, or the "too large" error of method.
uint64_t addLength(uint64_t sum, uint64_t add, const char* method) {
  uint64_t total;
  // Both tests are needed: a sum beyond 2^64 wraps to a small number that the limit alone would
  // let through.
  if (__builtin_add_overflow(sum, add, &total) || total > kMaxResultBytes) tooLarge(method);
  return total;
}

uint64_t mulLength(uint64_t count, uint64_t each, const char* method) {
  uint64_t total;
  // As in addLength, the wrapped product could look small, so the overflow flag is tested before
  // the limit.
  if (__builtin_mul_overflow(count, each, &total) || total > kMaxResultBytes) tooLarge(method);
  return total;
}

// The parameter lists, receiver first.
struct Params {
  // Used as a temporary in the constructors' initialisers, so the array lasts until the base
  // constructor returns. Unused slots stay null, and the separate parameter count says how many
  // entries apply.
  explicit Params(ZavuvivivuType* a, ZavuvivivuType* b = nullptr, ZavuvivivuType* c = nullptr) : types{a, b, c} {}
  ZavuvivivuType* types[3];
};
// Being functions, these read the type pointers when a method object is constructed, not when this
// file's statics are initialised.
ZavuvivivuType* str() { return ZavuvivivuType::stringType; }
ZavuvivivuType* integer() { return ZavuvivivuType::integerType; }

}  // namespace

const unsigned CMStringMethod::noEscape12[6] = {0x6u, 0u, 0u, 0u, 0u, 0u};
// With no bit set it makes no promise about the receiver, which rtrim and ltrim may return as
// their result.
const unsigned CMStringMethod::escapeSelfNoArgs[6] = {0u, 0u, 0u, 0u, 0u, 0u};

// The owner and the first and third escape sets are the same for all string methods; only the
// second varies. A method that can return one of its arguments must not pass noEscapes there:
// rtrim passes escapeSelfNoArgs and replaceAll passes null.
CMStringMethod::CMStringMethod(const char* name, unsigned paramCount, ZavuvivivuType* result,
                               ZavuvivivuType* const* params, bool isStatic, bool hasSideEffects,
                               const unsigned* notReturned)
    : ZavuvivivuMethod(ZavuvivivuType::stringType, name, paramCount, result, params, isStatic, hasSideEffects,
                       noEscapes, notReturned, noEscapes, false) {}

// --- copies and conversions ---

CMStringClone::CMStringClone() : CMStringMethod("clone", 1, str(), Params(str()).types, false, true, nullptr) {}

ZavuvivivuMethod::CallResult CMStringClone::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  return objectResult(args[0].o->copyAcyclic(MThread::getCorrObjConsArgs(instance)));
}

CMStringToString::CMStringToString()
    : CMStringMethod("toString", 1, str(), Params(str()).types, false, false, nullptr) {}

// Makes the same copy as clone; the two methods differ in the side-effect flag given to their
// constructors.
ZavuvivivuMethod::CallResult CMStringToString::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  return objectResult(args[0].o->copyAcyclic(MThread::getCorrObjConsArgs(instance)));
}

CMStringToInteger::CMStringToInteger()
    : CMStringMethod("toInteger", 1, integer(), Params(str()).types, false, true, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringToInteger::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return valueResult(ZavuvivivuValue::fromInt(Platform::char8ToInt64(textOf(args[0]), nullptr, true)));
}

CMStringToFloat::CMStringToFloat()
    : CMStringMethod("toFloat", 1, ZavuvivivuType::floatType, Params(str()).types, false, true, noEscapes) {}

// No end position is requested, so unlike toDecimal this method has no test of its own for text
// without a number.
ZavuvivivuMethod::CallResult CMStringToFloat::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return valueResult(ZavuvivivuValue::fromFloat(Platform::char8ToFloat64(textOf(args[0]), nullptr)));
}

CMStringToDecimal::CMStringToDecimal()
    : CMStringMethod("toDecimal", 1, ZavuvivivuType::decimalType, Params(str()).types, false, true, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringToDecimal::methodImplementation(MThread*, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  const char* end = text;
  // This parse serves only to find where the number ends. Its value is dropped, because going
  // through a binary double would disturb decimal digits such as those of 0.1.
  Platform::char8ToFloat64(text, &end);
  if (end == text) throw MethodRuntimeError("Unable to parse decimal", "ParseException");
  // A number that fills the text is parsed in place. Otherwise just the prefix is copied and
  // parsed, so that "1.5 kg" is read as "1.5"; the temporary string lives until parse has
  // returned.
  decimal64 value = *end == '\0' ? decimal64::parse(text) : decimal64::parse(std::string(text, end).c_str());
  ZavuvivivuValue result;
  // The decimal travels as its raw 64 bits in the value's unsigned member, not as a converted
  // number.
  result.u = value.bits();
  return valueResult(result);
}

CMStringToBoolean::CMStringToBoolean()
    : CMStringMethod("toBoolean", 1, ZavuvivivuType::boolType, Params(str()).types, false, true, noEscapes) {}

// Only the exact text "true" gives true. "True", " true" and "1" give false, without an error.
ZavuvivivuMethod::CallResult CMStringToBoolean::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return valueResult(ZavuvivivuValue::fromBool(strcmp(textOf(args[0]), "true") == 0));
}

CMStringHash::CMStringHash() : CMStringMethod("hash", 1, integer(), Params(str()).types, false, false, nullptr) {}

ZavuvivivuMethod::CallResult CMStringHash::methodImplementation(MThread*, ZavuvivivuValue* args) {
  // The cast keeps the bits, so a hash with its top bit set appears as a negative integer.
  return valueResult(ZavuvivivuValue::fromInt(static_cast<int64_t>(stringOf(args[0])->getHash())));
}

// --- case and length ---

namespace {
// A new string of text with the ASCII letters from..from+25 shifted by
// delta; every other byte kept.
ZavuvivivuString* changeCase(MThread* instance, const char* text, char from, int delta) {
  size_t n = strlen(text);
  return filledString(instance, n, [&](char* out) {
    for (size_t i = 0; i < n; ++i) {
      char c = text[i];
      // Bytes of multi-byte characters lie outside the ASCII letters and pass unchanged, and a
      // shifted letter stays one byte, so the result has the length of the source. For toUpper
      // delta is -32, which turns 'a' (97) into 'A' (65).
      out[i] = static_cast<char>(c >= from && c <= from + 25 ? c + delta : c);
    }
  });
}
}  // namespace

CMStringToUpper::CMStringToUpper()
    : CMStringMethod("toUpper", 1, str(), Params(str()).types, false, false, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringToUpper::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  return objectResult(changeCase(instance, textOf(args[0]), 'a', 'A' - 'a'));
}

CMStringToLower::CMStringToLower()
    : CMStringMethod("toLower", 1, str(), Params(str()).types, false, false, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringToLower::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  return objectResult(changeCase(instance, textOf(args[0]), 'A', 'a' - 'A'));
}

CMStringLength::CMStringLength()
    : CMStringMethod("length", 1, integer(), Params(str()).types, false, false, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringLength::methodImplementation(MThread*, ZavuvivivuValue* args) {
  return valueResult(ZavuvivivuValue::fromInt(vq_UTF8Length(textOf(args[0]))));
}

// --- positions ---

namespace {
// Where pattern first occurs in text (at text for ""), or null.
const char* firstOccurrence(const char* text, const char* pattern) {
  std::string_view view(text);
  // Searching bytes is enough for well-formed UTF-8: a lead byte never equals a continuation byte,
  // so a match begins at a character.
  size_t at = view.find(pattern);
  return at == std::string_view::npos ? nullptr : text + at;
}

// The characters of text before hit, or -1 when there is no hit. An ASCII
// prefix is counted eight bytes at a time.
int64_t position(const char* text, const char* hit) {
  if (hit == nullptr) return -1;
  const char* p = text;
  // While no byte of a word has its high bit set, eight bytes are eight characters. The first word
  // with a non-ASCII byte, or fewer than eight bytes before hit, ends the loop and the library
  // counts the rest. For a hit 20 bytes into ASCII text, p advances 16 and the last 4 are counted
  // below.
  for (uint64_t word; hit - p >= 8; p += 8) {
    // Copying avoids an unaligned read, since p can be at an arbitrary address.
    memcpy(&word, p, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
  }
  return (p - text) + static_cast<int64_t>(vq_UTF8CountChars(p, hit));
}
}  // namespace

CMStringSubstring::CMStringSubstring()
    : CMStringMethod("substring", 3, str(), Params(str(), integer(), integer()).types, false, true, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringSubstring::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  const int64_t length = vq_UTF8Length(text);
  // Only the low 32 bits of both bounds count, so an argument of 4294967297 acts as 1.
  const int64_t start = low32(args[1]);
  const int64_t end = low32(args[2]);
  auto outOfRange = [](const char* message) { throw MethodRuntimeError(message, "IndexOutOfBoundsException"); };
  // A negative start counts back from the end of the text: -3 in "hello" becomes 2.
  int64_t s = start < 0 ? start + length : start;
  if (s < 0) outOfRange("Start of string range cannot be before the start of the string");
  if (s > length) outOfRange("Start of string range cannot be after the end of the string");
  // After a negative start, an end of 0 means the end of the text: "hello" with (-3, 0) gives s =
  // 2, e = 5 and "llo". After any other start 0 stays 0, so (2, 0) is refused as a reversed range.
  int64_t e = start < 0 && end == 0 ? length : end;
  // A negative end also counts back: "hello" with (1, -1) gives e = 4 and "ell". If e is still
  // negative afterwards, the test against s catches it, because s is at least 0 by then.
  if (e < 0) e += length;
  if (e > length) outOfRange("End of string range cannot be after the end of the string");
  if (e < s) outOfRange("Start of string range must be before end of string range");
  const char* from = skipChars(text, static_cast<uint64_t>(s));
  // Continuing from the start position avoids walking the skipped characters twice.
  const char* to = skipChars(from, static_cast<uint64_t>(e - s));
  return valueResult(newString(MThread::getCorrObjConsArgs(instance), from, static_cast<uint64_t>(to - from)));
}

CMStringFind::CMStringFind()
    : CMStringMethod("find", 2, integer(), Params(str(), str()).types, false, false, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringFind::methodImplementation(MThread*, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  return valueResult(ZavuvivivuValue::fromInt(position(text, firstOccurrence(text, textOf(args[1])))));
}

CMStringFindFrom::CMStringFindFrom()
    : CMStringMethod("findFrom", 3, integer(), Params(str(), str(), integer()).types, false, false, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringFindFrom::methodImplementation(MThread*, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  // A negative count runs to the end, where only "" is found.
  const char* hit = firstOccurrence(vq_UTF8SkipChars(text, low32(args[2])), textOf(args[1]));
  // The result counts from the start of the whole text, not from the offset: "a" in "abcabc" from
  // 1 gives 3.
  return valueResult(ZavuvivivuValue::fromInt(position(text, hit)));
}

// --- building texts ---

CMStringReplaceAll::CMStringReplaceAll()
    : CMStringMethod("replaceAll", 3, str(), Params(str(), str(), str()).types, false, false, nullptr) {}

ZavuvivivuMethod::CallResult CMStringReplaceAll::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  const std::string_view text = textOf(args[0]);
  const std::string_view pattern = textOf(args[1]);
  const std::string_view replacement = textOf(args[2]);
  if (pattern.empty()) {
    throw MethodRuntimeError("string.replaceAll cannot replace empty string", "IllegalArgumentException");
  }
  const std::vector<const char*> hits = occurrences(text, pattern);
  // Without a hit the receiver itself is the result and nothing is allocated.
  if (hits.empty()) return valueResult(args[0]);
  const uint64_t count = hits.size();
  // The sizes are unsigned, so growth and shrinkage are computed apart to avoid a negative
  // difference. Replacing "-" in "a-b-c" by "::" gives 5 + 2 * 1 = 7 bytes, and by "" gives 5 - 2
  // * 1 = 3. The shrinking case cannot go below zero because the hits do not overlap.
  const uint64_t total =
      replacement.size() >= pattern.size()
          ? addLength(text.size(), mulLength(count, replacement.size() - pattern.size(), "replaceAll"), "replaceAll")
          : text.size() - count * (pattern.size() - replacement.size());
  return objectResult(filledString(instance, total, [&](char* out) {
    // rest marks the first source byte not yet handled. Each turn copies the gap before a hit and
    // then the replacement, and the final copy takes the tail, which may be empty.
    const char* rest = text.data();
    for (const char* hit : hits) {
      memcpy(out, rest, static_cast<size_t>(hit - rest));
      out += hit - rest;
      memcpy(out, replacement.data(), replacement.size());
      out += replacement.size();
      rest = hit + pattern.size();
    }
    memcpy(out, rest, static_cast<size_t>(text.data() + text.size() - rest));
  }));
}

CMStringTokenize::CMStringTokenize()
    : CMStringMethod("tokenize", 2, ZavuvivivuType::seqStringType, Params(str(), str()).types, false, false,
                     noEscapes) {}

ZavuvivivuMethod::CallResult CMStringTokenize::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  // The receiver holds the delimiters and the argument is the text to cut.
  const DelimiterSet delimiters(textOf(args[0]));
  const char* text = textOf(args[1]);
  uint64_t count = 0;
  // A first pass only counts, so that the sequence is created at its final size. The second pass
  // must find the same tokens, since it stores them by index without a bounds test here.
  forEachToken(text, delimiters, [&count](const char*, uint64_t) { ++count; });
  const CorrObjBaseConstructorArgs owner = MThread::getCorrObjConsArgs(instance);
  ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, owner, count, false);
  uint64_t i = 0;
  forEachToken(text, delimiters, [&](const char* piece, uint64_t n) { (*out)[i++] = newString(owner, piece, n); });
  return objectResult(out);
}

CMStringSplit::CMStringSplit()
    : CMStringMethod("split", 2, ZavuvivivuType::seqStringType, Params(str(), str()).types, false, false, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringSplit::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  const std::string_view separator = textOf(args[0]);
  const std::string_view text = textOf(args[1]);
  if (separator.empty()) {
    throw MethodRuntimeError("string.split attempted with empty separator", "IllegalArgumentException");
  }
  const std::vector<const char*> hits = occurrences(text, separator);
  const CorrObjBaseConstructorArgs owner = MThread::getCorrObjConsArgs(instance);
  // k separators always leave k + 1 pieces, and empty ones are kept, unlike in tokenize: ",a,"
  // split at "," gives "", "a" and "". With no separator found, the single piece is a copy of the
  // whole text.
  ZavuvivivuSequence* out = ZavuvivivuSequence::factory(ZavuvivivuType::seqStringType, owner, hits.size() + 1, false);
  const char* rest = text.data();
  for (size_t i = 0; i < hits.size(); ++i) {
    (*out)[i] = newString(owner, rest, static_cast<uint64_t>(hits[i] - rest));
    rest = hits[i] + separator.size();
  }
  (*out)[hits.size()] = newString(owner, rest, static_cast<uint64_t>(text.data() + text.size() - rest));
  return objectResult(out);
}

CMStringRTrim::CMStringRTrim()
    : CMStringMethod("rtrim", 1, str(), Params(str()).types, false, false, escapeSelfNoArgs) {}

ZavuvivivuMethod::CallResult CMStringRTrim::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  const char* end = vq_rTrimUTF8(text);
  // An end at the terminator means there was nothing to trim, so the receiver is returned without
  // a copy.
  if (*end == '\0') return valueResult(args[0]);
  return valueResult(newString(MThread::getCorrObjConsArgs(instance), text, static_cast<uint64_t>(end - text)));
}

CMStringLTrim::CMStringLTrim()
    : CMStringMethod("ltrim", 1, str(), Params(str()).types, false, false, escapeSelfNoArgs) {}

ZavuvivivuMethod::CallResult CMStringLTrim::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  const char* text = textOf(args[0]);
  const char* start = vq_skipSpacesUTF8(text);
  if (start == text) return valueResult(args[0]);
  return valueResult(newString(MThread::getCorrObjConsArgs(instance), start, strlen(start)));
}

CMStringJoin::CMStringJoin()
    : CMStringMethod("join", 2, str(), Params(str(), ZavuvivivuType::seqStringType).types, false, false, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringJoin::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  const char* separator = textOf(args[0]);
  auto* items = static_cast<ZavuvivivuSequence*>(args[1].o);
  const uint64_t n = items == nullptr ? 0 : items->size();
  // This must come before the size calculation, where n - 1 would wrap for n = 0. A null sequence
  // counts as empty too.
  if (n == 0) return objectResult(ZavuvivivuStringStatic::empty);
  const uint64_t separatorLength = strlen(separator);
  // Separators stand only between items. Joining "a", "" and "b" with ", " takes 2 * 2 bytes for
  // separators plus 1 + 0 + 1 for the items, 6 in all.
  uint64_t total = mulLength(n - 1, separatorLength, "join");
  for (uint64_t i = 0; i < n; ++i) total = addLength(total, strlen(textOf((*items)[i])), "join");
  return objectResult(filledString(instance, total, [&](char* out) {
    for (uint64_t i = 0; i < n; ++i) {
      if (i != 0) {
        memcpy(out, separator, separatorLength);
        out += separatorLength;
      }
      // Items are read through textOf as in the measuring loop, so a null item again adds no bytes
      // and the copies fill exactly total.
      const char* item = textOf((*items)[i]);
      size_t length = strlen(item);
      memcpy(out, item, length);
      out += length;
    }
  }));
}

CMStringConstructor::CMStringConstructor()
    : CMStringMethod("::init::", 1, str(), Params(str()).types, true, true, noEscapes) {}

ZavuvivivuMethod::CallResult CMStringConstructor::methodImplementation(MThread* instance, ZavuvivivuValue* args) {
  // Passes the string object on, not its text, so the null-to-empty rule of textOf does not apply
  // here.
  return objectResult(ZavuvivivuString::create(stringOf(args[0]), MThread::getCorrObjConsArgs(instance)));
}

}  // namespace com::veloq::zavuvivivu
