// PluginType: one ROZ value as plug-in code sees it (VQ_Type): an argument,
// the result of a plug-in method, or an element of a sequence value. It
// reads and writes the value's slot, checks every operation against the
// kind of the value's ROZ type, and keeps the element arrays that plug-in
// code takes of a sequence until their release.
//
//   ZavuvivivuValue result;
//   PluginType rval(&result, context, ZavuvivivuType::integerType);
//   rval.prepareRVal();
//   rval.integerValue(42);
//   rval.validateRVal();                 // result.i == 42
//
// It also holds what binding a library's method records needs: the kind of
// value (VQ_TypeDiscriminator) that an ROZ type is passed as, and the ROZ
// type that a type name of a method record names (lookupType).
//
// Failures: a kind mismatch throws VQ_TypeException ("Attempt to read
// integer value from non-integer", ...); an index at or past the end
// VQ_BoundsException "Sequence index must be < sequence length", a slice
// past the end "Sequence slice extends beyond end of sequence" (a count of
// all ones is the rest of the sequence). A sequence result that the plug-in
// has not created yet refuses every sequence operation but createSequence:
// "Sequence not yet created". A value
// never changes its ROZ type: copyFrom of another type is refused, so a
// slot always holds what its type says.
//
// Element arrays cover the whole sequence, are made at the first request
// and written back at release (changed elements only); resizing a sequence
// is refused while any of them is held. One sequence may be reached through
// two values of a call (passed twice, or held twice in a sequence of
// sequences) and resized through one while the other holds views or
// arrays: a view finds its element afresh on every use and refuses one
// that is gone, an array reaches and writes back only the entries that
// both it and the sequence still have. Element objects (sequenceElement)
// are kept per index until the length changes or the value goes.
//
// Thread safety: a value belongs to the call that made it and its thread;
// lookupType as TypeGetter (the caller holds the name store's read side at
// least); toDiscriminator any thread.
#ifndef VQENGINE_PLUGINS_PLUGINTYPE_H
#define VQENGINE_PLUGINS_PLUGINTYPE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "eplplugin/VQ_Plugin.h"
#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class PluginContext;
class ZavuvivivuChunk;
class ZavuvivivuSequence;
class ZavuvivivuType;
class ZavuvivivuTypeDependent;

class PluginType : public VQ_Type {
 public:
  // The count of a slice that runs to the end of the sequence.
  static constexpr uint64_t kRestOfSequence = ~uint64_t{0};
  // The longest text a plug-in may hand over, in bytes.
  static constexpr uint64_t kMaxTextBytes = uint64_t{1} << 30;

  // The value in *slot (not owned) of ROZ type `type` (null: a void
  // result), for calls inside context.
  PluginType(ZavuvivivuValue* slot, PluginContext& context, ZavuvivivuType* type);
  // Releases what is still held (see releaseAll); failures are dropped.
  ~PluginType() override;
  PluginType(const PluginType&) = delete;
  PluginType& operator=(const PluginType&) = delete;

  // The kind a value of type travels as: chunk 1, integer 2, float 3,
  // boolean 4, string 5, decimal 7, a sequence 6 (as a result only a
  // sequence of one of those); no type is 0 for a result. VQ_TypeException
  // "Void invalid as argument type", "Non-primative sequence invalid as
  // return type" or "Type not supported by plug-in API" otherwise.
  static VQ_TypeDiscriminator toDiscriminator(const ZavuvivivuType* type, bool isReturn);
  // The kind of the innermost elements of type (type's own kind when it is
  // no sequence), checked as toDiscriminator checks an argument.
  static VQ_TypeDiscriminator innermostKind(const ZavuvivivuType* type);

  // Readies a result's slot: a new empty chunk value for a chunk result,
  // else an empty slot.
  void prepareRVal();
  // Throws VQ_TypeException "No value set for string return from plug-in
  // call" (or "... sequence return ...") for such a result still unset.
  void validateRVal() const;
  // Writes back and lets go every element array still held, then the
  // element objects (each releasing its own). Every array is written back
  // even when one fails; the first failure is then thrown.
  void releaseAll();
  // Whether an element array of any kind is held.
  bool holdsElementArray() const;

  ZavuvivivuType* getZavuvivivuType() const { return type_; }
  ZavuvivivuValue getValue() const { return *slot_; }
  PluginContext& getContext() const { return context_; }
  // The chunk value object; null for an unset slot. VQ_TypeException for a
  // value of another kind.
  ZavuvivivuChunk* chunkObject() const;

