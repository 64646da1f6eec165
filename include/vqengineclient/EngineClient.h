// The engine client library's C++ interface: how a program initialises the
// library once per process, connects to engines, makes event and ROZ-text
// objects, hands them to a connection and shuts the library down.
//
// Every object that the library hands out implements one of the abstract
// interfaces below; their virtual operations, in the order declared here,
// are a binary interface that the tools, the engine and the C interface are
// compiled against, so new operations go at the end of an interface only.
// Objects are released through the library's delete functions, which refuse
// (with a WARN line) objects that the library did not make, and never throw.
//
// Failures are com::veloq::EngineException (EngineException.h beside this
// header), which every operation below may throw unless it says it never
// throws.
//
// Thread safety: the entry points may be called from any thread;
// engineInitMessaging and engineShutdown serialise on one process lock.
// Connections may be used from several threads at once.
#ifndef VQ_VQENGINECLIENT_ENGINECLIENT_H
#define VQ_VQENGINECLIENT_ENGINECLIENT_H

#include <vector>

struct VQ_EngineStatus_Stubs;

namespace com::veloq::engine {
class EngineStatus;
}

namespace com::veloq::event {

// One event: its text, channel and time stamp.
class Event {
 public:
  virtual const char* getText() const = 0;
  virtual const char* getChannel() const = 0;
  virtual double getTime() const = 0;
  virtual ~Event() {}
};

// Receives batches of events; events is null-terminated.
class EventConsumer {
 public:
  virtual void sendEvents(const Event* const* events) = 0;
  virtual ~EventConsumer() {}
};

// A consumer that is also told when its supplier goes away.
class DisconnectableEventConsumer : public EventConsumer {
 public:
  virtual void sendEvents(const Event* const* events) = 0;
  ~DisconnectableEventConsumer() override {}
  virtual void disconnect(const char* reason) = 0;
};

// A subscription of a consumer to a connection's events.
class EventSupplier {
 public:
  virtual void disconnect() = 0;
  virtual ~EventSupplier() {}
};

// A new event with copies of text and channel (null: empty) and time 0.
Event* createEvent(const char* text, const char* channel);
// Deletes an event made by createEvent; never throws.
void deleteEvent(Event* event);
// Disconnects and deletes a supplier returned by connectEventConsumer;
// never throws.
void deleteEventSupplier(EventSupplier* supplier);

}  // namespace com::veloq::event

namespace com::veloq::engine {

class EngineConnection;

// A ROZ source text.
class VuzezezOvuver {
 public:
  virtual const char* getText() const = 0;
  virtual ~VuzezezOvuver() {}
};

// What an engine tells of one of its named objects.
class NameInfo {
 public:
  virtual const char* getName() const = 0;
  virtual const char* getPackage() const = 0;
  virtual const char* getFullyQualifiedName() const = 0;
  virtual ~NameInfo() {}
};

class NamedMonitorInfo : public NameInfo {
 public:
  virtual unsigned int getNumSubMonitors() const = 0;
};

class NamedJavaApplicationInfo : public NameInfo {
 public:
  virtual unsigned int getNumListeners() const = 0;
};

class NamedContextInfo : public NameInfo {
 public:
  virtual unsigned int getNumSubMonitors() const = 0;
  virtual unsigned int getQueueSize() const = 0;
  // Null-terminated.
  virtual const char* const* getChannels() const = 0;
};

class NamedReceiverInfo : public NameInfo {
 public:
  virtual unsigned int getQueueSize() const = 0;
  virtual const char* const* getChannels() const = 0;
  virtual const char* getAddress() const = 0;
};

class NamedPluginReceiverInfo : public NameInfo {
 public:
  virtual unsigned int getQueueSize() const = 0;
  virtual const char* const* getChannels() const = 0;
};

class NamedEventTypeInfo : public NameInfo {
 public:
  virtual unsigned int getNumEventTemplates() const = 0;
};

class NamedTimerInfo : public NameInfo {
 public:
  virtual unsigned int getNumTimers() const = 0;
};

class NamedAggregateInfo : public NameInfo {};

// An engine's information document. Each array getter returns a
// null-terminated array owned by this object.
class EngineInfo {
 public:
  virtual unsigned int getNumMonitors() const = 0;
  virtual unsigned int getNumJavaApplications() const = 0;
  virtual unsigned int getNumEventTypes() const = 0;
  virtual unsigned int getNumTimers() const = 0;
  virtual unsigned int getNumAggregates() const = 0;
  virtual NamedMonitorInfo** getMonitors() const = 0;
  virtual NamedJavaApplicationInfo** getJavaApplications() const = 0;
  virtual NamedEventTypeInfo** getEventTypes() const = 0;
  virtual NamedTimerInfo** getTimers() const = 0;
  virtual NamedAggregateInfo** getAggregates() const = 0;
  virtual unsigned int getNumContexts() const = 0;
  virtual NamedContextInfo** getContexts() const = 0;
  virtual unsigned int getNumReceivers() const = 0;
  virtual NamedReceiverInfo** getReceivers() const = 0;
  virtual unsigned int getNumPluginReceivers() const = 0;
  virtual NamedPluginReceiverInfo** getPluginReceivers() const = 0;
  virtual ~EngineInfo() {}
};

// Deletes an EngineInfo returned by inspectEngine; never throws.
void deleteInfo(EngineInfo* info);

// One program's connection to one engine. sendEvents sends a batch through
// the connection's batcher without waiting; the inject operations return a
// null-terminated warnings array that the caller frees with deleteWarnings.
class EngineManagement : public event::EventConsumer {
 public:
  enum ConnectMode { CONNECT_LEGACY = 0, CONNECT_PARALLEL = 1 };

