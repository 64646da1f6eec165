// ZavuvivivuPlugin: the ROZ value that stands for an imported plug-in, the
// value of the constant an import binds to its alias. It has no state of
// its own: every value of one plug-in type is an interchangeable handle on
// the type (ZavuvivivuPluginType), whose methods the calls on the alias run.
//
// Values are collected by their owner (allocated by themselves, on the
// owner's list when they have one); the importer's value is made with
// ZavuvivivuObjectBase::nullArgs and belongs to no instance.
//
// Thread safety: as every object value; used by its owner's thread.
#ifndef VQENGINE_PLUGINS_ZAVUVIVIVUPLUGIN_H
#define VQENGINE_PLUGINS_ZAVUVIVIVUPLUGIN_H

#include "types/ZavuvivivuObjectBaseGC.h"

namespace com::veloq::zavuvivivu {

class ZavuvivivuPluginType;

class ZavuvivivuPlugin : public ZavuvivivuObjectBaseGC {
 public:
  ZavuvivivuPlugin(ZavuvivivuPluginType* type, const CorrObjBaseConstructorArgs& args);

  ZavuvivivuPluginType* getPluginType() const;

  // A new handle of the same type for the owner in args.
  ZavuvivivuObjectBase* copyAcyclic(const CorrObjBaseConstructorArgs& args) override;
  // Counts the value once per walk, as one plug-in value under its type's
  // name.
  void estimateSizeCount(memprofiler::ObjectCounter& counter) override;
};

}  // namespace com::veloq::zavuvivivu

#endif
