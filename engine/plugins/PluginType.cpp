/*
 * Gives a plug-in typed access to one engine value: a slot passed in directly, or an element of a
 * sequence found through its parent. Each accessor checks the value's kind, then reads or writes
 * the slot. Sequences can also be lent out as element objects, pointer arrays or typed copies, all
 * kept in a Held made on first need. While an array is held the sequence cannot be resized through
 * this object, and releasing most typed copies writes changes back. releaseAll ends whatever is
 * still held, nested elements included. The rest maps engine types to plug-in kinds and looks
 * types up by name.
 */
#include "plugins/PluginType.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_map>

#include "types/CompilerException.h"
#include "compiler/TypeGetter.h"
#include "execution/MThread.h"
#include "plugins/PluginContext.h"
#include "plugins/ZavuvivivuChunk.h"
#include "types/ZavuvivivuSequence.h"
#include "types/ZavuvivivuSequenceType.h"
#include "types/ZavuvivivuString.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

namespace {

// The kinds of the single type objects; VQ_VOID for any other type.
VQ_TypeDiscriminator scalarKind(const ZavuvivivuType* type) {
  if (type == ZavuvivivuType::chunkType) return VQ_CHUNK;
  if (type == ZavuvivivuType::integerType) return VQ_INTEGER;
  if (type == ZavuvivivuType::floatType) return VQ_FLOAT;
  if (type == ZavuvivivuType::boolType) return VQ_BOOLEAN;
  if (type == ZavuvivivuType::stringType) return VQ_STRING;
  if (type == ZavuvivivuType::decimalType) return VQ_DECIMAL;
  return VQ_VOID;
}

// Null for a type that is not a sequence, which callers use as the test for one.
const ZavuvivivuType* elementTypeOf(const ZavuvivivuType* type) {
  const ZavuvivivuType* sequence = type->getSequenceType();
  return sequence == nullptr ? nullptr : static_cast<const ZavuvivivuSequenceType*>(sequence)->getElementType();
}

// Two distinct type objects with the same full name count as one type; null matches only null.
bool sameType(const ZavuvivivuType* a, const ZavuvivivuType* b) {
  return a == b || (a != nullptr && b != nullptr && a->getFullName() == b->getFullName());
}

// The text of a string slot; "" for an unset one.
const char* textOf(ZavuvivivuValue v) {
  return v.o == nullptr ? "" : static_cast<ZavuvivivuString*>(v.o)->getText();
}

// The value of the bits of an element of a 64-bit kind.
template <typename T>
ZavuvivivuValue valueOfBits(T bits) {
  ZavuvivivuValue v;
  // Copies the bits without converting, so a double keeps its sign of zero and its NaN pattern.
  std::memcpy(&v.u, &bits, sizeof bits);
  return v;
}

// run(slots, at, n) over the elements of s in the order of their indexes:
// at most two runs of consecutive slots of its ring, at offsets at.
template <typename Run>
void forEachRun(ZavuvivivuSequence& s, Run run) {
  auto& ring = s.buffer();
  const uint64_t n = ring.size();
  if (n == 0) return;
  // With a ring of 8 slots (mask 7), head 6 and 5 elements, the first run is slots 6 and 7 at
  // offset 0, and the second is slots 0 to 2 at offset 2.
  const uint64_t first = std::min(n, ring.mask() + 1 - ring.head());
  run(ring.table() + ring.head(), 0, first);
  if (first < n) run(ring.table(), first, n - first);
}

// The kind of a value of type, of any depth of sequence.
VQ_TypeDiscriminator kindOf(const ZavuvivivuType* type) {
  // Unlike toDiscriminator, a null type is no error here, and a sequence is accepted without
  // looking at its elements.
  if (type == nullptr) return VQ_VOID;
  if (const VQ_TypeDiscriminator kind = scalarKind(type); kind != VQ_VOID) return kind;
  if (elementTypeOf(type) != nullptr) return VQ_SEQUENCE;
  throw VQ_TypeException("Type not supported by plug-in API");
}

}  // namespace

