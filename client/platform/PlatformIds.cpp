// This host's address and process-unique 64-bit ids.
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace {

// Growth step of the look-up's scratch area, and the most it may reach: a
// host entry that needs more is treated as unknown.
constexpr size_t kBufferStep = 1000;
constexpr size_t kBufferLimit = 1 << 20;

std::atomic<uint32_t> g_idCounter{0};

// Bytes 2 and 3 of this host's first address; 0 when it has none.
struct HostBytes {
  uint8_t a = 0;
  uint8_t b = 0;
};

HostBytes lookUpHostBytes() {
  HostBytes bytes;
  std::vector<char> buffer;
  hostent* host = Platform::getLocalhostAddrinfo(buffer);
  if (host != nullptr && host->h_addr_list != nullptr && host->h_addr_list[0] != nullptr && host->h_length >= 4) {
    bytes.a = static_cast<uint8_t>(host->h_addr_list[0][2]);
    bytes.b = static_cast<uint8_t>(host->h_addr_list[0][3]);
  }
  return bytes;
}

const HostBytes& hostBytes() {
  static const HostBytes bytes = lookUpHostBytes();
  return bytes;
}

// Mixes the id of the container the process runs in, when there is one, so
// that processes with equal pids in different containers differ.
void mixContainerId(uint8_t (&id)[8]) {
  std::ifstream cgroup("/proc/self/cgroup");
  std::string line;
  while (std::getline(cgroup, line)) {
    if (line.compare(0, 6, "1:name") != 0) continue;
    size_t docker = line.find("/docker/");
    if (docker != std::string::npos) {
      std::string container = line.substr(docker + 8);
      for (size_t i = 0; i < container.size(); ++i) id[i % 8] ^= static_cast<uint8_t>(container[i]);
    }
    return;
  }
}

}  // namespace

hostent* Platform::getLocalhostAddrinfo(std::vector<char>& buffer) {
  char name[64];
  if (gethostname(name, sizeof name) != 0) return nullptr;
  name[sizeof name - 1] = '\0';
  for (;;) {
    if (buffer.size() + kBufferStep > kBufferLimit) return nullptr;
    buffer.resize(buffer.size() + kBufferStep, 0);
    // The record sits at the start of the buffer, the scratch area behind it.
    auto* record = reinterpret_cast<hostent*>(buffer.data());
    hostent* result = nullptr;
    int error = 0;
    int rc = gethostbyname_r(name, record, buffer.data() + sizeof(hostent), buffer.size() - sizeof(hostent),
                             &result, &error);
    if (rc == ERANGE || error == ERANGE) continue;
    return rc == 0 || error == 0 ? result : nullptr;
  }
}

uint64_t Platform::generateNewUniqueId() {
  auto t = static_cast<uint32_t>(time(nullptr));
  auto pid = static_cast<uint32_t>(getpid());
  const HostBytes& host = hostBytes();
  uint32_t c = g_idCounter.fetch_add(1);

  uint8_t id[8] = {
      host.a,
      host.b,
      static_cast<uint8_t>(pid),
      static_cast<uint8_t>(pid >> 8),
      static_cast<uint8_t>(t),
      static_cast<uint8_t>(t >> 8),
      static_cast<uint8_t>((t >> 16) ^ c),
      static_cast<uint8_t>((t >> 24) ^ (c >> 8)),
  };
  mixContainerId(id);

  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | id[i];
  return value;
}

uint64_t Platform::generateUniqueId() {
  static const uint64_t id = generateNewUniqueId();
  return id;
}
