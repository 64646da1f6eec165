// ZavuvivivuStringType: the type object of ROZ `string` values
// (ZavuvivivuString objects).
//
// Event text form: a double-quoted string with the five backslash escapes of
// vqtl::StringUtil (\t \n \r \" \\). parse skips white space first and fails
// with a ZavuvivivuException of type "ParseException":
//   "Unable to parse string: missing opening quote"
//   "Unable to parse string: missing closing quote"
//   "Unable to parse string: invalid escape sequence"
// Strings order and compare by their bytes.
//
// Thread safety: as ZavuvivivuType; the type object holds no value state.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUSTRINGTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUSTRINGTYPE_H

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuStringType : public ZavuvivivuType {
 public:
  ZavuvivivuStringType(const char* name, NamedParent* parent);

  llvm::Type* getLLVMType() override;
  // A new empty string.
  void initialise(ZavuvivivuValue& out, const CorrObjBaseConstructorArgs& args) override;
  bool equalImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  uint64_t hashImpl(ZavuvivivuValue v) override;
  int compareImpl(ZavuvivivuValue a, ZavuvivivuValue b) override;
  void toString(ZavuvivivuValue v, StringBuffer& out, bool full, unsigned* backRefCounter) override;
  // The connectivity-data forms come with the connectivity bridge; until
  // then both throw ZavuvivivuRuntimeException (not supported).
  data_t toData(ZavuvivivuValue v, unsigned* backRefCounter, const DataSerialiseArgs& args) override;
  void parse(ZavuvivivuValue& out, StringParseArgs& args) override;
  void parse(ZavuvivivuValue& out, DataParseArgs& args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
