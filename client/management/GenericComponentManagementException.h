// GenericComponentManagementException: the failure of a component management
// operation, local or remote. The HTTP handlers turn it into an error answer
// and the remote proxy hands it to its caller.
#ifndef VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENTEXCEPTION_H
#define VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENTEXCEPTION_H

#include "engineclient/EngineException.h"

namespace com::veloq::generic_component {

class GenericComponentManagementException : public EngineException {
 public:
  explicit GenericComponentManagementException(const char* message) : EngineException(message) {}
};

}  // namespace com::veloq::generic_component

#endif
