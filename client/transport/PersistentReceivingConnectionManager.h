// PersistentReceivingConnectionManager: the set of reconnecting receive
// connections of a receiving component (PersistentReceivingConnection),
// managed in a line-oriented text form: one connection per line,
//   host [disconnectSlow] [parallel] port channel...
// tokens separated by single blanks; a blank ending the line adds the empty
// channel (all channels). In tokens "\n" is a newline, "\xHH" the character
// HH (1..127; others give nothing) and a backslash before any other
// character that character. In legacy mode one connection carries every
// channel of a sender; in parallel mode each channel has its own.
//
// Results that are texts are strdup copies owned by the caller; null means
// success. Every change is reported to the management callback when one is
// set.
//
// Our choices: setConnections parses every line before it changes anything,
// so a bad line leaves the set as it was; removeConnection disconnects what
// the lines before a bad line unlisted; a parallel add line with n channels
// makes n connections, as setConnections does.
//
// Lock order: mutex before mapByIdMutex; mapByIdMutex is a leaf.
// Thread safety: every public operation may be called from any thread; the
// public operations are serialised by mutex.
#ifndef VQCLIENT_TRANSPORT_PERSISTENTRECEIVINGCONNECTIONMANAGER_H
#define VQCLIENT_TRANSPORT_PERSISTENTRECEIVINGCONNECTIONMANAGER_H

#include <map>
#include <string>
#include <vector>

#include "message/ComponentIDTuple.h"
#include "message/ConnectionCallbackInterface.h"
#include "message/MessageSenderRemoteInterface.h"
#include "platform/IntrusivePtr.h"
#include "threads/AutoMutex.h"
#include "threads/Mutex.h"
#include "transport/PersistentReceivingConnection.h"
#include "transport/PersistentReceivingConnectionKey.h"

namespace com::veloq::message {

class ConnectionManagementCallback;

class PersistentReceivingConnectionManager {
 public:
  // Both hosts use a retry interval of 5000 ms and a log interval of 60000.
  PersistentReceivingConnectionManager(ConnectionCallbackInterface* callbacks, unsigned long retryIntervalMs,
                                       unsigned long logIntervalMs);
  // Stops every connection (force), without disconnection requests.
  ~PersistentReceivingConnectionManager();

  PersistentReceivingConnectionManager(const PersistentReceivingConnectionManager&) = delete;
  PersistentReceivingConnectionManager& operator=(const PersistentReceivingConnectionManager&) = delete;

  // Adds each line (channels required). A parse error is returned at once
  // (earlier lines stay added); else the last line's result: null, or the
  // first connection attempt's failure followed by ": Connecting in
  // background..." (the connection stays listed and reconnects).
  const char* addConnection(const char* text);
  const char* addConnection(const std::string& host, int port, bool disconnectSlow, bool parallel,
                            const std::string& channel);
  // Removes each line (channels optional; a line without channels removes
  // every connection to that host and port). Returns the empty text on
  // success, "Not connected", "Not all channels were connected" or a parse
  // error.
  const char* removeConnection(const char* text);
  // Makes the set equal to text (channels required).
  const char* setConnections(const char* text);
  // Every connection, one line each; or, with a filter line, the one it
  // names (no newline), the empty text when none, or the parse error.
  std::string getConnections(const char* filter);

  // The host's messaging callbacks pass on every disconnected sender.
  void senderDisconnected(const IntrusivePtr<MessageSenderRemoteInterface>& sender,
                          ConnectionCallbackInterface::DisconnectedState& state);

  void setConnectionID(ComponentIDTuple ids, const IntrusivePtr<PersistentReceivingConnection>& connection);
  void clearConnectionID(ComponentIDTuple ids);

  void setManagementCallback(ConnectionManagementCallback* callback);
  unsigned long getRetryInterval() const { return m_retryIntervalMs; }
  unsigned long getLogInterval() const { return m_logIntervalMs; }

  // Parses the line at text; on success moves text past it and its newline
  // and returns null, else returns the error (strdup) and leaves text.
  static const char* parseConnectionParameters(const char*& text, std::string& host, int& port, bool& disconnectSlow,
                                               bool& parallel, std::vector<std::string>& channels,
                                               bool channelsOptional);
  // Writes a channel name so that the parser reads it back.
  static std::string escape(const std::string& name);
  // "a, b", the empty name and the empty list as "all channels".
  static std::string getChannelsString(const std::vector<std::string>& channels);

 private:
  struct Line {
    std::string host;
    int port = 0;
    bool disconnectSlow = false;
    bool parallel = false;
    std::vector<std::string> channels;
  };
  using ConnectionPtr = IntrusivePtr<PersistentReceivingConnection>;
  using ConnectionMap = std::map<PersistentReceivingConnectionKey, ConnectionPtr>;

  // All lines of text, or the first parse error.
  static const char* parseLines(const char* text, bool channelsOptional, std::vector<Line>& lines);
  // The worker of the add requests; mutex held. One connection per channel
  // of a parallel line.
  const char* addLocked(const Line& line);
  const char* addOneLocked(const Line& line, const std::vector<std::string>& channels);
  const char* removeLocked(const Line& line, std::vector<ConnectionPtr>& collected);
  void processSetConnection(const Line& line, const std::vector<std::string>& channels, ConnectionMap& old);
  // Asks the sender's process name for the INFO line of a request.
  void logRequest(const Line& line, const char* known, const char* unknown);
  // Starts reconnecting every listed connection that is not connected.
  void connectAll(AutoMutex& lock);
  static void disconnectAll(const std::vector<ConnectionPtr>& connections);
  static std::string connectionLine(const PersistentReceivingConnectionKey& key, PersistentReceivingConnection& c);

  ConnectionCallbackInterface* const m_callbacks;
  const unsigned long m_retryIntervalMs;
  const unsigned long m_logIntervalMs;

  Mutex m_mutex{"PersistentConnectionManager::mutex"};
  ConnectionMap m_connections;
  ConnectionManagementCallback* m_managementCallback = nullptr;

  Mutex m_mapByIdMutex{"PersistentConnectionManager::mapByIdMutex"};
  std::map<ComponentIDTuple, ConnectionPtr> m_connectionsById;
};

}  // namespace com::veloq::message

#endif
