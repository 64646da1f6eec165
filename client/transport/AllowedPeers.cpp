/*
 * Keeps one process-wide list of host names and address ranges and tests hosts against it.
 * configure() builds a complete new list before replacing the current one, and check() turns a
 * refusal from isAllowed() into an exception. The list has no lock of its own, so it must not be
 * replaced while other threads are testing hosts.
 */
#include "transport/AllowedPeers.h"

#include <netinet/in.h>
#include <strings.h>

#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "connectivity/data_t.h"
#include "connectivity/extractors.h"
#include "connectivity/get.h"
#include "message/MessagingException.h"
#include "net/CIDR.h"
#include "net/SocketException.h"
#include "net/SocketUtil.h"
#include "net/TCPSocket.h"

namespace com::veloq::transport {

using tarnwell::connectivity::data_t;
using tarnwell::connectivity::get;
using tarnwell::connectivity::list_t;

namespace {

constexpr unsigned long kResolveTimeoutMs = 10000;

struct PeerList {
  std::vector<std::string> names;
  std::vector<CIDR> ranges;
};

PeerList loopbackOnly() { return PeerList{{"localhost"}, {CIDR("127.0.0.0/8")}}; }

// Created on first use, so the default is in place even if configure() is never called.
PeerList& peers() {
  static PeerList list = loopbackOnly();
  return list;
}

bool isString(const data_t& value) { return value.type() == trw_string || value.type() == trw_borrowed_string; }

const char* typeName(const data_t& value) {
  unsigned type = value.type();
  // The type number indexes a table of names, so a number beyond its end must be caught first.
  return type < std::size(data_t::type_names) ? data_t::type_names[type] : "Unknown";
}

// A text is a range when it parses as one, else a host name.
void addEntry(PeerList& list, const std::string& text) {
  unsigned int numeric = 0;
  bool looksNumeric = text.find('/') != std::string::npos ||
                      TCPSocket::stringToAddress(text.c_str(), numeric);
  if (!looksNumeric) {
    list.names.push_back(text);
    return;
  }
  try {
    list.ranges.emplace_back(text.c_str());
  } catch (const SocketException& e) {
    throw std::runtime_error("Invalid allowedPeers entry " + text + ": " + e.what());
  }
}

}  // namespace

void AllowedPeers::configure(map_t& configuration) {
  const char* sectionName = "messaging";
  auto section = configuration.find(data_t(sectionName));
  // "server" is consulted only when there is no "messaging" section at all. A "messaging" section
  // without the key ends the search and leaves the list alone.
  if (section == configuration.end()) {
    sectionName = "server";
    section = configuration.find(data_t(sectionName));
  }
  if (section == configuration.end()) return;
  map_t& settings = section->second.apply_visitor(tarnwell::connectivity::details::MapExtractor(
      (std::string("Configuration error: ") + sectionName + " must be a map not %s").c_str()));
  auto position = settings.find(data_t("allowedPeers"));
  if (position == settings.end()) return;

  const std::string error =
      std::string(sectionName) + " configuration allowedPeers must be a string or a list of string not ";
  PeerList list;
  const data_t& value = position->second;
  if (isString(value)) {
    addEntry(list, get<const char*>(value));
  } else if (value.type() == trw_list) {
    for (const data_t& element : get<list_t>(value)) {
      if (!isString(element)) throw std::runtime_error(error + "a list of " + typeName(element));
      addEntry(list, get<const char*>(element));
    }
  } else {
    throw std::runtime_error(error + typeName(value));
  }
  // Reached only when every entry was accepted. An empty list in the configuration is accepted
  // too, and then even loopback hosts are refused.
  peers() = std::move(list);
  // Comes last because value refers into the entry being erased.
  settings.erase(position);
}

bool AllowedPeers::isAllowed(const char* host) {
  if (host == nullptr || *host == '\0') return false;
  const PeerList& list = peers();
  // Names are compared first, so a listed name is accepted without being resolved.
  for (const std::string& name : list.names) {
    if (strcasecmp(name.c_str(), host) == 0) return true;
  }
  unsigned int address = 0;
  if (!TCPSocket::stringToAddress(host, address)) {
    sockaddr_in resolved{};
    try {
      SocketUtil::getHostByNameWithTimeout(&resolved, host, kResolveTimeoutMs);
    } catch (const SocketException&) {
      return false;
    }
    address = resolved.sin_addr.s_addr;
  }
  for (const CIDR& range : list.ranges) {
    if (range.match(address)) return true;
  }
  return false;
}

// The port plays no part in the decision and appears only in the message. A null host is refused
// as well, and is replaced by an empty text because a std::string cannot be built from null.
void AllowedPeers::check(const char* host, int port) {
  if (isAllowed(host)) return;
  throw message::MessagingException(std::string("Connection to ") + (host != nullptr ? host : "") + ":" +
                                    std::to_string(port) + " not allowed (messaging allowedPeers)");
}

void AllowedPeers::reset() { peers() = loopbackOnly(); }

}  // namespace com::veloq::transport
