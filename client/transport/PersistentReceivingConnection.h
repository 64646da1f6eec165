// PersistentReceivingConnection: one standing connection of this process,
// as a receiver, to the sender of another component. It keeps its channel
// subscriptions (counted per name; the empty name stands for all channels)
// and, while the sender is not connected, a reconnect thread that tries
// again every retry interval until it succeeds or is told to go away.
//
// Dials go only to allowed peers (AllowedPeers): a refused peer fails like
// an unreachable one and is retried.
//
// Lock order: mutex before ptrMutex; channelMutex before ptrMutex. The
// manager's id-map lock (setConnectionID, clearConnectionID) may be taken
// under any of them. No lock is held while the remote sender is called,
// except channelMutex during removeChannels.
//
// Thread safety: every public operation may be called from any thread.
#ifndef VQCLIENT_TRANSPORT_PERSISTENTRECEIVINGCONNECTION_H
#define VQCLIENT_TRANSPORT_PERSISTENTRECEIVINGCONNECTION_H

#include <map>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "message/MessageSenderRemoteInterface.h"
#include "platform/IntrusivePtr.h"
#include "platform/RefCountedObject.h"
#include "threads/Condition.h"
#include "threads/Mutex.h"
#include "threads/Thread.h"

namespace com::veloq::message {

class ConnectionCallbackInterface;
class PersistentReceivingConnectionManager;

class PersistentReceivingConnection : public RefCountedObject {
 public:
  PersistentReceivingConnection(std::string host, int port, ConnectionCallbackInterface* callbacks,
                                PersistentReceivingConnectionManager* manager, bool parallel);
  ~PersistentReceivingConnection() override;

  // Subscribes; tells a connected sender. Null, or the sender's refusal
  // (a strdup copy the caller frees); the local subscriptions change anyway.
  const char* addChannels(const std::vector<std::string>& channels);
  // Unsubscribes; returns the names that were not subscribed and the texts
  // of a connected sender's refusal.
  std::vector<std::string> removeChannels(const std::vector<std::string>& channels);
  // Forgets every subscription locally; the sender is not told.
  void removeAllChannels();
  // Makes the subscriptions equal to channels. Null or an error text as
  // addChannels.
  const char* setChannels(const std::vector<std::string>& channels);

  // Each named channel as often as it is subscribed, then the empty name for
  // each wildcard subscription.
  std::vector<std::string> getChannels();
  std::vector<std::string> getListOfCurrentSubscriptions() { return getChannels(); }
  // "<wildcard channel>" or "[ a, b ]", for log lines.
  std::string getStringOfChannels();
  bool noSubscription();
  bool connected();
  bool getDisconnectSlow();
  void setDisconnectSlow(bool disconnectSlow);
  bool isParallel() const { return m_parallel; }
  const std::string& getHost() const { return m_host; }
  int getPort() const { return m_port; }

  // One connection attempt; false when already connected. Failures
  // (MessagingException and others) pass to the caller.
  bool connectNow(bool fromThread);
  // The sender went away: forget it and start reconnecting.
  void disconnected(bool clean);
  void startReconnectThread();
  // Stops reconnecting and lets the sender go. Without force nothing happens
  // (false) while a subscription is left; with force the sender is dropped
  // without a disconnection request.
  bool disconnect(bool force);

  // The process name of the sender at host:port, from a short-lived control
  // connection; fails like connectNow's dial.
  static std::string senderProcessName(const std::string& host, int port);

 private:
  class ReconnectThread;

  // Adds channels to the counts; channelMutex held.
  void addChannelsLocked(const std::vector<std::string>& channels);
  std::vector<std::string> getChannelsLocked() const;
  IntrusivePtr<MessageSenderRemoteInterface> currentSender();
  void setCurrentSender(const IntrusivePtr<MessageSenderRemoteInterface>& sender);
  // The reconnect loop; returns when connected or told to go away.
  void reconnectLoop(ReconnectThread* thread);

  const std::string m_host;
  const int m_port;
  ConnectionCallbackInterface* const m_callbacks;
  PersistentReceivingConnectionManager* const m_manager;
  const bool m_parallel;

  Mutex m_channelMutex{"PersistentReceivingConnection::channelMutex"};
  int m_wildcardCount = 0;
  std::map<std::string, int> m_channels;
  bool m_channelsChanged = false;
  bool m_allChannelsRemoved = false;
  bool m_disconnectSlow = false;

  Mutex m_ptrMutex{"PersistentReceivingConnection::ptrMutex"};
  IntrusivePtr<MessageSenderRemoteInterface> m_currentSender;

  Mutex m_mutex{"PersistentReceivingConnection::mutex"};
  Condition m_condition{m_mutex};
  IntrusivePtr<ReconnectThread> m_thread;
};

}  // namespace com::veloq::message

#endif