// What a value has lent to the plug-in. The held flags are separate from the arrays because the
// array of an empty sequence is empty even while it is held.
struct PluginType::Held {
  // Element objects by index; their slots are in the sequence's buffer.
  std::unordered_map<uint64_t, std::unique_ptr<PluginType>> elements;
  std::vector<VQ_Type*> elementArray;
  bool elementArrayHeld = false;
  // The typed copy of the elements: only the one of the elements' kind is
  // ever used.
  bool typedHeld = false;
  std::vector<VQ_Chunk*> chunks;
  std::vector<int64_t> integers;
  std::vector<double> floats;
  std::vector<uint64_t> decimals;
  // A plain array, because std::vector<bool> packs its bits and cannot hand out a bool pointer.
  std::unique_ptr<bool[]> booleans;
  uint64_t booleanCount = 0;
  std::vector<const char*> strings;
  // The pointers as first handed out. The plug-in may change the entries of strings, and release
  // compares the two lists to find which ones it replaced.
  std::vector<const char*> originalStrings;
};

// As an argument, a sequence of integer sequences gives VQ_SEQUENCE; as a result it is refused,
// because its element is itself a sequence. A null type stands for void and is valid only as a
// result.
VQ_TypeDiscriminator PluginType::toDiscriminator(const ZavuvivivuType* type, bool isReturn) {
  if (type == nullptr) {
    if (isReturn) return VQ_VOID;
    throw VQ_TypeException("Void invalid as argument type");
  }
  if (const VQ_TypeDiscriminator kind = scalarKind(type); kind != VQ_VOID) return kind;
  if (const ZavuvivivuType* element = elementTypeOf(type)) {
    if (!isReturn) return VQ_SEQUENCE;
    // A result's elements must be of a plain kind; an element type outside
    // the table fails as an argument would.
    if (toDiscriminator(element, false) == VQ_SEQUENCE)
      throw VQ_TypeException("Non-primative sequence invalid as return type");
    return VQ_SEQUENCE;
  }
  throw VQ_TypeException("Type not supported by plug-in API");
}

VQ_TypeDiscriminator PluginType::innermostKind(const ZavuvivivuType* type) {
  VQ_TypeDiscriminator kind = toDiscriminator(type, false);
  // A sequence of float sequences passes through VQ_SEQUENCE twice and ends at VQ_FLOAT. Asking as
  // for an argument each time is what lets nesting through.
  while (kind == VQ_SEQUENCE) {
    type = elementTypeOf(type);
    kind = toDiscriminator(type, false);
  }
  return kind;
}

PluginType::PluginType(ZavuvivivuValue* slot, PluginContext& context, ZavuvivivuType* type)
    : slot_(slot), context_(context), type_(type), kind_(kindOf(type)) {
  if (kind_ == VQ_SEQUENCE) elementType_ = const_cast<ZavuvivivuType*>(elementTypeOf(type));
}

// Evaluating the slot here makes the parent check that it is a sequence that has been created.
// Once parent_ is set, slot() finds the element by index_ instead of using slot_.
PluginType::PluginType(PluginType* parent, uint64_t index)
    : PluginType(&(*parent->sequence())[index], parent->context_, parent->elementType_) {
  parent_ = parent;
  index_ = index;
}

PluginType::~PluginType() {
  try {
    // Destructors are noexcept by default, so a failure that left this one would end the program.
    releaseAll();
  } catch (...) {
    // The owner that wants the failure calls releaseAll first.
  }
}

// Strings and sequences start as null so that validateRVal can tell that the plug-in set nothing.
// A chunk gets its object now, because writing a chunk value needs an existing one.
void PluginType::prepareRVal() {
  *slot() = ZavuvivivuValue();
  if (kind_ == VQ_CHUNK)
    *slot() = ZavuvivivuValue::fromObject(new ZavuvivivuChunk(MThread::getCorrObjConsArgs(context_.getInstance())));
}

void PluginType::validateRVal() const {
  // Only these two kinds are checked: a zero number or false is a valid result, and a chunk result
  // already has its object from prepareRVal.
  if ((kind_ == VQ_STRING || kind_ == VQ_SEQUENCE) && slot()->o == nullptr)
    throw VQ_TypeException(kind_ == VQ_STRING ? "No value set for string return from plug-in call"
                                              : "No value set for sequence return from plug-in call");
}

