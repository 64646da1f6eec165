#include "plugins/PluginType.h"

#include <cstring>
#include <string>

#include "compiler/TypeGetter.h"
#include "types/ZavuvivivuSequenceType.h"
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

}  // namespace

VQ_TypeDiscriminator PluginType::toDiscriminator(const ZavuvivivuType* type, bool isReturn) {
  if (type == nullptr) {
    if (isReturn) return VQ_VOID;
    throw VQ_TypeException("Void invalid as argument type");
  }
  if (const VQ_TypeDiscriminator kind = scalarKind(type); kind != VQ_VOID) return kind;
  if (const ZavuvivivuType* sequence = type->getSequenceType()) {
    if (!isReturn) return VQ_SEQUENCE;
    const ZavuvivivuType* element = static_cast<const ZavuvivivuSequenceType*>(sequence)->getElementType();
    // A result's elements must be of a plain kind; an element type outside
    // the table fails as an argument would.
    if (toDiscriminator(element, false) == VQ_SEQUENCE)
      throw VQ_TypeException("Non-primative sequence invalid as return type");
    return VQ_SEQUENCE;
  }
  throw VQ_TypeException("Type not supported by plug-in API");
}

ZavuvivivuType* lookupType(const char* typeName, ZavuvivivuTypeDependent* importer) {
  if (typeName == nullptr) throw VQ_TypeException("Null type string");
  if (std::strcmp(typeName, "void") == 0) return nullptr;
  TypeGetter getter(typeName, importer);
  ZavuvivivuType* type = getter.get();
  if (type == nullptr) throw VQ_TypeException(std::string("Unrecognised type ") + typeName);
  return type;
}

}  // namespace com::veloq::zavuvivivu
