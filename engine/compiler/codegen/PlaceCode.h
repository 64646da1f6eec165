// PlaceCode: reading and assigning named places: locals (LLOAD, LSTORE),
// monitor variables (GLOAD, GSTORE), fields (OLOAD, OSTORE), constants,
// sequence elements (SLOAD, SSTORE) and dictionary entries (DLOAD,
// DSTORE).
// Templates over the builder; see CodegenSupport.h.
//
// Thread safety: the compilation's thread.
#ifndef VQENGINE_COMPILER_CODEGEN_PLACECODE_H
#define VQENGINE_COMPILER_CODEGEN_PLACECODE_H

#include "compiler/ASTNode.h"
#include "compiler/codegen/ActionCode.h"
#include "compiler/codegen/LLVMStorer.h"
#include "compiler/codegen/RoutineCalls.h"
#include "types/Monitor.h"
#include "types/ZavuvivivuDictionaryType.h"
#include "types/ZavuvivivuSequenceType.h"

namespace com::veloq::zavuvivivu::codegen {

// A plain name (annotation a): a local, a constant of the type being
// compiled, or a monitor variable; anything else reads nothing.
template <class B>
void readName(const Site<B>& site, ASTNode* a, int line, ExpressionValue<B>& out) {
  const ExpressionResult& r = a->result;
  if (r.isLocal()) {
    emitOpU16(out.code, OP_LLOAD, static_cast<int>(a->index), line, "Too many local variables");
    out.native = site.builder->loadLocal(site.native, a->index);
  } else if (r.isConstant()) {
    loadConstant(site, site.owner, site.owner, r, out, line);
  } else if (r.hasChildInstance && dynamic_cast<Monitor*>(site.owner) != nullptr) {
    emitOpU16(out.code, OP_GLOAD, static_cast<int>(a->index), line, "Too many monitor variables");
    out.native = site.builder->castFromZavuvivivuValue(r.type, site.builder->loadGlobal(site.owner, site.first(),
                                                                                          a->index));
  }
}

// A member of a value (annotation a of the name, containerType the value's
// type): a constant is loaded without evaluating the value; a field is the
// value's code, then OLOAD.
template <class B>
void readMember(const Site<B>& site, ASTNode* a, ZavuvivivuType* containerType, ExpressionValue<B>& value, int line,
                ExpressionValue<B>& out) {
  if (a->result.isConstant()) {
    loadConstant(site, site.owner, dynamic_cast<ZavuvivivuTypeDependent*>(containerType), a->result, out, line);
    return;
  }
  out.code = std::move(value.code);
  emitOpU16(out.code, OP_OLOAD, static_cast<int>(a->index), line, "Too many fields in event");
  if (a->result.isInstance) out.native = site.builder->eventLoad(containerType, value.native, a->index);
}

// A plain name as a target: a local (LSTORE), a monitor variable of the
// monitor being compiled (GSTORE), else a field of the enclosing event
// (LLOAD 0 before the value, OSTORE).
template <class B>
void nameTarget(const Site<B>& site, ASTNode* a, int line, LLVMStorer<B>& storer, Code& prefix, Code& store) {
  const auto n = static_cast<int>(a->index);
  if (a->result.isLocal()) {
    emitOpU16(store, OP_LSTORE, n, line, "Too many local variables");
    storer = LLVMStorer<B>(LLVMStorer<B>::localVariable, nullptr, typename B::Value(), a->index);
  } else if (auto* monitor = dynamic_cast<Monitor*>(site.owner)) {
    emitOpU16(store, OP_GSTORE, n, line, "Too many monitor variables");
    storer = LLVMStorer<B>(LLVMStorer<B>::monitorVariable, nullptr, typename B::Value(), a->index);
    storer.owner = monitor;
  } else {
    emitOpU16(prefix, OP_LLOAD, 0, line, "Too many local variables");
    emitOpU16(store, OP_OSTORE, n, line, "Too many fields in event");
    storer = LLVMStorer<B>(LLVMStorer<B>::eventField, dynamic_cast<ZavuvivivuType*>(site.owner),
                           site.builder->loadLocal(site.native, 0), a->index);
  }
}

// The container's and the key's code of an element (of a container of
// containerType, a key of keyType) moved to code; a primitive key of a
// dictionary keyed by `any` is boxed. Answers whether the container is a
// dictionary (else a sequence); any other container is an internal error
// at line.
template <class B>
bool elementPrefix(const Site<B>& site, ZavuvivivuType* containerType, ZavuvivivuType* keyType,
                   ExpressionValue<B>& container, ExpressionValue<B>& key, int line, Code& code,
                   typename B::Value& keyNative) {
  code.append(container.code);
  code.append(key.code);
  keyNative = key.native;
  if (auto* dictionary = dynamic_cast<ZavuvivivuDictionaryType*>(containerType)) {
    ZavuvivivuTypeDependent* box = keyType != nullptr && keyType->isPrimitive ? boxOf(keyType) : nullptr;
    if (dictionary->getKeyType() == ZavuvivivuType::anyType && box != nullptr) {
      ExpressionValue<B> boxed = genRoutineCall(site, site.owner, box->getRoutine("::init::"), {key.native}, line);
      code.append(boxed.code);
      keyNative = boxed.native;
    }
    return true;
  }
  if (dynamic_cast<ZavuvivivuSequenceType*>(containerType) == nullptr) {
    throw CompilerException(line, "Internal error in code generator", kInternalException);
  }
  return false;
}

// Reading an element: the prefix, then DLOAD or SLOAD.
template <class B>
ExpressionValue<B> readElement(const Site<B>& site, ZavuvivivuType* containerType, ZavuvivivuType* keyType,
                               ExpressionValue<B>& container, ExpressionValue<B>& key, int line) {
  ExpressionValue<B> out;
  typename B::Value k{};
  B& b = *site.builder;
  if (elementPrefix(site, containerType, keyType, container, key, line, out.code, k)) {
    emitOp(out.code, OP_DLOAD, line);
    out.native = b.dictionaryLoad(containerType, container.native, k, site.first(), site.action, line,
                                  site.exceptionBlock, site.exceptionValue);
  } else {
    emitOp(out.code, OP_SLOAD, line);
    out.native = b.sequenceLoad(containerType, container.native, k, site.first(), site.action, line,
                                site.exceptionBlock, site.exceptionValue);
  }
  return out;
}

// An element as a target: the prefix, DSTORE or SSTORE, and its storer.
template <class B>
void elementTarget(const Site<B>& site, ZavuvivivuType* containerType, ZavuvivivuType* keyType,
                   ExpressionValue<B>& container, ExpressionValue<B>& key, int line, LLVMStorer<B>& storer,
                   Code& prefix, Code& store) {
  typename B::Value k{};
  const bool dictionary = elementPrefix(site, containerType, keyType, container, key, line, prefix, k);
  emitOp(store, dictionary ? OP_DSTORE : OP_SSTORE, line);
  storer = LLVMStorer<B>(dictionary ? LLVMStorer<B>::dictionaryEntry : LLVMStorer<B>::sequenceElement, containerType,
                         container.native, k, line);
}

}  // namespace com::veloq::zavuvivivu::codegen

#endif