void PluginType::releaseAll() {
  if (held_ == nullptr) return;  // a plain value holds nothing
  std::exception_ptr first;
  // Runs one step and keeps only the first failure, so that one refused write-back does not stop
  // the remaining releases.
  auto attempt = [&first](auto&& step) {
    try {
      step();
    } catch (...) {
      if (!first) first = std::current_exception();
    }
  };
  // The arrays go before the element objects, since elementArray points at those objects.
  if (held_->elementArrayHeld) attempt([this] { releaseSequenceElements(); });
  if (held_->typedHeld) attempt([this] { releaseTyped(); });
  for (auto& [index, element] : held_->elements) attempt([&element = element] { element->releaseAll(); });
  // Destroys the elements, which ends every reference that sequenceElement gave out. Their
  // destructors run releaseAll again but swallow failures, so the loop above is what reports them.
  held_->elements.clear();
  if (first) std::rethrow_exception(first);
}

bool PluginType::holdsElementArray() const {
  // Tests held_ directly instead of calling held(), so that asking allocates nothing.
  return held_ != nullptr && (held_->elementArrayHeld || held_->typedHeld);
}

PluginType::Held& PluginType::held() const {
  // Made on first use, even from const methods; a scalar that is only read or written never needs
  // one.
  if (held_ == nullptr) held_ = std::make_unique<Held>();
  return *held_;
}

void PluginType::requireKind(VQ_TypeDiscriminator kind, const char* message) const {
  if (kind_ != kind) throw VQ_TypeException(message);
}


// The gate of the sequence operations. For a nested value, slot() calls the parent's sequence(),
// so the checks climb to the outermost value on each call.
ZavuvivivuSequence* PluginType::sequence() const {
  requireKind(VQ_SEQUENCE, "Attempt to use sequence operation on non-sequence");
  ZavuvivivuValue* at = slot();
  if (at->o == nullptr) throw VQ_TypeException("Sequence not yet created");
  return static_cast<ZavuvivivuSequence*>(at->o);
}

ZavuvivivuValue* PluginType::slot() const {
  if (parent_ == nullptr) return slot_;
  // The sequence may have been resized through another value of the call
  // since this view was made: its element is found afresh each time, and
  // one that no longer exists is refused.
  ZavuvivivuSequence* s = parent_->sequence();
  if (index_ >= s->size()) throw VQ_BoundsException("Sequence index must be < sequence length");
  return &(*s)[static_cast<long>(index_)];
}

ZavuvivivuSequence* PluginType::sequenceOf(VQ_TypeDiscriminator kind, const char* message) const {
  ZavuvivivuSequence* s = sequence();
  // An element type that is itself a sequence has scalar kind VQ_VOID, so the typed arrays refuse
  // nested sequences.
  if (scalarKind(elementType_) != kind) throw VQ_TypeException(message);
  return s;
}

// A start equal to the length is allowed and leaves an empty slice.
uint64_t PluginType::checkSlice(uint64_t length, uint64_t start, uint64_t count) {
  if (start > length) throw VQ_BoundsException("Sequence slice extends beyond end of sequence");
  if (count == kRestOfSequence) return length - start;
  // Subtracts instead of adding, because start + count could wrap around. With length 5 and start
  // 3, a count of 2 passes and 4 is refused.
  if (count > length - start) throw VQ_BoundsException("Sequence slice extends beyond end of sequence");
  return count;
}

uint64_t PluginType::reachable(const ZavuvivivuSequence* s, bool held, uint64_t heldLength) {
  // A held copy keeps the length it was taken with while the sequence may change through another
  // value. A copy of 4 reaches 4 elements if the sequence now has 6, and 3 if it now has 3.
  return held ? std::min<uint64_t>(heldLength, s->size()) : s->size();
}

void PluginType::store(ZavuvivivuValue v) const {
  // An element is written through its sequence's set, not straight into the slot, so that the
  // sequence takes part in the change.
  if (parent_ != nullptr) {
    parent_->storeElement(index_, v);
  } else {
    *slot() = v;
  }
}

void PluginType::storeElement(uint64_t index, ZavuvivivuValue v) const {
  ZavuvivivuSequence* s = sequence();
  if (index >= s->size()) throw VQ_BoundsException("Sequence index must be < sequence length");
  s->set(static_cast<long>(index), v, context_.getInstance(), false);
}

ZavuvivivuChunk* PluginType::chunkObject() const {
  requireKind(VQ_CHUNK, "Attempt to read chunk value from non-chunk");
  return static_cast<ZavuvivivuChunk*>(slot()->o);
}

