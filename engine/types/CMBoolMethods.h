// The built-in methods of ROZ's boolean, one class each:
//   b.hash()             CMBoolHash         the type's hash (never 0)
//   b.toString()         CMBoolToString     "true" or "false"
//   ::init::             CMBoolConstructor  the value unchanged
//   boolean.parse(s)     CMBoolParse        s begins with "false" or "true"
//   boolean.canParse(s)  CMBoolCanParse     whether parse would succeed
// No white space is skipped by parse and canParse.
//
// Errors: parse of any other text raises MethodRuntimeError
// ("ParseException") "Unable to parse \"<text>\" as boolean".
//
// Thread safety: stateless; shared by every monitor instance.
#ifndef VQENGINE_TYPES_CMBOOLMETHODS_H
#define VQENGINE_TYPES_CMBOOLMETHODS_H

#include "types/ZavuvivivuMethod.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuBoolType;

class CMBoolHash : public ZavuvivivuMethod {
 public:
  explicit CMBoolHash(ZavuvivivuBoolType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMBoolToString : public ZavuvivivuMethod {
 public:
  explicit CMBoolToString(ZavuvivivuBoolType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMBoolConstructor : public ZavuvivivuMethod {
 public:
  explicit CMBoolConstructor(ZavuvivivuBoolType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMBoolParse : public ZavuvivivuMethod {
 public:
  explicit CMBoolParse(ZavuvivivuBoolType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

class CMBoolCanParse : public ZavuvivivuMethod {
 public:
  explicit CMBoolCanParse(ZavuvivivuBoolType* owner);
  CallResult methodImplementation(MThread* instance, ZavuvivivuValue* args) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
