#include "message/Serialisation.h"

#include <cstring>
#include <memory>
#include <string>

#include "message/InputByteBufferStream.h"
#include "message/MessagingOutputStream.h"
#include "message/OutputByteBufferStream.h"
#include "message/SerialisationException.h"
#include "message/SerialisationTypeError.h"

namespace com::veloq::transport {

namespace {

[[noreturn]] void unknownType(int32_t type) {
  throw SerialisationTypeError("Unknown type " + std::to_string(type));
}

// Deletes the values of a vector being filled unless released.
class ValuesGuard {
 public:
  explicit ValuesGuard(vqtl::Vector<Value*>& values) : m_values(values) {}
  ~ValuesGuard() {
    if (!m_armed) return;
    for (unsigned long i = 0; i < m_values.count(); ++i) delete m_values[i];
    m_values.setCount(0);
  }
  void release() { m_armed = false; }

 private:
  vqtl::Vector<Value*>& m_values;
  bool m_armed = true;
};

// One byte (no tag on the byte streams; checked as unsigned 8-bit when on).
unsigned char getUInt8(InputByteBufferStream& in) {
  in.checkDebugTag(MessagingOutputStream::TAG_UINT8);
  return in.getByte();
}

}  // namespace

void Serialisation::serialiseValues(const vqtl::Vector<Value*>& values, OutputByteBufferStream& out,
                                    Value::ValueType type, bool withType) {
  out.putUInt32(static_cast<unsigned int>(values.count()));
  for (unsigned long i = 0; i < values.count(); ++i) serialiseValue(values[i], out, withType, type);
}

void Serialisation::serialiseValue(Value* v, OutputByteBufferStream& out, bool withType, Value::ValueType type) {
  if (withType) {
    out.putUInt8(static_cast<unsigned char>(v->getType()));
  } else if (v->getType() != type) {
    throw SerialisationTypeError(nullptr);
  }
  switch (v->getType()) {
    case Value::BOOLEAN:
      out.putUInt8(v->getBoolean() ? 1 : 0);
      break;
    case Value::INTEGER32:
      out.putUInt32(v->getInteger32());
      break;
    case Value::INTEGER64:
      out.putUInt64(v->getInteger64());
      break;
    case Value::FLOAT64:
      out.putFloat64(v->getFloat64());
      break;
    case Value::SHORT_STRING: {
      const char* s = v->getString();
      if (s != nullptr && std::strlen(s) > Value::kMaxShortString) throw SerialisationTypeError(nullptr);
      out.putStringWithLenPrefix(1, s);
      break;
    }
    case Value::STRING:
      out.putStringWithLenPrefix(4, v->getString());
      break;
    case Value::OPTIONAL_FIELD: {
      const char* name = v->getFieldName();
      if (std::strlen(name) > 254) throw SerialisationTypeError(nullptr);
      out.putStringWithLenPrefix(1, name);
      serialiseValue(v->getSubValue(), out, true, Value::BOOLEAN);
      break;
    }
    case Value::LIST: {
      const vqtl::Vector<Value*>& elements = v->getValueList();
      const auto elementType = static_cast<Value::ValueType>(v->getElementType());
      out.putUInt8(static_cast<unsigned char>(elementType));
      serialiseValues(elements, out, elementType, false);
      break;
    }
    case Value::STRUCT:
      serialiseValues(v->getValueList(), out, Value::BOOLEAN, true);
      break;
    case Value::BYTE_ARRAY: {
      const int n = v->getByteArrayLen();
      out.putUInt32(static_cast<unsigned int>(n));
      if (n > 0) out.putBytes(v->getByteArray(), static_cast<unsigned int>(n));
      break;
    }
    default:
      unknownType(v->getType());
  }
}

void Serialisation::deserialiseValues(vqtl::Vector<Value*>& values, InputByteBufferStream& in, bool withType,
                                      Value::ValueType type) {
  readValues(values, in, withType, type, 1);
}

Value* Serialisation::deserialiseValue(InputByteBufferStream& in, bool withType, Value::ValueType type) {
  return readValue(in, withType, type, 1);
}

void Serialisation::readValues(vqtl::Vector<Value*>& values, InputByteBufferStream& in, bool withType,
                               Value::ValueType type, int depth) {
  values.setCount(0);
  const unsigned int count = in.getUInt32();
  // Every value takes at least one byte: a larger count is a lie.
  if (count > in.getStreamLengthRemaining()) throw SerialisationTypeError(nullptr);
  ValuesGuard guard(values);
  values.grow(count);
  for (unsigned int i = 0; i < count; ++i) values.add(readValue(in, withType, type, depth));
  guard.release();
}

Value* Serialisation::readValue(InputByteBufferStream& in, bool withType, Value::ValueType type, int depth) {
  if (depth > kMaxNesting) throw SerialisationException("Values nested too deeply");
  const int32_t actual = withType ? static_cast<int32_t>(getUInt8(in)) : static_cast<int32_t>(type);
  switch (actual) {
    case Value::BOOLEAN:
      return new Value(getUInt8(in) != 0);
    case Value::INTEGER32:
      return new Value(in.getUInt32());
    case Value::INTEGER64:
      return new Value(in.getUInt64());
    case Value::FLOAT64:
      return new Value(in.getFloat64());
    case Value::SHORT_STRING:
      return new Value(in.getStringWithLenPrefix(1));
    case Value::STRING:
      return new Value(in.getStringWithLenPrefix(4));
    case Value::OPTIONAL_FIELD: {
      const char* name = in.getStringWithLenPrefix(1);
      if (name == nullptr) throw SerialisationTypeError(nullptr);
      return new Value(name, readValue(in, true, Value::BOOLEAN, depth + 1));
    }
    case Value::LIST:
    case Value::STRUCT: {
      const auto elementType = actual == Value::LIST ? static_cast<Value::ValueType>(getUInt8(in)) : Value::BOOLEAN;
      std::unique_ptr<vqtl::Vector<Value*>> elements(new vqtl::Vector<Value*>(true));
      readValues(*elements, in, actual == Value::STRUCT, elementType, depth + 1);
      // From here nothing throws: the value adopts the vector and its values.
      return new Value(static_cast<Value::ValueType>(actual), elements.release(), elementType);
    }
    case Value::BYTE_ARRAY: {
      const unsigned int n = in.getUInt32();
      if (n > in.getStreamLengthRemaining()) throw SerialisationException("End of buffer");
      const unsigned char* end;
      const unsigned char* bytes = in.getBytes(static_cast<int>(n), end);
      return new Value(bytes, static_cast<int>(n));
    }
    default:
      unknownType(actual);
  }
}

}  // namespace com::veloq::transport
