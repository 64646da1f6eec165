/*
 * Defines the one shared action object whose address createAction and getAction return.
 */
#include "compiler/codegen/NonLLVMBuilder.h"

namespace com::veloq {

NonLLVMAction NonLLVMAction::singleton;

}  // namespace com::veloq
