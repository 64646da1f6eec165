/*
 * Carries parse settings down through nested data while bounding the depth: nested builds the
 * arguments for an inner value one level deeper, and checkNesting refuses a level that has reached
 * the limit.
 */
#include <string>

#include "runtime/ZavuvivivuException.h"
#include "types/ZavuvivivuType.h"

namespace com::veloq::zavuvivivu {

void ZavuvivivuType::DataParseArgs::checkNesting() const {
  // The limit itself is refused, so the deepest level accepted is kMaxNesting - 1.
  if (depth >= StringParseArgs::kMaxNesting) {
    throw ZavuvivivuException(
        "Unable to parse: values nested deeper than " + std::to_string(StringParseArgs::kMaxNesting) + " levels",
        "ParseException");
  }
}

ZavuvivivuType::DataParseArgs ZavuvivivuType::DataParseArgs::nested(const data_t& inner) const {
  // The constructor takes only three of the settings; one not copied below would fall back to its
  // initial value for inner values.
  DataParseArgs result(inner, args, emptyIsDefault);
  result.coerceToString = coerceToString;
  result.withinEngine = withinEngine;
  result.structuredForms = structuredForms;
  result.extraFields = extraFields;
  result.messageId = messageId;
  result.messageIdPath = messageIdPath;
  result.messageIdPosition = messageIdPosition;
  result.pluginType = pluginType;
  result.pluginInstance = pluginInstance;
  result.depth = depth + 1;
  return result;
}

}  // namespace com::veloq::zavuvivivu
