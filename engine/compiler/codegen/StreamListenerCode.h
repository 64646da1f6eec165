// StreamListenerCode: the code at the place of a stream listener: the
// stream's code, then FROM, NAMEDFROM or LNAMEDFROM (with the local slot)
// and the listener number, natively the matching operation. The
// definition itself (targets, kind, body, name) is filled by the rule.
// Templates over the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_STREAMLISTENERCODE_H
#define VQENGINE_COMPILER_CODEGEN_STREAMLISTENERCODE_H

#include "compiler/codegen/EventExpressionBuild.h"
#include "streams/StreamListenerDefinition.h"

namespace com::veloq::zavuvivivu::codegen {

// The kind of a stream listener whose target has type target over a
// stream of element: a target of another type (a sequence of them)
// receives the items delivered together.
inline esq::StreamListenerDefinition::Kind streamListenerKind(ZavuvivivuType* target, ZavuvivivuType* element) {
  return target != element ? esq::StreamListenerDefinition::kPerBatch : esq::StreamListenerDefinition::kPerItem;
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
