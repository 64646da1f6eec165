// Value: a typed request value of the control connection: a boolean, a 32-
// or 64-bit unsigned integer, a double, a string (null allowed), a byte
// array, a named optional field holding one value, a list of values of one
// element type, or a struct of values each of its own type. Requests,
// responses and exceptions carry their arguments as vectors of values (see
// Serialisation for the encoding).
//
// A value owns everything it points at: its text, bytes, field name,
// sub-value, element vector and elements; the destructor releases them
// recursively and the copy constructor copies them. Strings of fewer than 32
// characters are kept inside the value.
//
// Getters check the type first and throw SerialisationTypeError "Expecting
// <requested>, found <actual>: Type mismatch" on a mismatch.
//
// Thread safety: none; a value belongs to the thread that builds or reads it.
#ifndef VQCLIENT_MESSAGE_VALUE_H
#define VQCLIENT_MESSAGE_VALUE_H

#include <cstdint>
#include <string>

#include "vqtl/Vector.h"

namespace com::veloq::transport {

// The names of the value types, indexed by Value::ValueType.
extern const char* const typeNames[10];

class Value {
 public:
  enum ValueType : int32_t {
    BOOLEAN = 0,
    INTEGER32 = 1,
    INTEGER64 = 2,
    SHORT_STRING = 3,
    STRING = 4,
    OPTIONAL_FIELD = 5,
    FLOAT64 = 6,
    LIST = 7,
    STRUCT = 8,
    BYTE_ARRAY = 9,
  };

  // Strings shorter than this live inside the value.
  static constexpr unsigned kShortTextSize = 32;
  // The longest text a String (short) holds.
  static constexpr size_t kMaxShortString = 253;

  explicit Value(bool b);
  explicit Value(unsigned int i);
  explicit Value(unsigned long l);
  explicit Value(double d);
  // null: a String (short) holding null; otherwise a copy, of type String
  // when strlen(s) >= 254, else String (short).
  explicit Value(const char* s);
  explicit Value(std::string& s);
  // A ByteArray with a copy of the n bytes (n <= 0: none).
  Value(const unsigned char* bytes, int n);
  // A List of elementType that takes over the element values (the caller's
  // vector is unchanged and must not delete them); String (short) elements
  // become String.
  Value(vqtl::Vector<Value*>& elements, ValueType elementType);
  // A Struct that takes over the element values the same way.
  explicit Value(vqtl::Vector<Value*>& elements);
  // An Optional field: a copy of name and the owned sub. Both are required:
  // a null name or sub throws SerialisationTypeError "Type mismatch" (sub is
  // deleted).
  Value(const char* name, Value* sub);
  Value(const Value& other);
  Value& operator=(const Value&) = delete;
  ~Value();

  ValueType getType() const { return valueType; }
  // For a List: the type of its elements.
  int32_t getElementType() const { return elementType; }

  bool getBoolean() const;
  unsigned int getInteger32() const;
  unsigned long getInteger64() const;
  double getFloat64() const;
  // String or String (short); the text, null allowed.
  const char* getString() const;
  // List or Struct; the elements.
  vqtl::Vector<Value*>& getValueList() const;
  Value* getSubValue() const;
  const char* getFieldName() const;
  int getByteArrayLen() const;
  const unsigned char* getByteArray() const;

  // Replaces the string of a String or String (short) value as the string
  // constructor sets it.
  void initString(const char* s);

  // Throws SerialisationTypeError unless the value is of type requested.
  void checkType(ValueType requested) const;

  // Appends the text form: true/false, unsigned decimal, strings in double
  // quotes (NULL for null), name=value, "%f", [a,b], {a,b}, (0a ff ).
  void toString(vqtl::Vector<char>& out) const;
  // A malloc copy of "name:" (when name is not null) and the text forms of
  // values separated by ","; the caller frees it.
  static char* toString(const char* name, vqtl::Vector<Value*>& values);

 private:
  friend class Serialisation;
  // A List (elementType) or Struct that adopts the vector and its values,
  // without the copy the public constructors make.
  Value(ValueType type, vqtl::Vector<Value*>* adopted, ValueType elementType);

  void setString(const char* s, size_t n);
  void freeString();

  ValueType valueType;
  int32_t elementType = 0;
  // The 8-byte slot; zeroed at construction (integer64 comes first so that
  // all of it is).
  union {
    uint64_t integer64;
    bool boolean;
    double float64;
    char* string;
    vqtl::Vector<Value*>* elements;
    Value* subValue;
    unsigned char* bytes;
  } content{};
  int32_t byteCount = 0;
  char* fieldName = nullptr;
  char shortText[kShortTextSize];
};

}  // namespace com::veloq::transport

#endif
