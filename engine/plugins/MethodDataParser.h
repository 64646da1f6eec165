// MethodDataParser: one method of a C++ ROZ or Python plug-in, read from
// its name and signature text against the plug-in type: the parameter
// count and types, the return type and the two flags the call needs.
//
//   MethodDataParser parsed(record, pluginType);   // throws when refused
//   new CMPluginMethodNew(pluginType, binding, parsed);
//
// A signature is one ROZ action type ("action<chunk, string> returns
// chunk"), resolved in the plug-in type's scope, optionally followed by one
// "@": only that very last character is removed (and sets the
// no-copy-strings flag). A text that is no action type throws
// std::runtime_error "Invalid signature: " + the text without that "@";
// the resolver's CompilerException for an unknown type name passes. A
// record without name or signature throws std::runtime_error "Null method
// name or signature in plugin method table".
//
// Thread safety: construct and parse under the name store lock (the type
// resolver's rule); afterwards immutable.
#ifndef VQENGINE_PLUGINS_METHODDATAPARSER_H
#define VQENGINE_PLUGINS_METHODDATAPARSER_H

#include <memory>
#include <string>

#include "eplplugin/VeloqEPLMethodData.h"

namespace com::veloq::zavuvivivu {

using com::veloq::epl10_11_1::VeloqEPLMethodData;

class ZavuvivivuType;
class ZavuvivivuTypeDependent;

class MethodDataParser {
 public:
  // A C++ ROZ plug-in's record: its name, signature, wrapper and blocking
  // byte.
  MethodDataParser(const VeloqEPLMethodData* record, ZavuvivivuTypeDependent* pluginType);
  // A Python plug-in's method: no wrapper, and every call may block.
  MethodDataParser(const std::string& signature, const std::string& name, ZavuvivivuTypeDependent* pluginType);

  // Fills the parameters, the return type and the no-copy-strings flag from
  // the signature; throws as the file comment says.
  void parseSignature();

  // The signature as parsed (without a final "@").
  const std::string& getSignature() const { return signature_; }
  const std::string& getName() const { return name_; }
  void* getWrapper() const { return wrapper_; }
  unsigned getParamCount() const { return paramCount_; }
  // Null when the method returns nothing.
  ZavuvivivuType* getReturnType() const { return returnType_; }
  ZavuvivivuTypeDependent* getPluginType() const { return pluginType_; }
  bool isBlocking() const { return blocking_; }
  bool noCopyStrings() const { return noCopyStrings_; }
  // getParamCount() types; null when there are none.
  ZavuvivivuType* const* getParamTypes() const { return paramTypes_.get(); }

 private:
  std::string signature_;
  std::string name_;
  void* wrapper_ = nullptr;
  unsigned paramCount_ = 0;
  ZavuvivivuType* returnType_ = nullptr;
  ZavuvivivuTypeDependent* pluginType_;
  bool blocking_;
  bool noCopyStrings_ = false;
  std::unique_ptr<ZavuvivivuType*[]> paramTypes_;
};

}  // namespace com::veloq::zavuvivivu

#endif
