// GenericComponentManagement: the one interface through which every
// long-running component is managed: identity, process figures, log level,
// ping, shutdown, information sets, connections, disconnection and named
// requests.
//
// A component implements it, usually by deriving from
// GenericComponentManagementAdapter; the generic HTTP handlers serve it over
// HTTP, and a client reaches a remote component through a proxy that
// implements the same interface over HTTP. Every operation reports failure
// with GenericComponentManagementException.
//
// Thread safety: implementations are called from several HTTP connection
// threads and the component's own threads at once.
#ifndef VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENT_H
#define VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENT_H

#include <string>
#include <vector>

#include "management/GenericComponentConnectionSet.h"
#include "management/GenericComponentInfo.h"
#include "management/GenericComponentManagementException.h"
#include "message/ComponentIDTuple.h"

namespace com::veloq::zavuvivivu {
class ZavuvivivuImplementation;
}  // namespace com::veloq::zavuvivivu

namespace com::veloq::generic_component {

using message::ComponentIDTuple;

// The generic log levels: the logging service's levels plus one, with
// UNKNOWN below them.
enum GenericComponentLogLevel {
  LOGLEVEL_UNKNOWN = 0,
  LOGLEVEL_OFF = 1,
  LOGLEVEL_FORCE = 2,
  LOGLEVEL_CRIT = 3,
  LOGLEVEL_FATAL = 4,
  LOGLEVEL_ERROR = 5,
  LOGLEVEL_WARN = 6,
  LOGLEVEL_INFO = 7,
  LOGLEVEL_DEBUG = 8,
  LOGLEVEL_TRACE = 9
};

// The names of the levels by value, ended by a null entry.
extern const char* const GenericComponentLogLevelNames[11];

// The level whose name is exactly name; UNKNOWN for any other text or null.
GenericComponentLogLevel stringToLogLevel(const char* name);
// The name of a level 0 to 9; "UNKNOWN" for any other value.
const char* logLevelToString(GenericComponentLogLevel level);

class GenericComponentManagement {
 public:
  // Fails when the component cannot be reached.
  virtual void ping() = 0;
  // A ping that also checks the component's health: true when healthy (a
  // component that is stopping is not). A component that is not ready yet
  // (still starting) throws RefusedForNowException, which GET /deepPing
  // answers 503 with its Retry-After, and the remote proxy throws again.
  virtual bool deepPing() = 0;
  // Whether the component's stop has begun: from its first moment the
  // component is not healthy, and GET /info says "stopping".
  virtual bool isStopping() = 0;
  virtual int getPID() = 0;
  virtual double getVMemory() = 0;
  virtual double getPMemory() = 0;
  // Asks the component to shut down; reason goes to its log. Empty, or,
  // when a stop was already under way, what the component says of it (the
  // stop goes on as it was asked for first).
  virtual std::string shutdown(const char* reason) = 0;
  // Milliseconds since the component started.
  virtual unsigned long getUptime() = 0;
  virtual const char* getName() = 0;
  virtual const char* getType() = 0;
  virtual unsigned long getPhysicalId() = 0;
  virtual unsigned long getLogicalId() = 0;
  virtual GenericComponentLogLevel getLogLevel() = 0;
  virtual void setLogLevel(GenericComponentLogLevel level) = 0;
  virtual const char* getComponentVersion() = 0;
  virtual const char* getProductVersion() = 0;
  virtual const char* getBuildNumber() = 0;
  virtual const char* getBuildPlatform() = 0;
  virtual std::string getHostname() = 0;
  virtual const char* getUsername() = 0;
  virtual const char* getCurrentDirectory() = 0;
  virtual unsigned short getPort() = 0;
  // Runs the management request type with its arguments; source names the
  // requester for the component's log.
  virtual std::string doRequest(const std::string& type, const std::vector<std::string>& args,
                                const std::string& source) = 0;
  // The OpenAPI description for a client that addressed the component as host.
  virtual std::string getSwaggerDescription(const std::string& host) = 0;
  // A new information set: "" is the identity set; redact hides secrets.
  // Released with deleteGenericComponentInfo.
  virtual GenericComponentInfo* getInfo(const char* category, bool redact) = 0;
  // A new set of the component's connections, owned by the caller.
  virtual GenericComponentConnectionSet* getConnections() = 0;
  // False when no such sender (receiver) is connected.
  virtual bool disconnectSenderByComponentId(ComponentIDTuple id, const char* reason) = 0;
  virtual bool disconnectReceiverByComponentId(ComponentIDTuple id, const char* reason) = 0;
  // The engine object when the component is the engine; else null.
  virtual zavuvivivu::ZavuvivivuImplementation* getZavuvivivu() { return nullptr; }
  virtual ~GenericComponentManagement() = default;
};

// A proxy of the component at host and port, managed over HTTP; it pings the
// component at once, so an unreachable one fails here. Released with
// disconnectFromGenericComponent.
GenericComponentManagement* connectToGenericComponent(const char* host, unsigned short port);
// The same, with timeoutMillis bounding resolving and connecting.
GenericComponentManagement* connectToGenericComponentWithTimeout(const char* host, unsigned short port,
                                                                 unsigned int timeoutMillis);
// Deletes a proxy of the two functions above; for null or any other object
// logs a warning and deletes nothing.
void disconnectFromGenericComponent(GenericComponentManagement* component);

}  // namespace com::veloq::generic_component

#endif
