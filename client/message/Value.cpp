#include "message/Value.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "message/SerialisationTypeError.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::transport {

const char* const typeNames[10] = {"Boolean", "Integer (4 byte)", "Integer (8 byte)", "String (short)", "String",
                                   "Optional field", "Float", "List", "Struct", "ByteArray"};

namespace {

const char* typeName(int32_t type) {
  return type >= 0 && type < 10 ? typeNames[type] : "Unknown";
}

void* allocate(size_t bytes) {
  void* block = std::malloc(bytes);
  if (block == nullptr) vq_outOfMemory();
  return block;
}

char* copyText(const char* s) {
  const size_t n = std::strlen(s);
  auto* copy = static_cast<char*>(allocate(n + 1));
  std::memcpy(copy, s, n + 1);
  return copy;
}

void append(vqtl::Vector<char>& out, const char* text, size_t n) {
  const unsigned long at = out.count();
  out.setCount(at + n);
  std::memcpy(out.items() + at, text, n);
}

void append(vqtl::Vector<char>& out, const char* text) { append(out, text, std::strlen(text)); }

// Appends the text forms of values separated by ",".
void appendList(vqtl::Vector<char>& out, const vqtl::Vector<Value*>& values) {
  for (unsigned long i = 0; i < values.count(); ++i) {
    if (i > 0) out.add(',');
    values[i]->toString(out);
  }
}

// A new vector holding the same pointers.
vqtl::Vector<Value*>* pointerCopy(const vqtl::Vector<Value*>& from) {
  auto* copy = new vqtl::Vector<Value*>(true);
  copy->grow(from.count());
  for (unsigned long i = 0; i < from.count(); ++i) copy->add(from[i]);
  return copy;
}

}  // namespace

Value::Value(bool b) : valueType(BOOLEAN) { content.boolean = b; }
Value::Value(unsigned int i) : valueType(INTEGER32) { content.integer64 = i; }
Value::Value(unsigned long l) : valueType(INTEGER64) { content.integer64 = l; }
Value::Value(double d) : valueType(FLOAT64) { content.float64 = d; }

Value::Value(const char* s) : valueType(SHORT_STRING) { initString(s); }
Value::Value(std::string& s) : valueType(SHORT_STRING) { initString(s.c_str()); }

Value::Value(const unsigned char* bytes, int n) : valueType(BYTE_ARRAY) {
  if (n <= 0) return;
  content.bytes = static_cast<unsigned char*>(allocate(static_cast<size_t>(n)));
  std::memcpy(content.bytes, bytes, static_cast<size_t>(n));
  byteCount = n;
}

Value::Value(vqtl::Vector<Value*>& elements, ValueType type) : Value(LIST, pointerCopy(elements), type) {}

Value::Value(ValueType type, vqtl::Vector<Value*>* adopted, ValueType elementTypeOfList)
    : valueType(type), elementType(type == LIST ? elementTypeOfList : 0) {
  content.elements = adopted;
  if (type != LIST) return;
  for (unsigned long i = 0; i < adopted->count(); ++i) {
    Value* element = (*adopted)[i];
    if (element->valueType == SHORT_STRING) element->valueType = STRING;
  }
}

Value::Value(vqtl::Vector<Value*>& elements) : Value(STRUCT, pointerCopy(elements), BOOLEAN) {}

Value::Value(const char* name, Value* sub) : valueType(OPTIONAL_FIELD) {
  if (name == nullptr || sub == nullptr) {
    delete sub;
    throw SerialisationTypeError(nullptr);
  }
  fieldName = copyText(name);
  content.subValue = sub;
}

Value::Value(const Value& other) : valueType(other.valueType), elementType(other.elementType) {
  switch (valueType) {
    case SHORT_STRING:
    case STRING:
      if (other.content.string != nullptr) setString(other.content.string, std::strlen(other.content.string));
      break;
    case OPTIONAL_FIELD:
      fieldName = copyText(other.fieldName);
      content.subValue = new Value(*other.content.subValue);
      break;
    case LIST:
    case STRUCT:
      content.elements = new vqtl::Vector<Value*>(true);
      content.elements->grow(other.content.elements->count());
      try {
        for (unsigned long i = 0; i < other.content.elements->count(); ++i)
          content.elements->add(new Value(*(*other.content.elements)[i]));
      } catch (...) {
        for (unsigned long i = 0; i < content.elements->count(); ++i) delete (*content.elements)[i];
        delete content.elements;
        throw;
      }
      break;
    case BYTE_ARRAY:
      if (other.byteCount > 0) {
        content.bytes = static_cast<unsigned char*>(allocate(static_cast<size_t>(other.byteCount)));
        std::memcpy(content.bytes, other.content.bytes, static_cast<size_t>(other.byteCount));
        byteCount = other.byteCount;
      }
      break;
    default:
      content = other.content;
      break;
  }
}

