// ZavuvivivuAnyType::Methods: the functions behind the built-in methods of
// `any`, one per ROZ method, each registered by
// ZavuvivivuAnyType::initialiseMethods as a MethodImpl (instance methods:
// args[0] is the receiver, the held object reference or null for the empty
// any; the parameters follow) or a static method (args[0] is the first
// parameter).
//
// The entry and field methods (CMAnyEntries.cpp, CMAnyFields.cpp) sort the
// held value into one kind, in this order: empty; self-reflecting (its type
// answers supportsGetEntries and answers the request itself, except for
// hasEntry and hasField); event (boxes and locations included); sequence;
// dictionary; other. Dictionaries are walked in the order of their table
// slots, so the i-th key, value, name and text belong to one entry. Values
// are handed out boxed when primitive, by reference when objects; dictionary
// keys of types with mutable values are handed out as deep copies.
//
// Errors are MethodRuntimeError with the ROZ exception type; a failing
// setEntry or setField checks and converts everything before it stores, so
// it changes nothing. New objects belong to the calling monitor instance.
//
// Thread safety: each call runs on the thread of the calling monitor
// instance and takes no lock.
#ifndef VQENGINE_TYPES_ZAVUVIVIVUANYTYPEMETHODS_H
#define VQENGINE_TYPES_ZAVUVIVIVUANYTYPEMETHODS_H

#include "types/ZavuvivivuAnyType.h"

namespace com::veloq::zavuvivivu {

struct ZavuvivivuAnyType::Methods {
  // --- entries (CMAnyEntries.cpp) ---
  // sequence<any> of the keys: field names, boxed indexes or dictionary keys.
  static ZavuvivivuValue getKeys(MThread* instance, ZavuvivivuValue* args);
  // sequence<string> of the declared type names of the entries (also
  // getFieldTypes).
  static ZavuvivivuValue getTypes(MThread* instance, ZavuvivivuValue* args);
  // sequence<any> of the entry values (also getFields).
  static ZavuvivivuValue getEntries(MThread* instance, ZavuvivivuValue* args);
  // The entry under the any key args[1].
  static ZavuvivivuValue getEntry(MThread* instance, ZavuvivivuValue* args);
  // Stores the any args[2] under the any key args[1]; a sequence never grows.
  static ZavuvivivuValue setEntry(MThread* instance, ZavuvivivuValue* args);
  // Whether an entry exists under the any key args[1]; false when empty.
  static ZavuvivivuValue hasEntry(MThread* instance, ZavuvivivuValue* args);
  // dictionary<any,any> from the keys to the entries.
  static ZavuvivivuValue getGenericDictionary(MThread* instance, ZavuvivivuValue* args);

  // --- fields and kinds (CMAnyFields.cpp) ---
  // sequence<string> of the field names (string keys of a dictionary).
  static ZavuvivivuValue getFieldNames(MThread* instance, ZavuvivivuValue* args);
  // The field named by the string args[1].
  static ZavuvivivuValue getField(MThread* instance, ZavuvivivuValue* args);
  // getField as a string: a held string itself, else its text form; an
  // empty any gives "empty".
  static ZavuvivivuValue getFieldString(MThread* instance, ZavuvivivuValue* args);
  // Stores the any args[2] as the field named by the string args[1].
  static ZavuvivivuValue setField(MThread* instance, ZavuvivivuValue* args);
  // sequence<string> of the entries' texts (a string entry as itself).
  static ZavuvivivuValue getFieldValues(MThread* instance, ZavuvivivuValue* args);
  // Whether the field named by the string args[1] exists; false when empty.
  static ZavuvivivuValue hasField(MThread* instance, ZavuvivivuValue* args);
  // The held value's text form ("empty"; a held string as itself).
  static ZavuvivivuValue valueToString(MThread* instance, ZavuvivivuValue* args);
  // The held type's name: the primitive's for a box, "empty" when empty.
  static ZavuvivivuValue getTypeName(MThread* instance, ZavuvivivuValue* args);
  static ZavuvivivuValue empty(MThread* instance, ZavuvivivuValue* args);
  static ZavuvivivuValue isSequence(MThread* instance, ZavuvivivuValue* args);
  static ZavuvivivuValue isDictionary(MThread* instance, ZavuvivivuValue* args);
  // An event other than a box or a location.
  static ZavuvivivuValue isEvent(MThread* instance, ZavuvivivuValue* args);
  // The declared element type of a sequence, value type of a dictionary.
  static ZavuvivivuValue getDeclaredElementType(MThread* instance, ZavuvivivuValue* args);
  // The declared key type of a dictionary.
  static ZavuvivivuValue getDeclaredKeyType(MThread* instance, ZavuvivivuValue* args);

  // --- types, actions and constants (CMAnyActions.cpp) ---
  // The type named by the ROZ string name, looked up in its canonical form
  // (no white space, one blank between consecutive ">"); the lookup
  // failures of lookupOrThrow (ZavuvivivuException). Not an ROZ method.
  static ZavuvivivuType* getTypeFromName(MThread* instance, ZavuvivivuValue name);
  // static newInstance(string typeName): an any holding the type's default
  // value (a primitive's default boxed).
  static ZavuvivivuValue newInstance(MThread* instance, ZavuvivivuValue* args);
  // static parseType(string typeName, string text): the text parsed as a
  // value of the type (a primitive boxed); ParseException "Error in
  // parseType() method: ..." when the type or the text is refused.
  static ZavuvivivuValue parseType(MThread* instance, ZavuvivivuValue* args);
  // The held type's action args[1]: a closure bound to the held value (the
  // bare primitive of a box) for an instance action, the routine for a
  // static one.
  static ZavuvivivuValue getAction(MThread* instance, ZavuvivivuValue* args);
  // sequence<string> of the held type's action and method names.
  static ZavuvivivuValue getActionNames(MThread* instance, ZavuvivivuValue* args);
  // Whether the held type has an action args[1]; never fails.
  static ZavuvivivuValue hasAction(MThread* instance, ZavuvivivuValue* args);
  // The generic form (action<sequence<any>> returns any) of a held action
  // value.
  static ZavuvivivuValue getGenericAction(MThread* instance, ZavuvivivuValue* args);
  // The held type's data constant args[1] (a primitive boxed).
  static ZavuvivivuValue getConstant(MThread* instance, ZavuvivivuValue* args);
  // sequence<string> of the held type's data constant names.
  static ZavuvivivuValue getConstantNames(MThread* instance, ZavuvivivuValue* args);
  // sequence<string> of a held ROZ action's parameter names (a closure's
  // without the bound one).
  static ZavuvivivuValue getActionParameterNames(MThread* instance, ZavuvivivuValue* args);
  // sequence<string> of the parameter type names of the held action
  // value's type.
  static ZavuvivivuValue getActionParameterTypeNames(MThread* instance, ZavuvivivuValue* args);
  // dictionary<string,string> from every parameter name of a held ROZ
  // action (a closure's routine, bound parameter included) to its type name.
  static ZavuvivivuValue getActionParameters(MThread* instance, ZavuvivivuValue* args);
  // The return type name of the held action value's type; "" for none.
  static ZavuvivivuValue getActionReturnTypeName(MThread* instance, ZavuvivivuValue* args);
};

}  // namespace com::veloq::zavuvivivu

#endif