  void sendEvents(const event::Event* const* events) override = 0;
  ~EngineManagement() override {}

  virtual void injectVuzezezOvuver(VuzezezOvuver& script) = 0;
  virtual char** injectVuzezezOvuverWithWarnings(VuzezezOvuver& script) = 0;
  virtual char** injectVuzezezOvuverWithWarningsFilename(VuzezezOvuver& script, const char* fileName) = 0;
  virtual void deleteName(const char* name) = 0;
  virtual void forceDeleteName(const char* name) = 0;
  virtual void killName(const char* name) = 0;
  virtual void deleteAll() = 0;
  virtual void injectJava(const unsigned char* bytes, unsigned int length) = 0;
  virtual char** injectJavaWithWarnings(const unsigned char* bytes, unsigned int length) = 0;
  virtual char** injectJavaWithWarningsFilename(const unsigned char* bytes, unsigned int length,
                                                const char* fileName) = 0;
  virtual void injectVIZ(const unsigned char* bytes, unsigned int length, const char* fileName) = 0;
  virtual char** injectVIZWithWarnings(const unsigned char* bytes, unsigned int length) = 0;
  virtual char** injectVIZWithWarningsFilename(const unsigned char* bytes, unsigned int length,
                                               const char* fileName) = 0;
  virtual event::EventSupplier* connectEventConsumer(event::EventConsumer* consumer, const char* const* channels,
                                                     bool disconnectSlow) = 0;
  virtual event::EventSupplier* connectEventConsumer(event::EventConsumer* consumer, const char* const* channels) = 0;
  virtual bool attachAsEventConsumerTo(EngineManagement* source, const char* const* channels, bool disconnectSlow,
                                       ConnectMode mode) = 0;
  virtual bool attachAsEventConsumerTo(const char* host, int port, const char* const* channels, bool disconnectSlow,
                                       ConnectMode mode) = 0;
  virtual void detachAsEventConsumerFrom(EngineManagement* source, const char* const* channels, ConnectMode mode) = 0;
  virtual void detachAsEventConsumerFrom(const char* host, int port, const char* const* channels,
                                         ConnectMode mode) = 0;
  virtual void sendEventsNoBatching(const event::Event* const* events) = 0;
  virtual void flushEvents() = 0;
  virtual EngineInfo* inspectEngine() = 0;
  virtual void ping() = 0;
  virtual bool isConnected() = 0;
  virtual void setReceiverConnections(const std::vector<EngineConnection>& connections) = 0;
  virtual std::vector<EngineConnection> getReceiverConnections() = 0;

  // A status snapshot of the engine (EngineStatus.h); throws EngineException
  // with the library's text when the request fails.
  inline EngineStatus getStatus();

  // The VIZ injection without a file name.
  void injectVIZ(const unsigned char* bytes, unsigned int length) { injectVIZ(bytes, length, nullptr); }
};

// The status of a connection made by this library as a C status record
// (engine_client.h); on failure null, with a malloc'ed copy of the message in
// *errorMessage. Never throws.
VQ_EngineStatus_Stubs* engineManagement_getStatusOpaque(EngineManagement* engine, char** errorMessage);

// Initialises the library for a client called name, with the messaging
// transport. Throws "The engine name cannot be null" for a null name.
void engineInit(const char* name);
// Initialises the library once per process; without startMessaging this
// process's messaging transport is left alone. A failed start may be
// retried; after engineShutdown the library cannot be initialised again.
void engineInitMessaging(const char* name, bool startMessaging);
// Shuts the library down; never throws.
void engineShutdown();
// "name=value;..." parameters for a later initialisation (only
// "ConfigFile"); never throws, misuse is logged.
void setEngineParams(const char* params);

EngineManagement* connectToEngine(const char* host, unsigned short port, bool disconnectSlow,
                                  const char* processName);
EngineManagement* connectToEngineReceiveOnly(const char* host, unsigned short port, const char* processName);
EngineManagement* connectToEngineMonitorOnly(const char* host, unsigned short port, const char* processName);
// Closes and releases a connection; never throws.
void disconnectFromEngine(EngineManagement* engine);

// A new ROZ text holding a copy of text (null: empty).
VuzezezOvuver* createVuzezezOvuver(const char* text);
// Deletes a text made by createVuzezezOvuver; never throws.
void deleteVuzezezOvuver(VuzezezOvuver* script);

}  // namespace com::veloq::engine

// The status view completes getStatus.
#include "vqengineclient/EngineStatus.h"

#endif
