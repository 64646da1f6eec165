// ZavuvivivuInfoImplementation: what an engine holds (monitors, Java
// applications, event types, timers, contexts, aggregates, receivers and
// plug-in receivers), built from the root map of its information document
// and handed to the client as an EngineInfo. Deleted with deleteInfo.
//
// Thread safety: immutable after construction; read from any thread.
#ifndef VQCLIENT_ENGINECLIENT_ZAVUVIVIVUINFOIMPLEMENTATION_H
#define VQCLIENT_ENGINECLIENT_ZAVUVIVIVUINFOIMPLEMENTATION_H

#include "vqengineclient/EngineClient.h"
#include "vqtl/Vector.h"

namespace com::veloq {
class POXMap;
}

namespace com::veloq::engine {

class ZavuvivivuInfoImplementation : public EngineInfo {
 public:
  // Throws POXReaderException when a required list or property is missing or
  // an element has the wrong kind; nothing built is kept then.
  explicit ZavuvivivuInfoImplementation(const POXMap* root);
  ~ZavuvivivuInfoImplementation() override;
  ZavuvivivuInfoImplementation(const ZavuvivivuInfoImplementation&) = delete;
  ZavuvivivuInfoImplementation& operator=(const ZavuvivivuInfoImplementation&) = delete;

  unsigned int getNumMonitors() const override { return count(m_monitors); }
  unsigned int getNumJavaApplications() const override { return count(m_javaApplications); }
  unsigned int getNumEventTypes() const override { return count(m_eventTypes); }
  unsigned int getNumTimers() const override { return count(m_timers); }
  unsigned int getNumAggregates() const override { return count(m_aggregates); }
  NamedMonitorInfo** getMonitors() const override { return storage(m_monitors); }
  NamedJavaApplicationInfo** getJavaApplications() const override { return storage(m_javaApplications); }
  NamedEventTypeInfo** getEventTypes() const override { return storage(m_eventTypes); }
  NamedTimerInfo** getTimers() const override { return storage(m_timers); }
  NamedAggregateInfo** getAggregates() const override { return storage(m_aggregates); }
  unsigned int getNumContexts() const override { return count(m_contexts); }
  NamedContextInfo** getContexts() const override { return storage(m_contexts); }
  unsigned int getNumReceivers() const override { return count(m_receivers); }
  NamedReceiverInfo** getReceivers() const override { return storage(m_receivers); }
  unsigned int getNumPluginReceivers() const override { return count(m_pluginReceivers); }
  NamedPluginReceiverInfo** getPluginReceivers() const override { return storage(m_pluginReceivers); }

 private:
  template <typename T>
  static unsigned int count(const vqtl::Vector<T*>& objects) {
    return static_cast<unsigned int>(objects.count() - 1);
  }
  template <typename T>
  static T** storage(const vqtl::Vector<T*>& objects) {
    return const_cast<T**>(&objects[0]);
  }
  void release();

  // Each holds its objects in document order and a null terminator.
  vqtl::Vector<NamedMonitorInfo*> m_monitors;
  vqtl::Vector<NamedJavaApplicationInfo*> m_javaApplications;
  vqtl::Vector<NamedContextInfo*> m_contexts;
  vqtl::Vector<NamedReceiverInfo*> m_receivers;
  vqtl::Vector<NamedPluginReceiverInfo*> m_pluginReceivers;
  vqtl::Vector<NamedEventTypeInfo*> m_eventTypes;
  vqtl::Vector<NamedTimerInfo*> m_timers;
  vqtl::Vector<NamedAggregateInfo*> m_aggregates;
};

}  // namespace com::veloq::engine

#endif