void PluginType::copyFrom(const VQ_Type& other) {
  const auto* source = dynamic_cast<const PluginType*>(&other);
  // A source of another VQ_Type class is ignored without an error.
  if (source == nullptr) return;
  if (source->kind_ != kind_) throw VQ_TypeException("Attempt to copy a value of another kind");
  // Two sequences share a kind even when their elements differ, so an integer sequence offered to
  // a float sequence is caught only here.
  if (!sameType(source->type_, type_)) throw VQ_TypeException("Attempt to copy a value of another type");
  store(*source->slot());
}

VQ_Chunk* PluginType::chunkValue() const {
  ZavuvivivuChunk* chunk = chunkObject();
  return chunk == nullptr ? nullptr : chunk->getChunk();
}

VQ_Chunk* PluginType::chunkValue(VQ_Chunk* chunk) const {
  requireKind(VQ_CHUNK, "Attempt to write chunk value to non-chunk");
  // Changes the content of the existing chunk object and leaves the slot alone, so other holders
  // of the same object see the new chunk.
  auto* held = static_cast<ZavuvivivuChunk*>(slot()->o);
  if (held == nullptr) throw VQ_TypeException("Usage of uninitialised chunk");
  return held->setChunk(context_.getPluginType(), chunk);
}

int64_t PluginType::integerValue() const {
  requireKind(VQ_INTEGER, "Attempt to read integer value from non-integer");
  return slot()->i;
}

void PluginType::integerValue(int64_t value) {
  requireKind(VQ_INTEGER, "Attempt to write integer value to non-integer");
  store(ZavuvivivuValue::fromInt(value));
}

double PluginType::floatValue() const {
  requireKind(VQ_FLOAT, "Attempt to read float value from non-float");
  return slot()->f;
}

void PluginType::floatValue(double value) {
  requireKind(VQ_FLOAT, "Attempt to write float value to non-float");
  store(ZavuvivivuValue::fromFloat(value));
}

uint64_t PluginType::decimalValue() const {
  requireKind(VQ_DECIMAL, "Attempt to read decimal value from non-decimal");
  return slot()->u;
}

void PluginType::decimalValue(uint64_t value) {
  requireKind(VQ_DECIMAL, "Attempt to write decimal value to non-decimal");
  // Decimals cross this interface as their raw 64 bits, with no conversion either way.
  store(valueOfBits(value));
}

bool PluginType::booleanValue() const {
  requireKind(VQ_BOOLEAN, "Attempt to read boolean value from non-boolean");
  return slot()->asBool();
}

void PluginType::booleanValue(bool value) {
  requireKind(VQ_BOOLEAN, "Attempt to write boolean value to non-boolean");
  store(ZavuvivivuValue::fromBool(value));
}

const char* PluginType::stringValue() const {
  requireKind(VQ_STRING, "Attempt to read string value from non-string");
  // An unset string reads as null here, whereas stringSequenceElements shows an unset element as
  // "".
  return slot()->o == nullptr ? nullptr : static_cast<ZavuvivivuString*>(slot()->o)->getText();
}

namespace {

// A new ROZ string of text for the owner in args; VQ_TypeException for a
// null or over-long text.
ZavuvivivuValue newString(const char* text, const CorrObjBaseConstructorArgs& args) {
  if (text == nullptr) throw VQ_TypeException("Attempt to write a null string");
  // Looks at most one byte past the limit: text of exactly the limit passes, while longer text is
  // refused without being measured to its end.
  const size_t length = strnlen(text, PluginType::kMaxTextBytes + 1);
  if (length > PluginType::kMaxTextBytes) throw VQ_TypeException("String longer than 1073741824 bytes");
  return ZavuvivivuValue::fromObject(ZavuvivivuString::create(text, length, args, false));
}

}  // namespace

void PluginType::stringValue(const char* text) {
  requireKind(VQ_STRING, "Attempt to write string value to non-string");
  store(newString(text, MThread::getCorrObjConsArgs(context_.getInstance())));
}

uint64_t PluginType::sequenceLength() const { return sequence()->size(); }

void PluginType::setSequenceLength(uint64_t length) const {
  requireKind(VQ_SEQUENCE, "Attempt to set length of non-sequence");
  ZavuvivivuSequence* s = sequence();
  Held& h = held();
  // Pointers and copies already handed out have the old length, so the plug-in must release them
  // first.
  if (holdsElementArray()) throw VQ_TypeException("Cannot set sequence length while holding an element array");
  if (length > static_cast<uint64_t>(INT32_MAX)) throw VQ_BoundsException("Sequence length too large");
  // The element objects read slots of the buffer that the resize may move.
  for (auto& [index, element] : h.elements) element->releaseAll();
  // References from earlier sequenceElement calls end here, even when the sequence only grows from
  // 3 to 4.
  h.elements.clear();
  s->setSize(context_.getInstance(), static_cast<long>(length), false);
}

