/*
 * Implements the string type of the language: its methods, comparison, parsing from quoted text
 * and from data, reflection, and the stored table of interned strings. Values reach the text
 * through textOf, which reads a null reference as the empty text, so comparison, hashing and
 * output agree on null. Both parse methods end in internedOrNew, which prefers an interned string
 * over a new one. recoverAll opens the table and recreates its strings; until then, and after
 * releaseInternedTable, addInternedStaticString writes nothing.
 */
#include "types/ZavuvivivuStringType.h"

#include <cstring>
#include <string>

#include "connectivity/data_t.h"
#include "engineclient/StringBuffer.h"
#include "execution/MThread.h"
#include "persistence/PersistInterface.h"
#include "platform/ObjectPool.h"
#include "platform/Platform.h"
#include "runtime/Schema.h"
#include "runtime/StringKeyHeader.h"
#include "runtime/Table.h"
#include "types/CMStringIntern.h"
#include "types/CMStringMethods.h"
#include "types/CMStringRegex.h"
#include "types/ConvertDatum.h"
#include "types/ConvertString.h"
#include "types/InternedStrings.h"
#include "types/ReflectionResult.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuStringStatic.h"
#include "vqcommon/vq_utf8.h"
#include "vqtl/StringUtil.h"

namespace com::veloq::zavuvivivu {

using persistence::StringKeyHeader;

namespace {

ZavuvivivuString* stringOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuString*>(v.o); }

const char* textOf(ZavuvivivuValue v) { return v.o == nullptr ? "" : stringOf(v)->getText(); }

// Null until the string type has been created, which is why the table functions test it.
ZavuvivivuStringType* theStringType() { return static_cast<ZavuvivivuStringType*>(ZavuvivivuType::stringType); }

[[noreturn]] void parseError(const char* message) { throw ZavuvivivuException(message, "ParseException"); }

// The interned string with the n bytes at text, else a new one for args.
ZavuvivivuString* internedOrNew(const char* text, unsigned long n, const CorrObjBaseConstructorArgs& args) {
  // An interned hit costs no allocation. Otherwise the object is made without a buffer, since init
  // supplies the text and charges the owner.
  if (ZavuvivivuString* interned = InternedStrings::instance.getInterned(text, n, args)) return interned;
  ZavuvivivuString* s = ZavuvivivuString::allocateString(n, args, false);
  s->init(text, n, args);
  return s;
}

// The decoded text of a quoted string with escapes: on the stack when
// short, else a pooled block.
class DecodeBuffer {
 public:
  // 256 bytes still fit the local array; 257 go to the pool. The destructor tells the two apart by
  // comparing data_ with local_.
  explicit DecodeBuffer(size_t n)
      : data_(n <= sizeof(local_) ? local_ : static_cast<char*>(ObjectPool::allocVariableSize(n))) {}
  ~DecodeBuffer() {
    if (data_ != local_) ObjectPool::freeVariableSize(data_);
  }
  // A copy would point into the other object's local array or free the same block twice.
  DecodeBuffer(const DecodeBuffer&) = delete;
  DecodeBuffer& operator=(const DecodeBuffer&) = delete;
  char* get() { return data_; }

 private:
  char local_[256];
  char* data_;
};

}  // namespace

ZavuvivivuStringType::ZavuvivivuStringType(const char* name, NamedParent* parent)
    : ZavuvivivuObjectBaseType(name, parent, true) {
  // setEntry and setField keep this promise by throwing.
  isMutable = false;
  isComparable = true;
  isParsable = true;
  isSendable = true;
  isRoutable = true;
  // One dimension of the string group in event templates.
  indexDimensions = 1;
  indexKind = 3;
}

ZavuvivivuStringType::~ZavuvivivuStringType() = default;