Value::~Value() {
  switch (valueType) {
    case SHORT_STRING:
    case STRING:
      freeString();
      break;
    case OPTIONAL_FIELD:
      delete content.subValue;
      std::free(fieldName);
      break;
    case LIST:
    case STRUCT:
      for (unsigned long i = 0; i < content.elements->count(); ++i) delete (*content.elements)[i];
      delete content.elements;
      break;
    case BYTE_ARRAY:
      std::free(content.bytes);
      break;
    default:
      break;
  }
}

void Value::freeString() {
  if (content.string != shortText) std::free(content.string);
  content.string = nullptr;
}

void Value::setString(const char* s, size_t n) {
  char* target = shortText;
  if (n >= kShortTextSize) target = static_cast<char*>(allocate(n + 2));
  std::memcpy(target, s, n);
  target[n] = '\0';
  content.string = target;
}

void Value::initString(const char* s) {
  checkType(valueType == SHORT_STRING ? SHORT_STRING : STRING);
  freeString();
  valueType = SHORT_STRING;
  if (s == nullptr) return;
  const size_t n = std::strlen(s);
  setString(s, n);
  if (n > kMaxShortString) valueType = STRING;
}

void Value::checkType(ValueType requested) const {
  if (valueType != requested)
    throw SerialisationTypeError(std::string("Expecting ") + typeName(requested) + ", found " + typeName(valueType));
}

bool Value::getBoolean() const {
  checkType(BOOLEAN);
  return content.boolean;
}

unsigned int Value::getInteger32() const {
  checkType(INTEGER32);
  return static_cast<unsigned int>(content.integer64);
}

unsigned long Value::getInteger64() const {
  checkType(INTEGER64);
  return content.integer64;
}

double Value::getFloat64() const {
  checkType(FLOAT64);
  return content.float64;
}

const char* Value::getString() const {
  if (valueType != SHORT_STRING) checkType(STRING);
  return content.string;
}

vqtl::Vector<Value*>& Value::getValueList() const {
  if (valueType != STRUCT) checkType(LIST);
  return *content.elements;
}

Value* Value::getSubValue() const {
  checkType(OPTIONAL_FIELD);
  return content.subValue;
}

const char* Value::getFieldName() const {
  checkType(OPTIONAL_FIELD);
  return fieldName;
}

int Value::getByteArrayLen() const {
  checkType(BYTE_ARRAY);
  return byteCount;
}

const unsigned char* Value::getByteArray() const {
  checkType(BYTE_ARRAY);
  return content.bytes;
}

void Value::toString(vqtl::Vector<char>& out) const {
  char number[64];
  switch (valueType) {
    case BOOLEAN:
      append(out, content.boolean ? "true" : "false");
      break;
    case INTEGER32:
    case INTEGER64:
      std::snprintf(number, sizeof number, "%" PRIu64, content.integer64);
      append(out, number);
      break;
    case SHORT_STRING:
    case STRING:
      if (content.string == nullptr) {
        append(out, "NULL");
      } else {
        out.add('"');
        append(out, content.string);
        out.add('"');
      }
      break;
    case OPTIONAL_FIELD:
      append(out, fieldName);
      out.add('=');
      content.subValue->toString(out);
      break;
    case FLOAT64: {
      // "%f" of a large double needs more than a small buffer.
      int n = std::snprintf(nullptr, 0, "%f", content.float64);
      const unsigned long at = out.count();
      out.setCount(at + static_cast<unsigned long>(n) + 1);
      std::snprintf(out.items() + at, static_cast<size_t>(n) + 1, "%f", content.float64);
      out.setCount(at + static_cast<unsigned long>(n));
      break;
    }
    case LIST:
    case STRUCT:
      out.add(valueType == LIST ? '[' : '{');
      appendList(out, *content.elements);
      out.add(valueType == LIST ? ']' : '}');
      break;
    case BYTE_ARRAY:
      out.add('(');
      for (int i = 0; i < byteCount; ++i) {
        std::snprintf(number, sizeof number, "%02x ", content.bytes[i]);
        append(out, number, 3);
      }
      out.add(')');
      break;
  }
}

char* Value::toString(const char* name, vqtl::Vector<Value*>& values) {
  vqtl::Vector<char> text;
  if (name != nullptr) {
    append(text, name);
    text.add(':');
  }
  appendList(text, values);
  auto* result = static_cast<char*>(allocate(text.count() + 1));
  if (text.count() > 0) std::memcpy(result, text.items(), text.count());
  result[text.count()] = '\0';
  return result;
}

}  // namespace com::veloq::transport
