// libloopbacktransport: a transport that speaks lines of text over TCP on
// the loopback interface. Started, it listens on 127.0.0.1 at the port of
// its "port" property (0: any free port, which its status names); each line
// a client writes (ended by a line feed, a carriage return before it
// dropped) becomes one transport event, a NUL-terminated text handed to
// every connected decoder. Each event it is sent is written as one line to
// every connected client.
//
// Thread safety: one thread serves the socket after start; sending and status
// requests may come from any thread.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PluginProperties.h"
#include "vqiaf/VQ_EventCodec.h"
#include "vqiaf/VQ_EventTransport.h"

namespace {

// Where stateMutex and clientsMutex are both needed, stateMutex is taken first. The server thread
// must not take stateMutex, because stop() holds it while it waits for that thread to end.
struct Loopback {
  VQ_EventTransport transport;
  std::string name;
  std::mutex stateMutex;  // port, listener, wake, server, lastError, status
  int port = 0;           // configured; the bound one once listening
  std::mutex decodersMutex;
  std::map<std::string, VQ_EventDecoder*> decoders;
  std::mutex clientsMutex;
  std::vector<int> clients;
  // Also tells whether the transport is started: -1 means stopped.
  int listener = -1;
  // A pipe: the server thread polls end 0, and stop() writes to end 1 to end it.
  int wake[2] = {-1, -1};
  std::thread server;
  std::atomic<uint64_t> received{0};
  std::atomic<uint64_t> sent{0};
  std::string lastError;
  std::string status;
};

Loopback* loopbackOf(VQ_EventTransport* t) { return static_cast<Loopback*>(t->transport); }

// The caller must hold stateMutex, which guards lastError.
VQ_EventTransportError fail(Loopback* l, const std::string& reason) {
  l->lastError = reason;
  return 5;
}

// Why the port property is no port number, naming the value as written.
std::string notAPort(VQ_EventTransportProperties* properties) {
  const char* text = vqiaf_plugins::property(properties, "port");
  return text == nullptr ? "the port property is missing"
                         : "the port property \"" + std::string(text) + "\" is not a port number (0 to 65535)";
}

// The port property, or -1 when it is not a port number.
int portOf(VQ_EventTransportProperties* properties) {
  const char* text = vqiaf_plugins::property(properties, "port");
  // An empty text has to be caught here: strtol() would convert nothing, leave end at the
  // terminator, and the result would pass as port 0.
  if (text == nullptr || *text == '\0') return -1;
  char* end = nullptr;
  const long port = std::strtol(text, &end, 10);
  // The whole text must be a number in range: "80x" stops at the "x" and "70000" is too large, so
  // both give -1.
  return *end == '\0' && port >= 0 && port <= 65535 ? static_cast<int>(port) : -1;
}

void deliver(Loopback* l, const std::string& line) {
  l->received.fetch_add(1, std::memory_order_relaxed);
  // Held during the calls, so removeEventDecoder() returns only when no delivery is using the
  // decoder. A decoder must therefore not add or remove decoders from within the call.
  std::lock_guard<std::mutex> held(l->decodersMutex);
  for (auto& [name, decoder] : l->decoders) {
    // Each decoder gets its own allocated copy, which it has to free.
    decoder->functions->sendTransportEvent(decoder, strdup(line.c_str()), nullptr);
  }
}

void closeClient(Loopback* l, int fd) {
  // The descriptor is taken off the list and closed under one lock. Otherwise a sender could still
  // write to its number after the system had given it to another connection.
  std::lock_guard<std::mutex> held(l->clientsMutex);
  for (auto it = l->clients.begin(); it != l->clients.end(); ++it) {
    if (*it == fd) {
      l->clients.erase(it);
      break;
    }
  }
  close(fd);
}

// Accepts clients and reads their lines until the wake pipe is written.
void serve(Loopback* l) {
  // Its keys are also the clients to poll. Only the server thread uses the map, so it needs no
  // lock.
  std::map<int, std::string> pending;  // each client's incomplete line
  for (;;) {
    // Rebuilt each round because clients come and go. Entry 0 is the wake pipe and entry 1 the
    // listener, so clients start at 2.
    std::vector<pollfd> fds{{l->wake[0], POLLIN, 0}, {l->listener, POLLIN, 0}};
    for (auto& [fd, text] : pending) fds.push_back({fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) {
      // A signal merely interrupted the wait; the descriptors are still good.
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents & POLLIN) {
      const int client = accept(l->listener, nullptr, nullptr);
      if (client >= 0) {
        std::lock_guard<std::mutex> held(l->clientsMutex);
        l->clients.push_back(client);
        // Creates an empty entry, so that the new client is polled from the next round on.
        pending[client];
      }
    }
    for (size_t i = 2; i < fds.size(); ++i) {
      // Hang-ups and errors count too: the read below then returns 0 or less and the client is
      // closed.
      if (fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        closeClient(l, fds[i].fd);
        // An unfinished line is dropped with its client. The loop walks fds, so erasing from the
        // map does not disturb it.
        pending.erase(fds[i].fd);
        continue;
      }
      std::string& text = pending[fds[i].fd];
      text.append(buffer, static_cast<size_t>(n));
      // One read may bring several lines or only part of one: "a\r\nb" delivers "a" and keeps "b"
      // until its line feed arrives. An empty line is delivered as an empty text.
      for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
        std::string line = text.substr(0, end);
        text.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        deliver(l, line);
      }
    }
  }
}

VQ_EventTransportError updateProperties(VQ_EventTransport* t, VQ_EventTransportProperties* properties,
                                        VUD_TimestampConfig*) {
  Loopback* l = loopbackOf(t);
  std::lock_guard<std::mutex> held(l->stateMutex);
  const int port = portOf(properties);
  if (port < 0) return fail(l, notAPort(properties));
  // While started, only port 0 or the port in use is accepted.
  if (l->listener >= 0 && port != 0 && port != l->port) return fail(l, "the port cannot change while started");
  // While listening, the bound port is kept, even if the property says 0, because the status
  // reports it.
  if (l->listener < 0) l->port = port;
  return 0;
}

VQ_EventTransportError sendTransportEvent(VQ_EventTransport* t, void* event, VQ_TimestampSet* timestamps) {
  Loopback* l = loopbackOf(t);
  std::string line = static_cast<char*>(event);
  // The transport owns the event, and the text has been copied into line.
  std::free(event);
  if (timestamps != nullptr) VQ_TimestampSet_dtor(timestamps);
  line += '\n';
  // Held for the whole line, so that lines sent by several threads do not mix on a client's
  // connection.
  std::lock_guard<std::mutex> held(l->clientsMutex);
  for (int fd : l->clients) {
    for (size_t done = 0; done < line.size();) {
      // send() may take only part of the line, so the rest is sent in further rounds. MSG_NOSIGNAL
      // turns a client that has gone into an error instead of a signal that could end the process.
      const ssize_t n = send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
      // Gives up on this client only. The server thread removes it once its own read fails.
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // Counts the event once, however many clients there are, even none.
  l->sent.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

VQ_EventTransportError addEventDecoder(VQ_EventTransport* t, const char* name, VQ_EventDecoder* decoder) {
  std::lock_guard<std::mutex> held(loopbackOf(t)->decodersMutex);
  loopbackOf(t)->decoders[name] = decoder;
  return 0;
}

VQ_EventTransportError removeEventDecoder(VQ_EventTransport* t, const char* name) {
  std::lock_guard<std::mutex> held(loopbackOf(t)->decodersMutex);
  loopbackOf(t)->decoders.erase(name);
  return 0;
}

VQ_EventTransportError flush(VQ_EventTransport*) { return 0; }

VQ_EventTransportError start(VQ_EventTransport* t) {
  Loopback* l = loopbackOf(t);
  std::lock_guard<std::mutex> held(l->stateMutex);
  // Starting twice is harmless: the second call leaves the running server as it is.
  if (l->listener >= 0) return 0;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  // Lets a restart bind the same port while earlier connections on it are still winding down.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(l->port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The steps run in order and stop at the first failure, so errno belongs to that step.
  // getsockname() replaces a port of 0 by the one the system chose.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || pipe(l->wake) != 0) {
    // The text is built before close(), which could change errno.
    const std::string reason = std::string("cannot listen on 127.0.0.1:") + std::to_string(l->port) + ": " +
                               std::strerror(errno);
    close(fd);
    return fail(l, reason);
  }
  // The bound port replaces a configured 0, so a later start after stop() asks for the same port
  // again.
  l->port = ntohs(address.sin_port);
  l->listener = fd;
  // The thread starts last because serve() reads the listener and the pipe without a lock, and
  // they must be set by then.
  l->server = std::thread(serve, l);
  return 0;
}

VQ_EventTransportError stop(VQ_EventTransport* t) {
  Loopback* l = loopbackOf(t);
  std::lock_guard<std::mutex> state(l->stateMutex);
  if (l->listener < 0) return 0;
  const char byte = 0;
  if (write(l->wake[1], &byte, 1) != 1) return fail(l, "cannot wake the server thread");
  // The thread must have ended before the descriptors it polls are closed.
  l->server.join();
  close(l->listener);
  close(l->wake[0]);
  close(l->wake[1]);
  l->listener = -1;
  // Clients still connected are closed here, since the server thread leaves them open when it is
  // woken.
  std::lock_guard<std::mutex> held(l->clientsMutex);
  for (int fd : l->clients) close(fd);
  l->clients.clear();
  return 0;
}

// Null until something has failed. A later success does not clear the text.
const char* getLastError(VQ_EventTransport* t) {
  std::lock_guard<std::mutex> held(loopbackOf(t)->stateMutex);
  return loopbackOf(t)->lastError.empty() ? nullptr : loopbackOf(t)->lastError.c_str();
}

void getStatus(VQ_EventTransport* t, VQ_EventTransportStatus* status) {
  Loopback* l = loopbackOf(t);
  std::lock_guard<std::mutex> state(l->stateMutex);
  if (l->listener < 0) {
    l->status = "stopped";
  } else {
    std::lock_guard<std::mutex> held(l->clientsMutex);
    l->status = "listening on 127.0.0.1:" + std::to_string(l->port) + ", " + std::to_string(l->clients.size()) +
                " clients";
  }
  status->status = l->status.c_str();
  status->totalReceived = l->received.load();
  status->totalSent = l->sent.load();
  // Reported when stopped too: it is then the configured port, or the last one bound.
  const std::string port = std::to_string(l->port);
  status->statusDictionary->functions->replace(status->statusDictionary, "port", port.c_str());
}

// Matched by position with the fields of the struct, so flush fills two neighbouring slots on
// purpose.
const VQ_EventTransportFunctions functions = {updateProperties, sendTransportEvent, addEventDecoder,
                                              removeEventDecoder, flush,              flush,
                                              start,            stop,               getLastError,
                                              getStatus};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void VQ_EventTransport_info(uint32_t* version, uint32_t* capabilities) {
  *version = VQ_EVENTTRANSPORT_VERSION;
  *capabilities = 0;
}

__attribute__((visibility("default"))) VQ_EventTransport* VQ_EventTransport_ctor(
    const char* name, VQ_EventTransportProperties* properties, int32_t* errorCode, char** errorText,
    VUD_TimestampConfig*) {
  // The port is checked before anything is allocated, so a refusal leaves only the error text, an
  // allocated copy, behind.
  if (portOf(properties) < 0) {
    *errorCode = 5;
    *errorText = strdup(notAPort(properties).c_str());
    return nullptr;
  }
  auto* l = new Loopback{};
  l->transport = VQ_EventTransport{l, &functions};
  l->name = name;
  l->port = portOf(properties);
  return &l->transport;
}

__attribute__((visibility("default"))) void VQ_EventTransport_dtor(VQ_EventTransport* t) {
  // Must come before the delete: destroying a std::thread that has not been joined ends the
  // process. If the transport was never started, this does nothing.
  stop(t);
  delete loopbackOf(t);
}

}  // extern "C"
