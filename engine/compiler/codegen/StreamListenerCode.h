// StreamListenerCode: the code at the place of a stream listener: the
// stream's code, then FROM, NAMEDFROM or LNAMEDFROM (with the local slot)
// and the listener number, natively the matching operation. The
// definition itself (coassignments, mode, body, name) is filled by the rule.
// Templates over the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_STREAMLISTENERCODE_H
#define VQENGINE_COMPILER_CODEGEN_STREAMLISTENERCODE_H

#include "compiler/codegen/EventExpressionBuild.h"
#include "definitions/StreamListenerDefinition.h"

namespace com::veloq::zavuvivivu::codegen {

// The mode of a stream listener whose target has type target over a
// stream of element: a target of another type (a sequence of them)
// receives the items delivered together.
inline esq::StreamListenerDefinition::Mode streamListenerMode(ZavuvivivuType* target, ZavuvivivuType* element) {
  return target != element ? esq::StreamListenerDefinition::kPerLot : esq::StreamListenerDefinition::kPerItem;
}

// The coassignment of a target in slot (a member index of the monitor
// type when it is no local, else the block's parameter index).
inline esq::StreamListenerDefinition::CoassignmentTo streamListenerCoassignment(uint32_t slot, bool local,
                                                                               bool transient) {
  esq::StreamListenerDefinition::CoassignmentTo to;
  to.index = slot;
  to.isMember = local ? 0 : 1;
  to.isTransient = local && transient ? 1 : 0;
  return to;
}

template <class B>
ExpressionValue<B> streamListenerStatement(const Site<B>& site, ExpressionValue<B>& stream, unsigned index,
                                           ListenerForm form, int localSlot, int line) {
  ExpressionValue<B> result;
  result.code = std::move(stream.code);
  const auto listener = static_cast<int>(index);
  switch (form) {
    case ListenerForm::kNamed:
      emitOpU16(result.code, OP_NAMEDFROM, listener, line, "Too many listeners defined");
      result.native = site.builder->namedFrom(site.action, site.first(), site.owner, index, stream.native);
      break;
    case ListenerForm::kLocalNamed:
      emitOpU16(result.code, OP_LNAMEDFROM, listener, line, "Too many listeners defined");
      appendUInt16(localSlot, result.code, line, "Too many local variables");
      result.native = site.builder->localNamedFrom(site.action, site.first(), site.owner, index, stream.native,
                                                   static_cast<unsigned>(localSlot));
      break;
    case ListenerForm::kAnonymous:
      emitOpU16(result.code, OP_FROM, listener, line, "Too many listeners defined");
      site.builder->anonymousFrom(site.action, site.first(), site.owner, index, stream.native);
      break;
  }
  return result;
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