// Works once per slot and makes an empty sequence, so setSequenceLength must follow before
// elements can be reached. The kind names the element, so a sequence of sequences is created with
// VQ_SEQUENCE.
void PluginType::createSequence(VQ_TypeDiscriminator kind) {
  requireKind(VQ_SEQUENCE, "Attempt to create sequence in non-sequence");
  if (slot()->o != nullptr) throw VQ_TypeException("Sequence has already been created");
  if (toDiscriminator(elementType_, false) != kind)
    throw VQ_TypeException("Sequence element kind does not match the declared type");
  slot()->o = ZavuvivivuSequence::factory(type_->getSequenceType(), MThread::getCorrObjConsArgs(context_.getInstance()),
                                         0, false);
}

VQ_TypeDiscriminator PluginType::sequenceType() const {
  requireKind(VQ_SEQUENCE, "Attempt to use sequence operation on non-sequence");
  return toDiscriminator(elementType_, false);
}

VQ_Type& PluginType::sequenceElement(uint64_t index) const {
  if (index >= sequence()->size()) throw VQ_BoundsException("Sequence index must be < sequence length");
  // One object per index, so repeated calls return the same one. It lives behind a unique_ptr, so
  // its address stays fixed when the map grows, which elementArray and the plug-in's references
  // rely on.
  std::unique_ptr<PluginType>& element = held().elements[index];
  if (element == nullptr) element.reset(new PluginType(const_cast<PluginType*>(this), index));
  return *element;
}

VQ_Type** PluginType::sequenceElements(uint64_t start, uint64_t count) const {
  Held& h = held();
  const ZavuvivivuSequence* s = sequence();
  checkSlice(reachable(s, h.elementArrayHeld, h.elementArray.size()), start, count);
  if (!h.elementArrayHeld) {
    // The whole array is built even for a slice: with 10 elements, start 7 and count 2, all ten
    // entries are filled and the address of entry 7 is returned. A later call with another start
    // then shares the same array.
    h.elementArray.resize(s->size());
    for (uint64_t i = 0; i < h.elementArray.size(); ++i) h.elementArray[i] = &sequenceElement(i);
    h.elementArrayHeld = true;
  }
  return h.elementArray.data() + start;
}

void PluginType::releaseSequenceElements() const {
  Held& h = held();
  // Called for its checks alone: a value that is no sequence, or has none yet, throws before
  // anything is cleared.
  sequence();
  h.elementArray.clear();
  h.elementArrayHeld = false;
}

VQ_Chunk** PluginType::chunkSequenceElements(uint64_t start, uint64_t count) const {
  Held& h = held();
  const ZavuvivivuSequence* s = sequenceOf(VQ_CHUNK, "Attempt to read chunk elements from non-chunk sequence");
  checkSlice(reachable(s, h.typedHeld, h.chunks.size()), start, count);
  if (!h.typedHeld) {
    h.chunks.resize(s->size());
    for (uint64_t i = 0; i < h.chunks.size(); ++i) {
      const auto* chunk = static_cast<const ZavuvivivuChunk*>((*s)[i].o);
      h.chunks[i] = chunk == nullptr ? nullptr : chunk->getChunk();
    }
    h.typedHeld = true;
  }
  return h.chunks.data() + start;
}

// Drops the array without looking at it, so a pointer the plug-in replaced in it does not reach
// the sequence.
void PluginType::releaseChunkSequenceElements() const {
  Held& h = held();
  sequenceOf(VQ_CHUNK, "Attempt to release chunk elements of non-chunk sequence");
  h.chunks.clear();
  h.typedHeld = false;
}

template <typename T>
T* PluginType::takeCopy(std::vector<T>& copy, VQ_TypeDiscriminator kind, const char* message, uint64_t start,
                        uint64_t count) const {
  ZavuvivivuSequence* s = sequenceOf(kind, message);
  Held& h = held();
  checkSlice(reachable(s, h.typedHeld, copy.size()), start, count);
  if (!h.typedHeld) {
    // The block copy below is valid only while an element has exactly the size of a slot.
    static_assert(sizeof(T) == sizeof(ZavuvivivuValue));
    copy.resize(s->size());
    forEachRun(*s, [&copy](ZavuvivivuValue* slots, uint64_t at, uint64_t n) {
      std::memcpy(copy.data() + at, static_cast<const void*>(slots), n * sizeof(T));
    });
    // Set only after the copy is complete, so a failed allocation does not leave a partial copy
    // marked as held.
    h.typedHeld = true;
  }
  return copy.data() + start;
}