void ZavuvivivuStringType::initialiseMethods() {
  addMethod(new CMStringClone());
  addMethod(new CMStringToInteger());
  addMethod(new CMStringToFloat());
  addMethod(new CMStringToDecimal());
  addMethod(new CMStringToBoolean());
  addMethod(new CMStringToString());
  addMethod(new CMStringHash());
  addMethod(new CMStringToUpper());
  addMethod(new CMStringToLower());
  addMethod(new CMStringLength());
  addMethod(new CMStringSubstring());
  addMethod(new CMStringRegex<CMStringSearchTraits>());
  addMethod(new CMStringRegex<CMStringMatchesTraits>());
  addMethod(new CMStringRegex<CMStringReplaceTraits>());
  addMethod(new CMStringFind());
  addMethod(new CMStringFindFrom());
  addMethod(new CMStringReplaceAll());
  addMethod(new CMStringTokenize());
  addMethod(new CMStringSplit());
  addMethod(new CMStringRTrim());
  addMethod(new CMStringLTrim());
  addMethod(new CMStringJoin());
  addMethod(new CMStringIntern(this));
  addMethod(new CMStringConstructor());
  addMethod(getParseMethod(this));
  addMethod(getCanParseMethod(this));
}

// Null and static strings come back unchanged. For the rest, the qualified call bypasses virtual
// dispatch, so a concatenation node is not flattened here as its own copyAcyclic would do. The
// arguments are const, hence the local copy with forEnqueue turned off.
ZavuvivivuValue ZavuvivivuStringType::copy(ZavuvivivuValue v, const CorrObjBaseConstructorArgs& args) {
  if (v.o == nullptr || v.o->isStaticallyAllocated()) return v;
  CorrObjBaseConstructorArgs sameObject = args;
  sameObject.forEnqueue = false;
  return ZavuvivivuValue::fromObject(stringOf(v)->ZavuvivivuObjectBaseGS::copyAcyclic(sameObject));
}

void ZavuvivivuStringType::addInternedStaticString(ZavuvivivuStringStatic* s) {
  ZavuvivivuStringType* type = theStringType();
  // Static strings are made during start-up before the table is open; those calls end here without
  // writing a row.
  if (type == nullptr || type->internedTable_ == nullptr) return;
  StringKeyHeader header(s->getText());
  type->internedTable_->updateRow(header, persistence::TypedValuesImpl<8, 1>(nullptr));
}

namespace {

// Interns the key of every "+InternedStrings" row.
struct InternedStringRecoverer {
  template <typename Table>
  void recover(StringKeyHeader& header, persistence::TypedValuesImpl<8, 1>&&, Table&) {
    const std::string& text = header.key;
    // A text that is already interned, such as an engine constant, is left alone, because create
    // would build a second string for it.
    if (InternedStrings::instance.getInterned(text.data(), text.size(), ZavuvivivuObjectBase::nullArgs) == nullptr) {
      ZavuvivivuStringStatic::create(text.c_str());
    }
  }
};

}  // namespace

// Does nothing when there is no store, the store is disabled or the type does not exist yet. All
// rows are read before the first is recovered, so strings created on the way cannot change the
// list being walked.
void ZavuvivivuStringType::recoverAll() {
  persistence::PersistInterface* store = persistence::PersistInterface::singleton;
  ZavuvivivuStringType* type = theStringType();
  if (store == nullptr || !store->isEnabled() || type == nullptr) return;
  persistence::Schema schema("+InternedStrings", persistence::STRING_KEY_HEADER);
  auto table = store->openTable<StringKeyHeader>(schema, {}, false);
  type->internedTable_ = table;
  std::vector<persistence::TypedValuesImpl<8, 3>> rows = table->readAllRows();
  store->startRecoveryStep("InternedStrings", rows.size());
  InternedStringRecoverer recoverer;
  for (const auto& row : rows) table->recoverRow(recoverer, row);
}

void ZavuvivivuStringType::releaseInternedTable() {
  if (ZavuvivivuStringType* type = theStringType()) type->internedTable_.reset();
}

void ZavuvivivuStringType::initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs&) {
  out.o = ZavuvivivuStringStatic::empty;
}

