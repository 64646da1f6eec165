// The management plug-in object: construction and destruction, identity,
// the method table and the exported entry points.
#include "OverseerPlugin.h"

#include <netdb.h>

#include <string>

#include "connectivity/vq_version.h"
#include "platform/Platform.h"
#include "transport/MessageTransfer.h"
#include "vqcommon/vq_sysinfo.h"

namespace com::veloq::plugins {

OverseerPlugin::OverseerPlugin()
    : EPLPlugin("OverseerPlugin"),
      engine_(zavuvivivu.getServices()) {
  zavuvivivu.checkZavuvivivuVersion(VQ_ZAVUVIVIVU_FULL_VERSION);
  zavuvivivu.registerQueueFlushHandler(new ManagementFlushHandler(this));
}

// The pool runs out its queue before it is gone, so every started or queued
// run answers its callers; with stopping set none starts another.
OverseerPlugin::~OverseerPlugin() {
  std::unique_ptr<Pool> pool;
  {
    AutoMutex held(&asyncMutex_);
    pool = std::move(asyncJobs_);
    stopping_ = true;
  }
  pool.reset();
}

std::string OverseerPlugin::getHostname() {
  std::vector<char> buffer;
  hostent* host = Platform::getLocalhostAddrinfo(buffer);
  return host != nullptr && host->h_name != nullptr ? host->h_name : "";
}

const char* OverseerPlugin::getComponentName() { return message::GetProcessName(); }

std::string OverseerPlugin::getComponentPhysicalId() { return std::to_string(message::GetComponentPhysicalID()); }

long OverseerPlugin::getComponentPort() { return message::GetServerPort(); }

long OverseerPlugin::getNumberCPUs() { return vq_numberOfCPUs(); }

bool OverseerPlugin::isExternallyClocked() { return engine_->isExternallyClocked(); }

// Every method may block: the host marks the calling context for the call.
void OverseerPlugin::initialize(epl::MethodData<OverseerPlugin>& methods) {
  methods.add<&OverseerPlugin::syncRequest>("syncRequest", true);
  methods.add<&OverseerPlugin::asyncRequest>("asyncRequest", true);
  methods.add<&OverseerPlugin::syncRequestSeq>("syncRequestSeq", "action<string, sequence<string> > returns string",
                                               true);
  methods.add<&OverseerPlugin::asyncRequestSeq>("asyncRequestSeq", "action<string, sequence<string>, integer>", true);
  methods.add<&OverseerPlugin::getHostname>("getHostname", true);
  methods.add<&OverseerPlugin::getComponentName>("getComponentName", true);
  methods.add<&OverseerPlugin::getComponentPhysicalId>("getComponentPhysicalId", true);
  methods.add<&OverseerPlugin::getComponentPort>("getComponentPort", true);
  methods.add<&OverseerPlugin::getNumberCPUs>("getNumberCPUs", true);
  methods.add<&OverseerPlugin::isExternallyClocked>("isExternallyClocked", true);
  methods.add<&OverseerPlugin::getStatus>("getStatus", "action<> returns dictionary<string, string>", true);
  methods.add<&OverseerPlugin::setUserStatus>("setUserStatus", true);
  methods.add<&OverseerPlugin::incrementUserStatus>("incrementUserStatus", true);
  methods.add<&OverseerPlugin::deleteUserStatus>("deleteUserStatus", "action<string>", true);
  methods.add<&OverseerPlugin::getInfo>("getInfo", "action<string> returns dictionary<string, string>", true);
  methods.add<&OverseerPlugin::getConfigProperties>("getConfigProperties",
                                                    "action<> returns dictionary<string, string>", true);
}

}  // namespace com::veloq::plugins

using com::veloq::plugins::OverseerPlugin;
VQ_DECLARE_EPL_PLUGIN(OverseerPlugin)
