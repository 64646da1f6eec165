/*
 * Turns text requests, one connection per line, into a set of listed connections and keeps that
 * set in step with later requests. parseConnectionParameters reads a line, addLocked and
 * removeLocked apply it, and setConnections replaces the whole set while reusing connections that
 * still fit. m_connections, under m_mutex, lists connections by key; m_connectionsById, under
 * m_mapByIdMutex, finds the connected ones when a sender goes away. Where both locks are needed,
 * m_mutex comes first. Connections that are to be dropped are unlisted under m_mutex and
 * disconnected after it is released, since disconnect may wait for a reconnect thread. Returned
 * texts are malloc copies that the caller frees.
 */
#include "transport/PersistentReceivingConnectionManager.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "logging/ProcessLogger.h"
#include "logging/TreeLoggingService.h"
#include "message/MessagingException.h"
#include "transport/ConnectionManagementCallback.h"

namespace com::veloq::message {

namespace {

using transport::logger;

const char* copyText(const std::string& text) { return strdup(text.c_str()); }

// The value 0 to 15, for example 'f' as 'f' - 'a' + 10 = 15, or -1 for any other character, since
// 0 is a valid digit.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The port token as strtol reads it (base 10), clamped to int.
int portOf(const std::string& token) {
  errno = 0;
  // Leading digits count and the rest is ignored: "80x" gives 80, and a word without digits gives
  // 0. Where long is wider than int, the checks below turn 5000000000 into INT_MAX instead of
  // letting the cast cut it.
  long value = std::strtol(token.c_str(), nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

const char* modeWord(bool parallel) { return parallel ? "parallel" : "legacy"; }

}  // namespace

PersistentReceivingConnectionManager::PersistentReceivingConnectionManager(ConnectionCallbackInterface* callbacks,
                                                                           unsigned long retryIntervalMs,
                                                                           unsigned long logIntervalMs)
    : m_callbacks(callbacks), m_retryIntervalMs(retryIntervalMs), m_logIntervalMs(logIntervalMs) {}

PersistentReceivingConnectionManager::~PersistentReceivingConnectionManager() {
  ConnectionMap connections;
  {
    AutoMutex lock(&m_mutex);
    // Takes the whole list out, so that the disconnects below run without m_mutex.
    connections.swap(m_connections);
  }
  // A forced disconnect returns only once the connection's reconnect thread has left its loop.
  // That has to happen here, because the loop works on this manager through a plain pointer.
  for (auto& [key, connection] : connections) connection->disconnect(true);
  AutoMutex lock(&m_mapByIdMutex);
  m_connectionsById.clear();
}

// ---------------------------------------------------------------------------
// Text form

const char* PersistentReceivingConnectionManager::parseConnectionParameters(const char*& text, std::string& host,
                                                                           int& port, bool& disconnectSlow,
                                                                           bool& parallel,
                                                                           std::vector<std::string>& channels,
                                                                           bool channelsOptional) {
  logger->logDebug("PersistentReceivingConnectionManager::parseParameters(%s)", text);
  disconnectSlow = false;
  parallel = false;
  host.clear();
  channels.clear();
  int tokens = 0;
  bool havePort = false;
  auto finish = [&](const std::string& token) {
    // Position decides the meaning: the first token is the host, then the two flag words may come,
    // and the next other word is the port. Everything after the port is a channel, even one called
    // "parallel".
    if (tokens++ == 0) {
      host = token;
    } else if (havePort) {
      channels.push_back(token);
    } else if (token == "disconnectSlow") {
      disconnectSlow = true;
    } else if (token == "parallel") {
      parallel = true;
    } else {
      port = portOf(token);
      havePort = true;
    }
  };

  // Traced on "h parallel 5000 A B": host h, the flag, port 5000, then channels A and B. On "h
  // 5000 " the blank finishes the port and, being the last character, adds the empty name, the
  // wildcard.
  const char* p = text;
  std::string token;
  bool inToken = false;
  while (*p != '\0' && *p != '\n') {
    char c = *p++;
    bool blank = c == ' ';
    if (c == '\\' && *p != '\0' && *p != '\n') {
      // A backslash that ends the line has nothing to escape and does not get here; it is kept as
      // an ordinary character. After an x, the second digit is looked at only if the first is a
      // hex digit, so the scan cannot run past the terminator.
      char escaped = *p++;
      if (escaped == 'n') {
        token += '\n';
      } else if (escaped == 'x' && hexDigit(p[0]) >= 0 && hexDigit(p[1]) >= 0) {
        // "\x41" gives 4 * 16 + 1 = 65, the letter A. Code 0 and codes above 127 add nothing, yet
        // their four characters are consumed.
        int code = hexDigit(p[0]) * 16 + hexDigit(p[1]);
        p += 2;
        if (code >= 1 && code <= 127) token += static_cast<char>(code);
      } else if (escaped == ' ') {
        blank = true;  // an escaped blank still ends the token
      } else {
        token += escaped;
      }
      if (!blank) {
        inToken = true;
        continue;
      }
    } else if (!blank) {
      token += c;
      inToken = true;
      continue;
    }
    // Each blank ends a token, even an empty one. After the port this makes two trailing blanks
    // two wildcard subscriptions, which is how connectionLine writes them.
    finish(token);
    token.clear();
    inToken = false;
    // A blank that ends the line subscribes to every channel.
    if ((*p == '\0' || *p == '\n') && havePort) channels.emplace_back();
  }
  // Finishes a token that ran up to the end of the line; after a closing blank it has been
  // finished already.
  if (inToken) finish(token);

  if (!havePort || (!channelsOptional && channels.empty()))
    return strdup(channelsOptional ? "Must supply host and port"
                                   : "Must supply host and port and at least one channel");
  // Moves the caller's cursor to the next line, which is what ends the loops in addConnection,
  // removeConnection and parseLines. On an error the cursor stays where it was.
  text = *p == '\n' ? p + 1 : p;
  logger->logDebug("PersistentReceivingConnectionManager::parseParameters - end (%s)", text);
  return nullptr;
}

std::string PersistentReceivingConnectionManager::escape(const std::string& name) {
  // A blank becomes \x20 because the parser treats a backslash and a blank as the end of a token.
  // So "a b" is written as a\x20b and read back as one name.
  if (name.find_first_of(" \n\\") == std::string::npos) return name;
  std::string out;
  for (char c : name) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\\')
      out += "\\\\";
    else if (c == ' ')
      out += "\\x20";
    else
      out += c;
  }
  return out;
}

std::string PersistentReceivingConnectionManager::getChannelsString(const std::vector<std::string>& channels) {
  if (channels.empty()) return "all channels";
  std::string out;
  for (const std::string& name : channels) {
    if (!out.empty()) out += ", ";
    out += name.empty() ? "all channels" : name;
  }
  return out;
}

const char* PersistentReceivingConnectionManager::parseLines(const char* text, bool channelsOptional,
                                                             std::vector<Line>& lines) {
  while (text != nullptr && *text != '\0') {
    Line line;
    if (const char* error = parseConnectionParameters(text, line.host, line.port, line.disconnectSlow, line.parallel,
                                                      line.channels, channelsOptional))
      return error;
    lines.push_back(std::move(line));
  }
  return nullptr;
}

std::string PersistentReceivingConnectionManager::connectionLine(const PersistentReceivingConnectionKey& key,
                                                                 PersistentReceivingConnection& connection) {
  // The flags stand between host and port, since the parser would take them for channels later on.
  // A wildcard is an empty name, so it shows up as a trailing blank: port 5000 with A and a
  // wildcard ends in "5000 A ", which parses back to the same two subscriptions.
  std::string line = key.host;
  if (connection.getDisconnectSlow()) line += " disconnectSlow";
  if (key.parallel) line += " parallel";
  line += " " + std::to_string(key.port);
  for (const std::string& channel : connection.getChannels()) line += " " + escape(channel);
  return line;
}

std::string PersistentReceivingConnectionManager::getConnections(const char* filter) {
  AutoMutex lock(&m_mutex);
  if (filter == nullptr || *filter == '\0') {
    std::string out;
    for (auto& [key, connection] : m_connections) out += connectionLine(key, *connection) + "\n";
    return out;
  }
  Line line;
  const char* cursor = filter;
  if (const char* error = parseConnectionParameters(cursor, line.host, line.port, line.disconnectSlow, line.parallel,
                                                    line.channels, true)) {
    // The parser's text is a malloc copy, whereas this method returns a string, so the text is
    // copied and then freed.
    std::string text = error;
    free(const_cast<char*>(error));
    return text;
  }
  // The key ignores the channels of a legacy filter, so such a filter matches on host and port
  // alone.
  auto it = m_connections.find(PersistentReceivingConnectionKey(line.host, line.port, line.parallel, line.channels));
  return it == m_connections.end() ? std::string() : connectionLine(it->first, *it->second);
}

// ---------------------------------------------------------------------------
// Requests

void PersistentReceivingConnectionManager::setManagementCallback(ConnectionManagementCallback* callback) {
  AutoMutex lock(&m_mutex);
  m_managementCallback = callback;
}

void PersistentReceivingConnectionManager::logRequest(const Line& line, const char* known, const char* unknown) {
  std::string channelText = getChannelsString(line.channels);
  try {
    // Opens a short control connection just to learn the sender's name for the log. A failure
    // merely selects the other text and does not stop the request. known must take name, host,
    // port, channels and mode in this order; unknown takes the same without the name.
    std::string name = PersistentReceivingConnection::senderProcessName(line.host, line.port);
    logger->logInfo(known, name.c_str(), line.host.c_str(), line.port, channelText.c_str(), modeWord(line.parallel));
  } catch (const std::exception&) {
    logger->logInfo(unknown, line.host.c_str(), line.port, channelText.c_str(), modeWord(line.parallel));
  }
}

const char* PersistentReceivingConnectionManager::addConnection(const char* text) {
  const char* result = nullptr;
  AutoMutex lock(&m_mutex);
  while (text != nullptr && *text != '\0') {
    Line line;
    if (const char* error = parseConnectionParameters(text, line.host, line.port, line.disconnectSlow, line.parallel,
                                                      line.channels, false)) {
      free(const_cast<char*>(result));
      return error;
    }
    // Only the last line's result is returned, so the previous one is freed first. Lines before a
    // malformed one stay applied, unlike in setConnections.
    free(const_cast<char*>(result));
    result = addLocked(line);
  }
  return result;
}

const char* PersistentReceivingConnectionManager::addConnection(const std::string& host, int port,
                                                                bool disconnectSlow, bool parallel,
                                                                const std::string& channel) {
  AutoMutex lock(&m_mutex);
  return addLocked(Line{host, port, disconnectSlow, parallel, {channel}});
}

const char* PersistentReceivingConnectionManager::addLocked(const Line& line) {
  logRequest(line,
             "This component has received a request to connect to the sender %s (%s:%d) persistently on %s (%s mode)",
             "This component has received a request to connect to the sender (%s:%d) persistently on %s (cannot "
             "currently connect) (%s mode)");
  if (!line.parallel || line.channels.size() <= 1) return addOneLocked(line, line.channels);
  // In parallel mode each channel gets a connection of its own: channels A and B lead to two keys
  // that differ in the channel alone. The first message is returned and the others are freed.
  const char* result = nullptr;
  for (const std::string& channel : line.channels) {
    const char* one = addOneLocked(line, {channel});
    if (result == nullptr)
      result = one;
    else
      free(const_cast<char*>(one));
  }
  return result;
}

const char* PersistentReceivingConnectionManager::addOneLocked(const Line& line,
                                                               const std::vector<std::string>& channels) {
  PersistentReceivingConnectionKey key(line.host, line.port, line.parallel, channels);
  const char* result = nullptr;
  auto it = m_connections.find(key);
  if (it != m_connections.end()) {
    free(const_cast<char*>(it->second->addChannels(channels)));
  } else {
    ConnectionPtr connection(new PersistentReceivingConnection(line.host, line.port, m_callbacks, this, line.parallel),
                             "mapEntry");
    // Listed before the first attempt, so a sender that cannot be reached yet still has its entry
    // and is retried in the background.
    m_connections.emplace(key, connection);
    free(const_cast<char*>(connection->addChannels(channels)));
    // Channels and the slow flag have to be in place before connectNow, which copies both at its
    // start. For a connection that is already listed the flag is left alone.
    connection->setDisconnectSlow(line.disconnectSlow);
    try {
      connection->connectNow(false);
    } catch (const MessagingException& e) {
      result = copyText(std::string(e.what()) + ": Connecting in background...");
      // There is no sender to forget here, so this just starts the reconnect thread, whose first
      // attempt is due at once. The caller still gets the reason for the failure.
      connection->disconnected(false);
    }
  }
  if (m_managementCallback != nullptr)
    m_managementCallback->addConnection(line.host, line.port, line.disconnectSlow, line.parallel, channels);
  return result;
}

const char* PersistentReceivingConnectionManager::removeConnection(const char* text) {
  std::vector<ConnectionPtr> collected;
  const char* result = nullptr;
  {
    AutoMutex lock(&m_mutex);
    while (text != nullptr && *text != '\0') {
      Line line;
      if (const char* error = parseConnectionParameters(text, line.host, line.port, line.disconnectSlow,
                                                        line.parallel, line.channels, true)) {
        free(const_cast<char*>(result));
        // disconnectAll has to run without m_mutex here too, just as on the normal way out.
        lock.release();
        // What earlier lines unlisted is let go, not only forgotten.
        disconnectAll(collected);
        return error;
      }
      free(const_cast<char*>(result));
      result = removeLocked(line, collected);
    }
  }
  disconnectAll(collected);
  // Success is an empty text here, not null as in addConnection, and it has to be freed as well.
  return result != nullptr ? result : strdup("");
}

const char* PersistentReceivingConnectionManager::removeLocked(const Line& line,
                                                               std::vector<ConnectionPtr>& collected) {
  logRequest(line,
             "This component has received a request to disconnect (persistent mode) from the sender %s (%s:%d) on %s "
             "(%s mode)",
             "This component has received a request to disconnect (persistent mode) from the sender (%s:%d) on %s "
             "(cannot currently connect) (%s mode)");
  // A line without channels drops each connection to this host and port, parallel and legacy
  // alike.
  if (line.channels.empty()) {
    for (auto it = m_connections.begin(); it != m_connections.end();) {
      if (it->first.host != line.host || it->first.port != line.port) {
        ++it;
        continue;
      }
      if (m_managementCallback != nullptr)
        m_managementCallback->removeConnection(line.host, line.port, it->first.parallel, {it->first.channel});
      collected.push_back(it->second);
      // Empties the subscriptions, because disconnectAll calls disconnect(false), which refuses
      // while one is left. The collected pointer keeps the connection alive once its entry is
      // erased.
      it->second->removeAllChannels();
      it = m_connections.erase(it);
    }
    return nullptr;
  }
  auto it = m_connections.find(PersistentReceivingConnectionKey(line.host, line.port, line.parallel, line.channels));
  const char* mode = modeWord(line.parallel);
  if (it == m_connections.end()) {
    for (const std::string& channel : line.channels)
      logger->logWarn("Trying to disconnect a channel which is not connected: %s (%s mode)", channel.c_str(), mode);
    return strdup("Not connected");
  }
  std::vector<std::string> notSubscribed = it->second->removeChannels(line.channels);
  it->second->setDisconnectSlow(line.disconnectSlow);
  // The connection stays listed while other subscriptions remain; it is let go with the last one.
  if (it->second->noSubscription()) {
    collected.push_back(it->second);
    m_connections.erase(it);
  }
  if (m_managementCallback != nullptr)
    m_managementCallback->removeConnection(line.host, line.port, line.parallel, line.channels);
  for (const std::string& channel : notSubscribed)
    logger->logWarn("Trying to disconnect a channel which is not connected: %s (%s mode)", channel.c_str(), mode);
  return notSubscribed.empty() ? nullptr : strdup("Not all channels were connected");
}

const char* PersistentReceivingConnectionManager::setConnections(const char* text) {
  std::vector<Line> lines;
  // All lines are parsed before anything changes, so a malformed line leaves the present
  // connections as they are.
  if (const char* error = parseLines(text, false, lines)) return error;

  std::vector<ConnectionPtr> deleted;
  AutoMutex lock(&m_mutex);
  ConnectionMap old;
  // m_connections starts empty and is filled again from the lines, while old keeps the former set
  // to pick reusable connections from.
  old.swap(m_connections);
  for (const Line& line : lines) {
    if (!line.parallel) {
      processSetConnection(line, line.channels, old);
      continue;
    }
    for (const std::string& channel : line.channels) processSetConnection(line, {channel}, old);
  }
  for (auto& [key, connection] : old) {
    auto now = m_connections.find(key);
    // Same key and same slow flag mean that the connection was carried over. With a different flag
    // the entry now belongs to a new connection, and the old one still has to go.
    if (now != m_connections.end() && now->second->getDisconnectSlow() == connection->getDisconnectSlow()) continue;
    logger->logInfo("Deleting persistent connection %s:%d as it is not in the new set of connections",
                    key.host.c_str(), key.port);
    if (m_managementCallback != nullptr)
      m_managementCallback->removeConnection(key.host, key.port, connection->isParallel(), connection->getChannels());
    lock.release();
    // Clears the local subscriptions so that disconnect(false) will accept the connection. The
    // callback above comes first because it reports the channels that are cleared here.
    free(const_cast<char*>(connection->setChannels({})));
    deleted.push_back(connection);
    lock.reacquire();
  }
  lock.release();
  disconnectAll(deleted);
  connectAll(lock);
  return nullptr;
}

void PersistentReceivingConnectionManager::processSetConnection(const Line& line,
                                                                const std::vector<std::string>& channels,
                                                                ConnectionMap& old) {
  PersistentReceivingConnectionKey key(line.host, line.port, line.parallel, channels);
  // A key that an earlier line has already set gains further channels instead of having them
  // replaced.
  if (m_connections.count(key) != 0) {
    free(const_cast<char*>(addOneLocked(line, channels)));
    return;
  }
  auto previous = old.find(key);
  // The slow flag goes to the sender only while connecting, so a changed flag takes a new
  // connection even though the key is the same.
  if (previous == old.end() || previous->second->getDisconnectSlow() != line.disconnectSlow) {
    if (!channels.empty()) free(const_cast<char*>(addOneLocked(line, channels)));
    return;
  }
  ConnectionPtr connection = previous->second;
  if (m_managementCallback != nullptr)
    m_managementCallback->removeConnection(line.host, line.port, connection->isParallel(), connection->getChannels());
  // The connection is kept and just its subscriptions are exchanged, so a connected sender need
  // not be dialled again. The management callback sees this as a removal followed by an addition.
  free(const_cast<char*>(connection->setChannels(channels)));
  if (connection->noSubscription()) return;
  m_connections.emplace(key, connection);
  if (m_managementCallback != nullptr)
    m_managementCallback->addConnection(line.host, line.port, line.disconnectSlow, line.parallel, channels);
}

void PersistentReceivingConnectionManager::connectAll(AutoMutex& lock) {
  lock.reacquire();
  // Carried-over connections may be without a sender. Calling disconnected on one that is already
  // retrying changes nothing, as startReconnectThread keeps the thread it has.
  for (auto& [key, connection] : m_connections)
    if (!connection->connected()) connection->disconnected(false);
}

void PersistentReceivingConnectionManager::disconnectAll(const std::vector<ConnectionPtr>& connections) {
  for (const ConnectionPtr& connection : connections) {
    try {
      connection->disconnect(false);
    } catch (const std::exception&) {
      // The connection is unlisted either way.
    }
  }
}

// ---------------------------------------------------------------------------
// Connected senders

void PersistentReceivingConnectionManager::senderDisconnected(const IntrusivePtr<MessageSenderRemoteInterface>&,
                                                              ConnectionCallbackInterface::DisconnectedState& state) {
  ConnectionPtr connection;
  {
    AutoMutex lock(&m_mutex);
    AutoMutex byId(&m_mapByIdMutex);
    logger->logDebug("PersistentReceivingConnectionManager::senderDisconnected(%lu) - clean=%s",
                     state.componentIDs.physicalId, state.clean ? "true" : "false");
    auto it = m_connectionsById.find(state.componentIDs);
    if (it == m_connectionsById.end()) return;
    connection = it->second;
  }
  // Called without the locks, because disconnected goes back into clearConnectionID, which takes
  // m_mapByIdMutex. The local pointer keeps the connection alive when that call erases its map
  // entry.
  connection->disconnected(state.clean);
}

void PersistentReceivingConnectionManager::setConnectionID(ComponentIDTuple ids, const ConnectionPtr& connection) {
  // Takes m_mapByIdMutex alone, so connectNow can register from a reconnect thread without waiting
  // for a request that holds m_mutex.
  AutoMutex lock(&m_mapByIdMutex);
  m_connectionsById.emplace(ids, connection);
}

void PersistentReceivingConnectionManager::clearConnectionID(ComponentIDTuple ids) {
  ConnectionPtr removed;  // released after the lock
  AutoMutex lock(&m_mapByIdMutex);
  auto it = m_connectionsById.find(ids);
  // An unknown ID is ignored, so clearing the same one twice is harmless.
  if (it == m_connectionsById.end()) return;
  removed = std::move(it->second);
  m_connectionsById.erase(it);
}

}  // namespace com::veloq::message
