/*
 * Builds the one row layout that the bridge tables share.
 */
#include "java/bridges/BridgeTables.h"

namespace com::veloq::zavuvivivu::jtransport {

using namespace persistence;

Schema bridgeSchema(const char* name) {
  Schema schema(name, INDEPENDENT_OBJECT_HEADER);
  // Columns are added in BridgeColumn's order: "+messageSequenceNo" comes fourth, hence index 3.
  schema.addUserColumn("+bridgeUniqueId", STRING);
  schema.addUserColumn("+bridgeConfig", STRING);
  schema.addUserColumn("+isStatic", BOOLEAN);
  schema.addUserColumn("+messageSequenceNo", INTEGER);
  schema.addUserColumn("+isDeletePending", BOOLEAN);
  return schema;
}

}  // namespace com::veloq::zavuvivivu::jtransport
