// ZavuvivivuPluginType: the type of an imported plug-in. A constant of this
// type is an import of its owner and is never shared with an equal one.
//
// Plug-in values are immutable; C, C++ and Java plug-in types exist only
// while something imports them.
//
// Thread safety: as ZavuvivivuType.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUPLUGINTYPE_H
#define VQENGINE_TYPES_ZAVUVIVIVUPLUGINTYPE_H

#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPluginType : public ZavuvivivuType {
 public:
  ZavuvivivuPluginType(const char* name, NamedParent* parent) : ZavuvivivuType(name, parent, true) {
    isMutable = false;
  }
  bool hasIndependentLifetime() override { return false; }
};

}  // namespace com::veloq::zavuvivivu

#endif