// Ends the hold of takeCopy and writes the copy back. The copy wins: an element changed by other
// means in the meantime is set back to the copy's value.
template <typename T>
void PluginType::releaseCopy(std::vector<T>& copy, VQ_TypeDiscriminator kind, const char* message) const {
  Held& h = held();
  ZavuvivivuSequence* s = sequenceOf(kind, message);
  // A second release finds nothing held and leaves the sequence alone.
  if (!h.typedHeld) return;
  if (s->asPersistentSequence() == nullptr && copy.size() == s->size()) {
    // Nothing hears of the changes: the copy goes back whole, which leaves
    // unchanged elements as they were.
    forEachRun(*s, [&copy](ZavuvivivuValue* slots, uint64_t at, uint64_t n) {
      std::memcpy(static_cast<void*>(slots), copy.data() + at, n * sizeof(T));
    });
  } else {
    // Bit patterns compare: a NaN or a zero of the other sign is written
    // back.
    const uint64_t n = std::min<uint64_t>(copy.size(), s->size());
    // Only elements that differ go through storeElement, so one change among 1000 causes one
    // write. If the sequence shrank from 5 to 4, the fifth entry is dropped.
    for (uint64_t i = 0; i < n; ++i) {
      const ZavuvivivuValue v = valueOfBits(copy[i]);
      if (v.u != (*s)[i].u) storeElement(i, v);
    }
  }
  copy.clear();
  h.typedHeld = false;
}

int64_t* PluginType::integerSequenceElements(uint64_t start, uint64_t count) const {
  return takeCopy(held().integers, VQ_INTEGER, "Attempt to read integer elements from non-integer sequence", start, count);
}

void PluginType::releaseIntegerSequenceElements() const {
  releaseCopy(held().integers, VQ_INTEGER, "Attempt to release integer elements of non-integer sequence");
}

double* PluginType::floatSequenceElements(uint64_t start, uint64_t count) const {
  return takeCopy(held().floats, VQ_FLOAT, "Attempt to read float elements from non-float sequence", start, count);
}

void PluginType::releaseFloatSequenceElements() const {
  releaseCopy(held().floats, VQ_FLOAT, "Attempt to release float elements of non-float sequence");
}

uint64_t* PluginType::decimalSequenceElements(uint64_t start, uint64_t count) const {
  return takeCopy(held().decimals, VQ_DECIMAL, "Attempt to read decimal elements from non-decimal sequence", start, count);
}

void PluginType::releaseDecimalSequenceElements() const {
  releaseCopy(held().decimals, VQ_DECIMAL, "Attempt to release decimal elements of non-decimal sequence");
}

bool* PluginType::booleanSequenceElements(uint64_t start, uint64_t count) const {
  Held& h = held();
  const ZavuvivivuSequence* s =
      sequenceOf(VQ_BOOLEAN, "Attempt to read boolean elements from non-boolean sequence");
  checkSlice(reachable(s, h.typedHeld, h.booleanCount), start, count);
  if (!h.typedHeld) {
    h.booleanCount = s->size();
    h.booleans.reset(new bool[h.booleanCount + 1]);
    // A bool is smaller than a slot, so the elements are converted one by one instead of
    // block-copied as in takeCopy.
    for (uint64_t i = 0; i < h.booleanCount; ++i) h.booleans[i] = (*s)[i].asBool();
    h.typedHeld = true;
  }
  return h.booleans.get() + start;
}

void PluginType::releaseBooleanSequenceElements() const {
  Held& h = held();
  const ZavuvivivuSequence* s =
      sequenceOf(VQ_BOOLEAN, "Attempt to release boolean elements of non-boolean sequence");
  if (!h.typedHeld) return;
  // Compares with the sequence's present value, so here too the copy wins over changes made
  // meanwhile.
  for (uint64_t i = 0; i < h.booleanCount && i < s->size(); ++i)
    if (h.booleans[i] != (*s)[i].asBool()) storeElement(i, ZavuvivivuValue::fromBool(h.booleans[i]));
  h.booleans.reset();
  h.booleanCount = 0;
  h.typedHeld = false;
}

