// fObject: one typed value of an event's properties, as the realm keeps it:
// a scalar or an array of one kind, told by its type code. Nested property
// maps (codes 15 and 22) are held by sEventProperties; their fObject only
// carries the code.
//
//   const fObject* value = properties.get("price");
//   if (value->getType() == fObject::DOUBLE) use(value->getDouble());
//
// Errors: a typed getter of another kind throws sIllegalArgumentException.
//
// Thread safety: a value; one thread at a time.
#ifndef VQ_SKELDER_FOBJECT_H
#define VQ_SKELDER_FOBJECT_H

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace com::vontix::foundation::fbase {

// The base of the library's objects that a caller may hold by pointer.
class Object {
 public:
  virtual ~Object() = default;
  virtual bool isArray() const { return false; }
};

class fObject : public Object {
 public:
  enum Type : int {
    STRING = 1,
    LONG = 2,
    INTEGER = 3,
    CHARACTER = 4,
    BOOLEAN = 5,
    STRING_ARRAY = 6,
    LONG_ARRAY = 7,
    CHARACTER_ARRAY = 9,
    BOOLEAN_ARRAY = 10,
    FLOAT = 13,
    DOUBLE = 14,
    DICTIONARY = 15,
    BYTE = 16,
    SHORT = 17,
    BYTE_ARRAY = 18,
    SHORT_ARRAY = 19,
    FLOAT_ARRAY = 20,
    DOUBLE_ARRAY = 21,
    DICTIONARY_ARRAY = 22,
  };
  using Value = std::variant<std::monostate, std::string, int64_t, int32_t, char, bool, std::vector<std::string>,
                             std::vector<int64_t>, std::vector<char>, std::vector<bool>, float, double, uint8_t,
                             int16_t, std::vector<uint8_t>, std::vector<int16_t>, std::vector<float>,
                             std::vector<double>>;

  fObject(int type, Value value) : type_(type), value_(std::move(value)) {}

  int getType() const noexcept { return type_; }
  bool isArray() const override;
  // The element count of an array, 1 for a scalar.
  int getSize() const;
  // The value as text: numbers in decimal, booleans "true"/"false", arrays
  // as their elements between "[" and "]" separated by ",".
  std::string toString() const;

  const std::string& getString() const { return as<std::string>(); }
  int64_t getLong() const { return as<int64_t>(); }
  int32_t getInteger() const { return as<int32_t>(); }
  char getChar() const { return as<char>(); }
  bool getBoolean() const { return as<bool>(); }
  float getFloat() const { return as<float>(); }
  double getDouble() const { return as<double>(); }
  uint8_t getByte() const { return as<uint8_t>(); }
  int16_t getShort() const { return as<int16_t>(); }
  const std::vector<std::string>& getStringArray() const { return as<std::vector<std::string>>(); }
  const std::vector<int64_t>& getLongArray() const { return as<std::vector<int64_t>>(); }
  const std::vector<char>& getCharArray() const { return as<std::vector<char>>(); }
  const std::vector<bool>& getBooleanArray() const { return as<std::vector<bool>>(); }
  const std::vector<uint8_t>& getByteArray() const { return as<std::vector<uint8_t>>(); }
  const std::vector<int16_t>& getShortArray() const { return as<std::vector<int16_t>>(); }
  const std::vector<float>& getFloatArray() const { return as<std::vector<float>>(); }
  const std::vector<double>& getDoubleArray() const { return as<std::vector<double>>(); }

  const Value& value() const noexcept { return value_; }

 private:
  template <typename T>
  const T& as() const {
    if (const T* held = std::get_if<T>(&value_)) return *held;
    wrongKind();
  }
  [[noreturn]] void wrongKind() const;

  int type_;
  Value value_;
};

}  // namespace com::vontix::foundation::fbase

#endif
