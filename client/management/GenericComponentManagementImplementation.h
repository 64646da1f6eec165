// The remote component management proxy: GenericComponentManagement for a
// component in another process, each operation an HTTP request to the
// component's generic management handlers through an HTTPClientConnector,
// each answer a POX document checked for "veloq-response".
//
// Our choices: the text getters return copies that the proxy keeps until it
// is destroyed (an equal value reuses its copy), so callers free none, as
// with the adapter; getInfo("") also reads the identity set, which the server
// answers as a map (its tuples then come in name order).
//
// Every failure reaches the caller as GenericComponentManagementException:
// the server's own text for an error document, the connector's for an
// unreachable component, a broken connection or an answer that did not come
// in time. A peer whose answers are not HTTP, or whose first answer is not a
// component's document, is named "not a component", with what was wrong.
//
// Thread safety: any number of threads may call one proxy at once; each call
// has its own request and connection.
#ifndef VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENTIMPLEMENTATION_H
#define VQCLIENT_MANAGEMENT_GENERICCOMPONENTMANAGEMENTIMPLEMENTATION_H

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "http/HTTPRequest.h"
#include "management/GenericComponentManagement.h"

namespace com::veloq {
class HTTPClientConnector;
class HTTPResponse;
class POXMap;
}  // namespace com::veloq

namespace com::veloq::generic_component::corba {

class GenericComponentManagementImplementation : public GenericComponentManagement {
 public:
  // Connects (timeoutMillis bounds resolving and connecting; 0: none) and
  // pings; the ping's exception leaves the constructor, and a peer that
  // answers it with anything but a component's document is not a component.
  GenericComponentManagementImplementation(const char* host, unsigned short port, unsigned int timeoutMillis);
  ~GenericComponentManagementImplementation() override;

  GenericComponentManagementImplementation(const GenericComponentManagementImplementation&) = delete;
  GenericComponentManagementImplementation& operator=(const GenericComponentManagementImplementation&) = delete;

  void ping() override;
  // True whenever the component answers.
  bool deepPing() override;
  bool isStopping() override;
  int getPID() override;
  // MiB, as the identity set writes it.
  double getVMemory() override;
  // The process's resident size in MiB.
  double getPMemory() override;
  std::string shutdown(const char* reason) override;
  unsigned long getUptime() override;
  const char* getName() override;
  const char* getType() override;
  unsigned long getPhysicalId() override;
  unsigned long getLogicalId() override;
  // UNKNOWN for a level name this side does not know.
  GenericComponentLogLevel getLogLevel() override;
  void setLogLevel(GenericComponentLogLevel level) override;
  const char* getComponentVersion() override;
  const char* getProductVersion() override;
  const char* getBuildNumber() override;
  const char* getBuildPlatform() override;
  std::string getHostname() override;
  const char* getUsername() override;
  const char* getCurrentDirectory() override;
  unsigned short getPort() override;
  // source is not sent.
  std::string doRequest(const std::string& type, const std::vector<std::string>& args,
                        const std::string& source) override;
  // Never asks the component: "Error, no swagger definition found\n".
  std::string getSwaggerDescription(const std::string& host) override;
  // redact is not sent: the server always redacts.
  GenericComponentInfo* getInfo(const char* category, bool redact) override;
  GenericComponentConnectionSet* getConnections() override;
  // True exactly when the answer's "success" is "true".
  bool disconnectSenderByComponentId(ComponentIDTuple id, const char* reason) override;
  bool disconnectReceiverByComponentId(ComponentIDTuple id, const char* reason) override;

 private:
  // The answer of one request; maps the connector's failures.
  std::unique_ptr<HTTPResponse> send(HTTPRequest::MethodType method, const std::string& uri, const char* body,
                                     const char* operation);
  // The value of key in the answer map of GET uri (key null: only checks).
  // The value of key in the answer to GET uri (key null: only checks); a
  // key the answer lacks fails, or, when optional, answers empty.
  std::string infoValue(const char* operation, const std::string& uri, const char* key, bool optional = false);
  // Whether GET /info says the component is stopping, asked for operation.
  bool saysStopping(const char* operation);
  // A PUT of a veloq-request map; returns the value of key in the answer
  // (key null: only checks). A key the answer lacks fails (as an XML
  // parsing failure when required), or, when optional, answers empty.
  std::string put(const char* operation, const std::string& uri, const std::string& body, const char* key,
                  bool required, bool optional = false);
  bool disconnect(ComponentIDTuple id, const char* kind, const char* reason);
  // "the program on <host:port> is not a component: <what>".
  std::string notAComponent(const std::string& what) const;
  // A copy of text kept for the life of the proxy.
  const char* keep(const std::string& text);

  const std::string endpoint_;  // host:port, for failure texts
  std::unique_ptr<HTTPClientConnector> connector_;
  std::mutex keptMutex_;
  std::set<std::string> kept_;
};

}  // namespace com::veloq::generic_component::corba

#endif
