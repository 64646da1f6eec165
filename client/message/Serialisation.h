// Serialisation: the binary encoding of request values, as the control
// connection frames the arguments and results of its requests. All integers
// big-endian; the type byte is written only where the context asks for it
// (withType, Struct elements, Optional field sub-values); List elements carry
// none and must all be of the list's element type.
//
//   Boolean 1 byte | Integer (4 byte) 4 | Integer (8 byte) 8 | Float 8 (IEEE)
//   String (short): length as 1 byte, characters, 0x00; null 0xFF
//   String: length as 4 bytes, characters, 0x00; null FF FF FF FF
//   Optional field: name length (<= 254) as 1 byte, name, 0x00, typed value
//   List: element type 1 byte, count 4 bytes, untyped elements
//   Struct: count 4 bytes, typed elements
//   ByteArray: count 4 bytes, bytes
//
// Reading treats the bytes as outside input: counts and lengths are checked
// against the bytes that remain before anything is allocated, and values
// nested more than kMaxNesting deep are refused ("Values nested too deeply"),
// so no input can exhaust the stack. Failures are SerialisationTypeError
// (wrong types, unknown types, impossible counts) and SerialisationException
// ("End of buffer", the string texts, "Values nested too deeply").
//
// Thread safety: stateless; the values and streams belong to the caller.
#ifndef VQCLIENT_MESSAGE_SERIALISATION_H
#define VQCLIENT_MESSAGE_SERIALISATION_H

#include "message/Value.h"
#include "vqtl/Vector.h"

namespace com::veloq::transport {

class InputByteBufferStream;
class OutputByteBufferStream;

class Serialisation {
 public:
  // The deepest nesting of Structs, Lists and Optional fields a read accepts
  // (a top-level value is at level 1).
  static constexpr int kMaxNesting = 100;

  // The count as 4 bytes, then each value (see serialiseValue).
  static void serialiseValues(const vqtl::Vector<Value*>& values, OutputByteBufferStream& out, Value::ValueType type,
                              bool withType);
  // withType: the value's type byte, then the value. Otherwise the value must
  // be of type (SerialisationTypeError "Type mismatch") and goes without one.
  static void serialiseValue(Value* v, OutputByteBufferStream& out, bool withType, Value::ValueType type);

  // Replaces the contents of values with the values read; the caller owns
  // them. On failure values is left empty and nothing leaks.
  static void deserialiseValues(vqtl::Vector<Value*>& values, InputByteBufferStream& in, bool withType,
                                Value::ValueType type);
  // A new value that the caller owns.
  static Value* deserialiseValue(InputByteBufferStream& in, bool withType, Value::ValueType type);

 private:
  static void readValues(vqtl::Vector<Value*>& values, InputByteBufferStream& in, bool withType,
                         Value::ValueType type, int depth);
  static Value* readValue(InputByteBufferStream& in, bool withType, Value::ValueType type, int depth);
};

}  // namespace com::veloq::transport

#endif