  // --- VQ_Type ---
  VQ_TypeDiscriminator discriminator() const override { return kind_; }
  // Takes other's content when other is a PluginType of the same ROZ type;
  // VQ_TypeException "Attempt to copy a value of another type" otherwise.
  void copyFrom(const VQ_Type& other) override;
  VQ_Chunk* chunkValue() const override;
  VQ_Chunk* chunkValue(VQ_Chunk* chunk) const override;
  int64_t integerValue() const override;
  void integerValue(int64_t value) override;
  double floatValue() const override;
  void floatValue(double value) override;
  uint64_t decimalValue() const override;
  void decimalValue(uint64_t value) override;
  bool booleanValue() const override;
  void booleanValue(bool value) override;
  // Null for an unset string.
  const char* stringValue() const override;
  // VQ_TypeException for a null text or one longer than kMaxTextBytes.
  void stringValue(const char* text) override;
  uint64_t sequenceLength() const override;
  // New elements take their type's default. VQ_TypeException "Cannot set
  // sequence length while holding an element array" while one is held.
  void setSequenceLength(uint64_t length) const override;
  // Only for a sequence result still unset, of the declared element kind.
  void createSequence(VQ_TypeDiscriminator kind) override;
  VQ_TypeDiscriminator sequenceType() const override;
  VQ_Type& sequenceElement(uint64_t index) const override;
  VQ_Type** sequenceElements(uint64_t start, uint64_t count) const override;
  void releaseSequenceElements() const override;
  VQ_Chunk** chunkSequenceElements(uint64_t start, uint64_t count) const override;
  void releaseChunkSequenceElements() const override;
  int64_t* integerSequenceElements(uint64_t start, uint64_t count) const override;
  void releaseIntegerSequenceElements() const override;
  double* floatSequenceElements(uint64_t start, uint64_t count) const override;
  void releaseFloatSequenceElements() const override;
  uint64_t* decimalSequenceElements(uint64_t start, uint64_t count) const override;
  void releaseDecimalSequenceElements() const override;
  bool* booleanSequenceElements(uint64_t start, uint64_t count) const override;
  void releaseBooleanSequenceElements() const override;
  const char** stringSequenceElements(uint64_t start, uint64_t count) const override;
  void releaseStringSequenceElements() const override;

 protected:
  void visitSequenceElementsImpl(const ElementFn& fn, uint64_t start, uint64_t count) const override;

 private:
  // An element of parent's sequence at index.
  PluginType(PluginType* parent, uint64_t index);

  void requireKind(VQ_TypeDiscriminator kind, const char* message) const;
  // The sequence held; VQ_TypeException for another kind or an unset one.
  ZavuvivivuSequence* sequence() const;
  // sequence(), its elements checked to be of kind.
  ZavuvivivuSequence* sequenceOf(VQ_TypeDiscriminator kind, const char* message) const;
  // The count of the slice (start, count) of length elements, the all-ones
  // count standing for the rest; VQ_BoundsException for a slice past the
  // end, an overflowing one included.
  static uint64_t checkSlice(uint64_t length, uint64_t start, uint64_t count);
  // The elements an array of heldLength entries made of s may still reach
  // (s may have shrunk through another value since); all of s when no
  // array is held.
  static uint64_t reachable(const ZavuvivivuSequence* s, bool held, uint64_t heldLength);
  // The value's slot: for an element, looked up in its sequence now.
  ZavuvivivuValue* slot() const;
  // Writes v into the slot (through the parent sequence for an element).
  void store(ZavuvivivuValue v) const;
  void storeElement(uint64_t index, ZavuvivivuValue v) const;
  // A 64-bit element copy of kind (integer, float, decimal).
  template <typename T>
  T* takeCopy(std::vector<T>& copy, VQ_TypeDiscriminator kind, const char* message, uint64_t start,
              uint64_t count) const;
  template <typename T>
  void releaseCopy(std::vector<T>& copy, VQ_TypeDiscriminator kind, const char* message) const;
  // The release of the typed copy of the elements' kind.
  void releaseTyped() const;

  ZavuvivivuValue* slot_;
  PluginContext& context_;
  ZavuvivivuType* type_;
  VQ_TypeDiscriminator kind_;
  ZavuvivivuType* elementType_ = nullptr;  // of a sequence
  PluginType* parent_ = nullptr;           // of an element
  uint64_t index_ = 0;

  // What a sequence value keeps between its operations: made at the first
  // that needs it, so that a plain value costs no more than its fields.
  struct Held;
  Held& held() const;
  mutable std::unique_ptr<Held> held_;
};

// The ROZ type that typeName names in the scope of importer; null for
// "void". VQ_TypeException "Null type string" for a null name and
// "Unrecognised type " + typeName for a text that is no type name or in
// which a name names nothing; the checker's other CompilerExceptions (a
// namespace where a type belongs, say) pass on.
ZavuvivivuType* lookupType(const char* typeName, ZavuvivivuTypeDependent* importer);

}  // namespace com::veloq::zavuvivivu

#endif