// The pointer test settles the same object, and null against null, without reading text. A null
// and an empty string are equal, since both read as "".
bool ZavuvivivuStringType::equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  return a.o == b.o || strcmp(textOf(a), textOf(b)) == 0;
}

// Null takes the hash of the empty text, as equal values must have equal hashes.
uint64_t ZavuvivivuStringType::hashImpl(ZavuvivivuValue v) {
  return v.o == nullptr ? vqtl::kEmptyTextHash : stringOf(v)->getHash();
}

int ZavuvivivuStringType::compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) {
  int c = strcmp(textOf(a), textOf(b));
  // strcmp promises a sign and no particular number, so the result is reduced to -1, 0 or 1. Bytes
  // compare as unsigned: "Z" (0x5A) comes before "a" (0x61), and UTF-8 bytes from 0x80 up come
  // after ASCII.
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

void ZavuvivivuStringType::toString(ZavuvivivuValue v, StringBuffer& out, bool, unsigned*) {
  vqtl::StringUtil::toString(textOf(v), out);
}

ZavuvivivuType::data_t ZavuvivivuStringType::toData(ZavuvivivuValue v, unsigned*, const DataSerialiseArgs& args) {
  // This pointer is valid while the string lives, which matters to a caller that sets
  // borrowStrings.
  const char* text = textOf(v);
  return args.borrowStrings ? data_t::borrowed(text) : data_t(text);
}

// Works in two passes: the first finds the closing quote and notes whether there was a backslash,
// the second decodes escapes if so. The cursor moves past the closing quote as the last step, so a
// failed parse leaves it where it was. Scanning by bytes suits UTF-8, whose multi-byte characters
// contain no quote or backslash byte.
void ZavuvivivuStringType::parse(ZavuvivivuValue& out, StringParseArgs& args) {
  const char* p = vq_skipSpacesUTF8(*args.cursor);
  if (*p != '"') {
    out.o = nullptr;
    parseError("Unable to parse string: missing opening quote");
  }
  const char* start = p + 1;
  const char* q = start;
  bool escaped = false;
  while (*q != '"') {
    // The second test catches a backslash as the last byte; without it the skip below would step
    // over the NUL and read past the input.
    if (*q == '\0' || (*q == '\\' && q[1] == '\0')) {
      out.o = nullptr;
      parseError("Unable to parse string: missing closing quote");
    }
    // The byte after a backslash is skipped unseen, so an escaped quote does not end the string.
    // Whether the escape is valid is decided in the second pass.
    if (*q == '\\') {
      escaped = true;
      ++q;
    }
    ++q;
  }
  ZavuvivivuString* value;
  // Without escapes the source bytes are the text, so they are looked up or copied straight from
  // the input.
  if (!escaped) {
    value = internedOrNew(start, static_cast<unsigned long>(q - start), args.constructorArgs);
  } else {
    // The raw length is enough room, because each two-byte escape shrinks to one byte: a\nb is 4
    // bytes in the source and 3 decoded. No NUL is added, as the length is passed along.
    DecodeBuffer buffer(static_cast<size_t>(q - start));
    char* w = buffer.get();
    for (const char* r = start; r < q; ++r) {
      if (*r != '\\') {
        *w++ = *r;
        continue;
      }
      switch (*++r) {
        case '"': *w++ = '"'; break;
        case '\\': *w++ = '\\'; break;
        case 'n': *w++ = '\n'; break;
        case 'r': *w++ = '\r'; break;
        case 't': *w++ = '\t'; break;
        // Any other letter after a backslash is an error; the buffer's destructor still frees a
        // pooled block when this throws.
        default: parseError("Unable to parse string: invalid escape sequence");
      }
    }
    value = internedOrNew(buffer.get(), static_cast<unsigned long>(w - buffer.get()), args.constructorArgs);
  }
  out.o = value;
  if (!value->isStaticallyAllocated()) args.addAlias(value);
  *args.cursor = q + 1;
}

void ZavuvivivuStringType::parse(ZavuvivivuValue& out, DataParseArgs& args) {
  // Without emptyIsDefault an empty datum goes on to the converter like any other.
  if (args.datum.empty() && args.emptyIsDefault) {
    out.o = ZavuvivivuStringStatic::empty;
    return;
  }
  // Storage for the converter, declared outside the try block so that a pointer into it can still
  // be read when the string is made.
  char numbers[ConvertString::kNumberBufferSize];
  StringBuffer text;
  const char* converted;
  try {
    converted = args.datum.apply_visitor(ConvertString(numbers, text, args.datum, args.coerceToString));
  } catch (const std::exception& e) {
    // converted has no value on this path, so control must not continue below.
    throwDatumParseError("Unable to parse string from the ", args.datum, e.what());
  }
  // The length is taken up to the first NUL.
  out.o = internedOrNew(converted, strlen(converted), args.args);
}

bool ZavuvivivuStringType::allowExactMatch() { return true; }
bool ZavuvivivuStringType::allowOrderingMatch() { return true; }
bool ZavuvivivuStringType::allowRangeMatch() { return true; }

void ZavuvivivuStringType::setEntry(const ZavuvivivuValue&, const ZavuvivivuValue&, const ZavuvivivuValue&,
                                    const CorrObjBaseConstructorArgs&) {
  throw ZavuvivivuException("Cannot set entries of this type via setEntry or setField method",
                            "IllegalArgumentException");
}

void ZavuvivivuStringType::setField(const ZavuvivivuValue& obj, const ZavuvivivuValue& name,
                                    const ZavuvivivuValue& value, const CorrObjBaseConstructorArgs& args) {
  setEntry(obj, name, value, args);
}

// Reflection treats a string as an object with one field, named fieldName, whose value is the
// string itself. The key must be a string equal to that name; a null key is reported as a type
// mismatch, an unknown name as a missing key.
ZavuvivivuValue ZavuvivivuStringType::getEntry(const ZavuvivivuValue& obj, const ZavuvivivuValue& key,
                                               const CorrObjBaseConstructorArgs&) {
  if (key.o == nullptr || key.o->getType() != ZavuvivivuType::stringType) {
    throw ZavuvivivuException("Type mismatch: key cannot be converted to string", "IllegalArgumentException");
  }
  const char* name = textOf(key);
  if (strcmp(name, fieldName) != 0) {
    throw ZavuvivivuException(std::string("Cannot find key '") + name + "'", "IllegalArgumentException");
  }
  return obj;
}

void ZavuvivivuStringType::getEntries(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                      const CorrObjBaseConstructorArgs& args) {
  ReflectionResult::append(out, obj, args);
}

// getKeys, getTypes and getEntries each make one append, so name, type and value line up by
// position. The getField... methods forward to them and must stay in step.
void ZavuvivivuStringType::getKeys(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                   const CorrObjBaseConstructorArgs& args) {
  ReflectionResult::appendText(out, fieldName, args);
}

void ZavuvivivuStringType::getTypes(const ZavuvivivuValue&, ZavuvivivuSequence* out,
                                    const CorrObjBaseConstructorArgs& args) {
  ReflectionResult::appendText(out, getFullName(), args);
}

void ZavuvivivuStringType::getFieldNames(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                         const CorrObjBaseConstructorArgs& args) {
  getKeys(obj, out, args);
}

void ZavuvivivuStringType::getFieldTypes(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                         const CorrObjBaseConstructorArgs& args) {
  getTypes(obj, out, args);
}

void ZavuvivivuStringType::getFieldValues(const ZavuvivivuValue& obj, ZavuvivivuSequence* out,
                                          const CorrObjBaseConstructorArgs& args) {
  getEntries(obj, out, args);
}

bool ZavuvivivuStringType::supportsGetEntries() { return true; }

}  // namespace com::veloq::zavuvivivu
