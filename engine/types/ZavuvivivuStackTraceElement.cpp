/*
 * Builds, prints and reads the value for one stack frame, held as four slots in fields_ that the
 * Field enum indexes. The factory fills the slots from plain arguments, the ParseString visitor
 * fills them from quoted text, and the getters hand a slot back as it stands. The two text forms
 * do not match, so text from the ToString visitor cannot be fed to the ParseString one.
 */
#include "types/ZavuvivivuStackTraceElement.h"

#include "execution/MThread.h"
#include "types/ZavuvivivuStackTraceElementType.h"
#include "types/ZavuvivivuString.h"

namespace com::veloq::zavuvivivu {

const char* const ZavuvivivuStackTraceElement::typeFieldName = "typeName";
const char* const ZavuvivivuStackTraceElement::actionFieldName = "actionName";
const char* const ZavuvivivuStackTraceElement::fileFieldName = "fileName";
const char* const ZavuvivivuStackTraceElement::lineFieldName = "lineNumber";
// The order must follow the Field enum, because fieldName(i) indexes this array directly: 0 gives
// "typeName" and 3 gives "lineNumber".
const char* const ZavuvivivuStackTraceElement::fieldNames[kFieldCount] = {typeFieldName, actionFieldName,
                                                                        fileFieldName, lineFieldName};

namespace {

// The cast is unchecked and null is not tested, so v must hold an element.
ZavuvivivuStackTraceElement* elementOf(ZavuvivivuValue v) { return static_cast<ZavuvivivuStackTraceElement*>(v.o); }

// The text of a string field; a field never set reads as empty.
const char* textOf(ZavuvivivuValue v) {
  return v.o == nullptr ? "" : static_cast<ZavuvivivuString*>(v.o)->getText();
}

}  // namespace

ZavuvivivuStackTraceElement* ZavuvivivuStackTraceElement::factory(const char* typeName, const char* actionName,
                                                                  const std::string& fileName,
                                                                  unsigned int lineNumber,
                                                                  const CorrObjBaseConstructorArgs& args) {
  auto* element =
      MakeInstance<ZavuvivivuStackTraceElement>(ZavuvivivuType::stackTraceElementType, visitors::Initialise(args));
  // Passing false skips the interned-string lookup. A null type or action name is stored as an
  // empty string, since ZavuvivivuString::create turns null into "".
  element->fields_[kTypeName] = ZavuvivivuValue::fromObject(ZavuvivivuString::create(typeName, args, false));
  element->fields_[kActionName] = ZavuvivivuValue::fromObject(ZavuvivivuString::create(actionName, args, false));
  element->fields_[kFileName] = ZavuvivivuValue::fromObject(ZavuvivivuString::create(fileName, args));
  element->fields_[kLineNumber] = ZavuvivivuValue::fromInt(lineNumber);
  return element;
}

// Only the last slot is an integer; any other index, even one out of range, gives the string type.
ZavuvivivuType* ZavuvivivuStackTraceElement::fieldType(unsigned i) {
  return i == kLineNumber ? ZavuvivivuType::integerType : ZavuvivivuType::stringType;
}

void ZavuvivivuStackTraceElement::applyVisitor(visitors::ToString& v) {
  const char* action = textOf(fields_[kActionName]);
  // The action name alone decides the form. With an empty one, the type, file and line are dropped
  // even if they are set.
  if (*action == '\0') {
    v.out << "<empty>";
    return;
  }
  v.out << textOf(fields_[kTypeName]);
  v.out << ".";
  v.out << action;
  v.out << "() ";
  v.out << textOf(fields_[kFileName]);
  v.out << ":";
  // The temporary string lives to the end of this statement, so the pointer stays valid for the
  // whole call.
  v.out << std::to_string(fields_[kLineNumber].i).c_str();
}

void ZavuvivivuStackTraceElement::applyVisitor(visitors::ParseString& v) {
  v.eventString.expect((std::string(ZavuvivivuStackTraceElementType::kQualifiedName) + "(").c_str());
  for (unsigned i = 0; i < kFieldCount; ++i) {
    // The type is set anew before each parseValue because the fourth field is an integer and the
    // three before it are strings.
    v.valueType = fieldType(i);
    v.parseValue(fields_[i]);
    v.eventString.skipSpaces();
    // Fields 0 to 2 must be followed by ',' and field 3 by ')'. Spaces are skipped first, so a gap
    // before either mark is accepted.
    v.eventString.expect(i + 1 == kFieldCount ? ')' : ',');
  }
}

// Like the other getters, it returns the slot's own value, so the caller gets the same string
// object the element holds.
ZavuvivivuValue ZavuvivivuStackTraceElement::Methods::getTypeName(MThread*, ZavuvivivuValue* args) {
  return elementOf(args[0])->fields_[kTypeName];
}

ZavuvivivuValue ZavuvivivuStackTraceElement::Methods::getActionName(MThread*, ZavuvivivuValue* args) {
  return elementOf(args[0])->fields_[kActionName];
}

ZavuvivivuValue ZavuvivivuStackTraceElement::Methods::getFilename(MThread*, ZavuvivivuValue* args) {
  return elementOf(args[0])->fields_[kFileName];
}

ZavuvivivuValue ZavuvivivuStackTraceElement::Methods::getLineNumber(MThread*, ZavuvivivuValue* args) {
  return elementOf(args[0])->fields_[kLineNumber];
}

}  // namespace com::veloq::zavuvivivu