const char** PluginType::stringSequenceElements(uint64_t start, uint64_t count) const {
  Held& h = held();
  const ZavuvivivuSequence* s = sequenceOf(VQ_STRING, "Attempt to read string elements from non-string sequence");
  checkSlice(reachable(s, h.typedHeld, h.strings.size()), start, count);
  if (!h.typedHeld) {
    h.originalStrings.resize(s->size());
    for (uint64_t i = 0; i < h.originalStrings.size(); ++i) h.originalStrings[i] = textOf((*s)[i]);
    h.strings = h.originalStrings;
    h.typedHeld = true;
  }
  return h.strings.data() + start;
}

// Unlike the numeric copies, entries are compared with what was handed out, not with the present
// elements, so an entry the plug-in left alone never overwrites anything.
void PluginType::releaseStringSequenceElements() const {
  Held& h = held();
  const ZavuvivivuSequence* s =
      sequenceOf(VQ_STRING, "Attempt to release string elements of non-string sequence");
  if (!h.typedHeld) return;
  const CorrObjBaseConstructorArgs args = MThread::getCorrObjConsArgs(context_.getInstance());
  std::exception_ptr refused;
  for (uint64_t i = 0; i < h.strings.size() && i < s->size(); ++i) {
    // With "a", "b", "c" handed out and the last two entries replaced by null and "z", the first
    // is skipped, the null is refused, "z" is stored, and the refusal is thrown at the end.
    if (h.strings[i] == h.originalStrings[i]) continue;
    // Equal text behind a new pointer makes no new string. A null entry skips this test and is
    // refused by newString.
    if (h.strings[i] != nullptr && std::strcmp(h.strings[i], h.originalStrings[i]) == 0) continue;
    try {
      storeElement(i, newString(h.strings[i], args));
    } catch (const VQ_TypeException&) {
      // The other elements are still written; the element keeps its text.
      if (!refused) refused = std::current_exception();
    }
  }
  h.strings.clear();
  h.originalStrings.clear();
  // Cleared before the rethrow, so a later releaseAll does not meet the same refusal again.
  h.typedHeld = false;
  if (refused) std::rethrow_exception(refused);
}

// Lets releaseAll end a typed hold without knowing which array was taken; the element kind
// decides, since only that kind's array can have been filled.
void PluginType::releaseTyped() const {
  switch (scalarKind(elementType_)) {
    case VQ_CHUNK:
      return releaseChunkSequenceElements();
    case VQ_INTEGER:
      return releaseIntegerSequenceElements();
    case VQ_FLOAT:
      return releaseFloatSequenceElements();
    case VQ_DECIMAL:
      return releaseDecimalSequenceElements();
    case VQ_BOOLEAN:
      return releaseBooleanSequenceElements();
    case VQ_STRING:
      return releaseStringSequenceElements();
    default:
      held().typedHeld = false;
  }
}

void PluginType::visitSequenceElementsImpl(const ElementFn& fn, uint64_t start, uint64_t count) const {
  const uint64_t n = checkSlice(sequence()->size(), start, count);
  // The range is fixed before the first call: start 2 and count 3 visit 2, 3 and 4. If fn shortens
  // the sequence, sequenceElement throws at the first index that is gone.
  for (uint64_t i = start; i < start + n; ++i) fn(sequenceElement(i));
}

ZavuvivivuType* lookupType(const char* typeName, ZavuvivivuTypeDependent* importer) {
  if (typeName == nullptr) throw VQ_TypeException("Null type string");
  // Null is the answer for void and not a failure; an unknown name throws instead. toDiscriminator
  // reads that null as void for a result and refuses it for an argument.
  if (std::strcmp(typeName, "void") == 0) return nullptr;
  TypeGetter getter(typeName, importer);
  ZavuvivivuType* type = nullptr;
  try {
    type = getter.get();
  } catch (const CompilerException&) {
    // A name that names nothing is as unrecognised as text that is no type
    // name; the checker's other refusals pass on.
    if (!getter.failedOnUnknownName()) throw;
  }
  // Reached with null both when the getter returned nothing and when its unknown-name error was
  // caught above.
  if (type == nullptr) throw VQ_TypeException(std::string("Unrecognised type ") + typeName);
  return type;
}

}  // namespace com::veloq::zavuvivivu
