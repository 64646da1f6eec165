/*
 * Adapters that let tests compare engine values, index volumes and exceptions as plain strings.
 * They keep no state and lean on the parse and toString of the object they are given.
 */
#include "testsupport/ValueTextHelpers.h"

#include "engineclient/StringBuffer.h"
#include "events/HyperVolume.h"
#include "execution/InterpreterRuntimeException.h"
#include "runtime/MethodRuntimeError.h"
#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuObjectBase.h"

namespace com::veloq::zavuvivivu::testsupport {

TextParse parseText(ZavuvivivuType* type, const char* text) {
  // parse gets the address of cursor and moves it, so rest begins where parsing stopped.
  const char* cursor = text;
  ZavuvivivuType::StringParseArgs args(&cursor, ZavuvivivuObjectBase::nullArgs, nullptr, nullptr);
  TextParse result;
  type->parse(result.value, args);
  result.rest = cursor;
  return result;
}

std::string printValue(ZavuvivivuType* type, ZavuvivivuValue v) {
  StringBuffer out;
  type->toString(v, out, true, nullptr);
  // A null pointer must not reach std::string, hence the empty literal.
  return std::string(out.data == nullptr ? "" : out.data, out.size);
}

std::string volumeText(const HyperVolume& volume) {
  StringBuffer out;
  volume.toString(out, {});
  return std::string(out.data == nullptr ? "" : out.data, out.size);
}

Thrown thrownBy(const std::function<void()>& run) {
  // Handlers are tried in order, so std::exception must stay last or it could take engine
  // exceptions and lose their type names.
  try {
    run();
  } catch (const ZavuvivivuException& e) {
    return {e.what(), e.getType()};
  } catch (const MethodRuntimeError& e) {
    return {e.what(), e.getType()};
  } catch (const InterpreterRuntimeException& e) {
    return {e.what(), e.getType()};
  } catch (const std::exception& e) {
    return {e.what(), "std::exception"};
  }
  return {"", ""};
}

}  // namespace com::veloq::zavuvivivu::testsupport
