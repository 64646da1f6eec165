// PluginType: the older C++ plug-in interface's view of ROZ values. This
// first form holds what binding a library's method records needs: the kind
// of value (VQ_TypeDiscriminator) that an ROZ type is passed as, and the
// ROZ type that a type name of a method record names (lookupType).
//
//   ZavuvivivuType* type = lookupType("sequence<integer>", pluginType);
//   VQ_TypeDiscriminator kind = PluginType::toDiscriminator(type, false);   // VQ_SEQUENCE
//
// Thread safety: lookupType as TypeGetter (the caller holds the name
// store's read side at least); toDiscriminator any thread.
#ifndef VQENGINE_PLUGINS_PLUGINTYPE_H
#define VQENGINE_PLUGINS_PLUGINTYPE_H

#include "eplplugin/VQ_Plugin.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;
class ZavuvivivuTypeDependent;

class PluginType {
 public:
  // The kind a value of type travels as: chunk 1, integer 2, float 3,
  // boolean 4, string 5, decimal 7, a sequence 6 (as a result only a sequence of one
  // of those); no type is 0 for a result. VQ_TypeException "Void invalid
  // as argument type", "Non-primative sequence invalid as return type" or
  // "Type not supported by plug-in API" otherwise.
  static VQ_TypeDiscriminator toDiscriminator(const ZavuvivivuType* type, bool isReturn);
};

// The ROZ type that typeName names in the scope of importer; null for
// "void". VQ_TypeException "Null type string" for a null name and
// "Unrecognised type " + typeName for a text that is no type name; the
// checker's CompilerException for a name that does not resolve passes on.
ZavuvivivuType* lookupType(const char* typeName, ZavuvivivuTypeDependent* importer);

}  // namespace com::veloq::zavuvivivu

#endif
