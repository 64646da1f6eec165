// OVManager::OVChannelListener: channel discovery and chain creation.
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "OVManager.h"
#include "OVTransport.h"
#include "sChannel.h"
#include "sExceptions.h"
#include "sPermission.h"
#include "sSession.h"
#include "sStorePermission.h"
#include "threads/Thread.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

namespace skelder = com::vontix::skelder::client;

// A lookup that meets a lost connection or a timeout on every attempt pauses 99 times, 9.9 seconds
// in all, and throws on the hundredth attempt.
constexpr int kLookupAttempts = 100;
constexpr long kLookupPauseMs = 100;

}  // namespace

// Marks a failure that is worth another try, as opposed to the null result that ends a lookup.
// createChannel and lookupChannel throw it, with the operation and channel name as text, and
// onChannelCreated catches it, logs it and looks the channel up again.
OVManager::NoResponseException::NoResponseException(int type, const std::string& operation) {
  if (type == SESSION_NOT_CONNECTED) {
    message_ = "OV interface: Failed to " + operation + " (session is not currently connected), retrying";
  } else if (type == REQUEST_TIMED_OUT) {
    message_ = "OV interface: Failed to " + operation +
               " (requested operation timed out waiting for server response), retrying";
  }
}

// Keeps ASCII letters, digits, "_" and "-" and writes any other character as its code point in hex
// between two "#": "a.b" becomes "a#2e#b". A "#" in the name is escaped as well, to "#23#". The
// name is read as UTF-8, and bytes that do not form a sequence are escaped one by one.
std::string OVManager::OVChannelListener::escapeChannelName(const std::string& name) {
  static const char* const hex = "0123456789abcdef";
  auto code = [](std::string& out, uint32_t point) {
    // Large enough: a four-byte sequence carries at most 21 bits, which makes six hex digits, two
    // "#" and the terminator.
    char text[16];
    std::snprintf(text, sizeof text, "#%x#", point);
    out += text;
  };
  std::string out;
  const size_t n = name.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // Takes the payload bits of the lead byte; the loop below adds six from each byte that
    // follows. For C3 A9 that is 3, then 3 * 64 + 0x29 = 0xE9, written "#e9#".
    uint32_t point = length == 4 ? (c & 0x07) : length == 3 ? (c & 0x0F) : length == 2 ? (c & 0x1F) : c;
    // Bytes 0x80 to 0xBF cannot start a sequence, and one that would run past the end of the name
    // is refused before the loop reads it.
    bool whole = c < 0x80 || (c >= 0xC0 && i + length <= n);
    for (size_t k = 1; whole && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(name[i + k]);
      if ((next & 0xC0) != 0x80) whole = false;
      point = (point << 6) | (next & 0x3F);
    }
    if (!whole) {
      // A stray continuation byte or a cut sequence: this byte alone.
      out += '#';
      out += hex[c >> 4];
      out += hex[c & 15];
      out += '#';
      // Only one byte is passed over, so the rest is looked at afresh: C3 followed by "A" gives
      // "#c3#A", and the "A" is not swallowed.
      ++i;
      continue;
    }
    code(out, point);
    i += length;
  }
  return out;
}

// Brings the chain for this channel and direction into line with what the lookup finds. A channel
// without a chain gets one, a chain on the same channel stays, a chain on another channel is
// replaced, and a chain whose lookup gives null is removed.
void OVManager::OVChannelListener::onChannelCreated(const std::string& channel, Direction dir) {
  // lookupChannel opens a scope of its own inside this one, so the scope has to allow nesting on
  // one thread.
  LookupScope scope(*manager_);
  if (!scope.entered()) return;
  // Read before the lookup, which can take many seconds. The table may have changed by then, so
  // takeChainEntry is given this chain below and its answer is tested before anything is
  // destroyed.
  ChainPtr existing = manager_->findChainEntry(channel, dir);
  std::shared_ptr<skelder::sChannel> found;
  // Starts over for as long as the server does not respond and the manager is not stopping. Any
  // other exception leaves the method with the existing chain untouched.
  for (;;) {
    try {
      found = lookupChannel(channel, dir);
      break;
    } catch (const NoResponseException& e) {
      manager_->logger.log<TRW_LOG_WARN>("Channel lookup failed: %s", e.what());
      if (manager_->isStopping()) return;
    }
  }
  if (found) {
    if (!existing) {
      createOVTransport(channel, dir, found);
      return;
    }
    // Both channels go by the same name, so only the unique id tells whether the chain still holds
    // the one that the lookup found.
    if (existing->getTransport()->getChannel()->getChannelAttributes()->getUniqueId() ==
        found->getChannelAttributes()->getUniqueId()) {
      return;
    }
    // The old chain has to leave the table before the new one is offered, because addChain turns
    // down a pair that already has a chain.
    if (ChainPtr old = manager_->takeChainEntry(channel, dir, existing)) old->destroy();
    createOVTransport(channel, dir, found);
  } else if (existing) {
    // A null result has this effect whatever its reason: a missing channel, a refused lookup or a
    // manager that is stopping.
    if (ChainPtr old = manager_->takeChainEntry(channel, dir, existing)) old->destroy();
  }
}

void OVManager::OVChannelListener::onChannelDestroyed(const std::string& channel, Direction dir) {
  // A pair without a chain is no error; there is simply nothing to destroy.
  if (ChainPtr chain = manager_->takeChainEntry(channel, dir)) chain->destroy();
}

// Called by lookupChannel while it holds the lock of this session. name is what the server gets,
// possibly escaped, and shown is the readable form for the log. Returns the channel, or null when
// trying again is not wanted, and throws NoResponseException when the server did not respond.
std::shared_ptr<skelder::sChannel> OVManager::OVChannelListener::createChannel(skelder::sSession& session,
                                                                               const std::string& name,
                                                                               const std::string& shown) {
  const Logger& logger = manager_->logger;
  const OVManagerConfig& settings = manager_->getSettings();
  skelder::sChannelAttributes attributes;
  attributes.setName(name);
  attributes.useJMSEngine(true);
  attributes.setMaxEvents(20000);
  attributes.getProperties().setHonorCapacityWhenFull(true);
  // Spares the work of writing out the attributes when debug logging is off.
  if (logger.isEnabled(TRW_LOG_DEBUG)) {
    std::ostringstream text;
    channelAttributesToString(&attributes, text);
    logger.log<TRW_LOG_DEBUG>("OV interface: Creating channel with attributes: %s", text.str().c_str());
  }
  std::vector<skelder::sStorePermission> permissions;
  // Configured grants take the place of the default one and are not added to it.
  // createChannelPermissions is read only when permissionNames is not empty.
  if (!settings.permissionNames.empty()) {
    for (const ChannelPermissionGrant& grant : settings.createChannelPermissions) {
      long mask = skelder::sStorePermissionGenerator::getStorePermissions(grant.permissions);
      permissions.push_back(grant.isGroup ? skelder::sStorePermission::createForGroup(grant.name, mask)
                                          : skelder::sStorePermission::createForUser(grant.name, mask));
    }
  } else {
    // With no names configured, the only grant goes to the subject of the session that creates the
    // channel, with "@*" appended.
    permissions.push_back(skelder::sStorePermission::createForUser(
        session.getSubjectObject() + "@*",
        skelder::sStorePermissionGenerator::getStorePermissions(
            {skelder::sPermission::NAMED, skelder::sChannelPermission::SUBSCRIBE, skelder::sChannelPermission::PUBLISH,
             skelder::sChannelPermission::LAST_EID})));
  }
  const std::string creation = "create channel \"" + name + "\"";
  const std::string lookup = "lookup channel \"" + name + "\"";
  try {
    std::shared_ptr<skelder::sChannel> made = session.createChannel(attributes, 0, permissions);
    logger.log<TRW_LOG_INFO>("OV interface: Created OV channel \"%s\"", name.c_str());
    return made;
  } catch (const skelder::sChannelAlreadyExistsException&) {
    // The channel came into being after the lookup had missed it. This is the one handler that
    // neither throws nor returns, so control goes on to the search below.
    logger.log<TRW_LOG_DEBUG>("OV interface: Channel already exists, will re-try lookup");
  } catch (const skelder::sSessionNotConnectedException&) {
    throw NoResponseException(NoResponseException::SESSION_NOT_CONNECTED, creation);
  } catch (const skelder::sRequestTimedOutException&) {
    throw NoResponseException(NoResponseException::REQUEST_TIMED_OUT, creation);
  } catch (const skelder::sSecurityException& e) {
    logger.log<TRW_LOG_WARN>("OV interface: Failed to create channel %s - Security Exception - %s. Will not use OV for "
                             "this channel",
                             shown.c_str(), e.message().c_str());
    return nullptr;
  } catch (const Poco::Exception& e) {
    logger.log<TRW_LOG_WARN>("OV interface: Failed to create channel %s - %s. Will not use OV for this channel",
                             shown.c_str(), e.message().c_str());
    return nullptr;
  }
  // A new object with just the name, as lookupChannel uses, so that the settings meant for
  // creation take no part in the search.
  skelder::sChannelAttributes again;
  again.setName(name);
  try {
    return session.findChannel(again, false);
  } catch (const skelder::sSessionNotConnectedException&) {
    throw NoResponseException(NoResponseException::SESSION_NOT_CONNECTED, lookup);
  } catch (const skelder::sRequestTimedOutException&) {
    throw NoResponseException(NoResponseException::REQUEST_TIMED_OUT, lookup);
  } catch (const Poco::Exception& e) {
    // There is no second round: a search that fails for any reason other than a missing response
    // gives up on the channel.
    logger.log<TRW_LOG_WARN>("OV interface: Lookup after channel already exists failed - %s. Giving up",
                             e.message().c_str());
    return nullptr;
  }
}

// Asks the server for the channel, with a session from the manager for each attempt. Lost
// connections and timeouts are retried and end in NoResponseException; a missing channel is
// handled as missingChannelMode says; most other failures are logged and give null. Null is also
// the answer when the manager is stopping. The direction plays no part.
std::shared_ptr<skelder::sChannel> OVManager::OVChannelListener::lookupChannel(std::string channel, Direction) {
  const Logger& logger = manager_->logger;
  const OVManagerConfig& settings = manager_->getSettings();
  LookupScope scope(*manager_);
  if (!scope.entered()) return nullptr;
  // The prefix is cut off by its length and not compared, so the caller must pass a channel that
  // starts with it; with the prefix "ov." the channel "ov.A" becomes "A". substr throws
  // std::out_of_range for a channel shorter than the prefix.
  std::string name = settings.includePrefix ? channel : channel.substr(settings.channelPrefix.size());
  // Kept from before the escaping, so that the messages about a missing channel show the name as
  // it was configured, "a.b" and not "a#2e#b".
  const std::string shown = name;
  if (settings.escapeNames) name = escapeChannelName(name);
  const std::string lookup = "lookup channel \"" + name + "\"";
  skelder::sChannelAttributes attributes;
  attributes.setName(name);
  std::shared_ptr<skelder::sChannel> result;
  auto lookupFailed = [&](const std::string& message) {
    logger.log<TRW_LOG_ERROR>("OV interface: Failed to update channel lookup cache: %s", message.c_str());
  };
  for (int attempt = 1; attempt <= kLookupAttempts; ++attempt) {
    if (manager_->isStopping()) return nullptr;
    // Asked for anew on each attempt, so a retry is not tied to the session that has just failed.
    std::shared_ptr<SessionHolder> holder = manager_->getNextSession();
    // Declared after holder, so on every way out the lock is released before the reference to the
    // holder goes. It covers the search and, for a missing channel, the creation as well.
    std::unique_lock<com::veloq::Mutex> held(holder->getMutex());
    skelder::sSession& session = holder->getSession();
    logger.log<TRW_LOG_DEBUG>("OV interface: Looking up channel %s on server using session %s", name.c_str(),
                              session.getId().c_str());
    try {
      result = session.findChannel(attributes, false);
      if (!result) continue;
      if (logger.isEnabled(TRW_LOG_DEBUG)) {
        std::ostringstream text;
        channelAttributesToString(const_cast<skelder::sChannelAttributes*>(result->getChannelAttributes()), text);
        logger.log<TRW_LOG_DEBUG>("OV interface: Server lookup found channel \"%s\" exists with attributes: %s",
                                  name.c_str(), text.str().c_str());
      }
      return result;
    } catch (const skelder::sSessionNotConnectedException&) {
      logger.log<TRW_LOG_DEBUG>(
          "OV interface: session not connected exception while looking up channel %s, will retry", name.c_str());
      // Earlier attempts leave the handler here and go on to the pause below the try block.
      if (attempt == kLookupAttempts) throw NoResponseException(NoResponseException::SESSION_NOT_CONNECTED, lookup);
    } catch (const skelder::sRequestTimedOutException&) {
      logger.log<TRW_LOG_DEBUG>("OV interface: request timed out exception while looking up channel %s, will retry",
                                name.c_str());
      if (attempt == kLookupAttempts) throw NoResponseException(NoResponseException::REQUEST_TIMED_OUT, lookup);
    } catch (const skelder::sChannelNotFoundException&) {
      // "error" and "create" are the modes with a meaning here; any other value logs at debug
      // level and gives null, so the channel goes without a chain.
      const std::string& mode = settings.missingChannelMode;
      if (mode == "error") {
        logger.log<TRW_LOG_ERROR>("OV interface: Channel not found %s. channel lookup mode=%s", shown.c_str(),
                                  mode.c_str());
        return nullptr;
      }
      logger.log<TRW_LOG_DEBUG>("OV interface: Channel not found %s. channel lookup mode=%s", shown.c_str(),
                                mode.c_str());
      // The session is still locked during the creation. What createChannel throws does not reach
      // the handlers next to this one, since it comes from inside a handler, and so goes straight
      // to the caller without using up the remaining attempts.
      return mode == "create" ? createChannel(session, name, shown) : nullptr;
    } catch (const skelder::sSecurityException& e) {
      // From this handler on no failure is retried: each one either returns null or passes the
      // exception on.
      lookupFailed(e.message());
      logger.log<TRW_LOG_ERROR>("OV interface: User is not authorised to connect to the specified Realm Server");
      logger.log<TRW_LOG_ERROR>("OV interface: Check the realm acls or contact support");
      return nullptr;
    } catch (const skelder::sUnexpectedResponseException& e) {
      lookupFailed(e.message());
      logger.log<TRW_LOG_ERROR>("OV interface: The Realm returned an unexpected response");
      logger.log<TRW_LOG_ERROR>("OV interface: Ensure the Realm Server and client API used are compatible");
      return nullptr;
    } catch (const skelder::sSessionPausedException& e) {
      lookupFailed(e.message());
      logger.log<TRW_LOG_ERROR>("OV interface: Session is currently paused");
      logger.log<TRW_LOG_ERROR>("OV interface: Resume session before creating channel");
      return nullptr;
    } catch (const skelder::sUnknownRemoteRealmException& e) {
      lookupFailed(e.message());
      logger.log<TRW_LOG_FATAL>("OV interface: The remote realm could not be found");
      logger.log<TRW_LOG_FATAL>("OV interface: Check that the Realm Server has started and the RNAME value(s) specified");
      return nullptr;
    } catch (const skelder::sIllegalArgumentException& e) {
      lookupFailed(e.message());
      logger.log<TRW_LOG_FATAL>("OV interface: Illegal arguments passed to sSession.find()");
      logger.log<TRW_LOG_FATAL>("OV interface: Please check the channel attributes returned from getChannels()");
      return nullptr;
    } catch (const Poco::Exception& e) {
      // An unusable name is recognised by the text of the exception and gives null, so only this
      // channel is given up. The handler has to stay behind the named skelder ones, or it would
      // take those derived from Poco::Exception.
      if (e.message().find("Illegal character at position") != std::string::npos ||
          e.message().find("Illegal name") != std::string::npos) {
        logger.log<TRW_LOG_ERROR>(
            "OV interface: Exception: \"%s\" for channel \"%s\". This channel name cannot be used with OV.",
            e.message().c_str(), name.c_str());
        return nullptr;
      }
      logger.log<TRW_LOG_FATAL>("OV interface: Got an unknown exception \"%s\" (poco) from serverLookup",
                                e.message().c_str());
      // onChannelCreated catches only NoResponseException, so this one passes through it to
      // whoever sent the notification.
      throw;
    } catch (const std::exception& e) {
      logger.log<TRW_LOG_FATAL>("OV interface: Got an unknown exception \"%s\" from serverLookup", e.what());
      throw;
    }
    // Not while the session is held: other lookups may use it meanwhile.
    held.unlock();
    // Tested before the pause too, so that a stopping manager does not have to wait for it.
    if (manager_->isStopping()) return nullptr;
    com::veloq::Thread::sleep(kLookupPauseMs);
  }
  // Reached only when the last attempt came back empty without an exception, so result is null
  // here.
  return result;
}

// Builds a chain around the channel, starts it and only then offers it to the manager's table.
// Until the table has taken it, this method alone is responsible for destroying it, on failure as
// well.
void OVManager::OVChannelListener::createOVTransport(const std::string& channel, Direction dir,
                                                     std::shared_ptr<skelder::sChannel> ch) {
  list_t subscriptions;
  // Only a chain towards the transport subscribes to the channel; one towards the host starts with
  // an empty list.
  if (dir == Direction::TOWARDS_TRANSPORT) subscriptions.push_back(data_t(channel));
  const chainmanagers::ChainDefinition& definition = manager_->findChain(channel);
  const skelder::sChannelAttributes* attributes = ch->getChannelAttributes();
  map_t substitutions;
  substitutions[data_t("ov.channelName")] = data_t(ch->getName());
  substitutions[data_t("ov.rnames")] = data_t(manager_->getSettings().realmNames);
  // Without attributes the capacity becomes an empty string, and the key is still present for the
  // chain definition.
  substitutions[data_t("ov.channelCapacity")] =
      data_t(attributes != nullptr ? std::to_string(static_cast<int32_t>(attributes->getMaxEvents())) : "");
  // The conditional gives a temporary vector, which the const reference keeps alive to the end of
  // the method. Only its first descriptor is handed on.
  const auto& descriptors = attributes != nullptr ? attributes->getProtobufDescriptors() : std::vector<std::string>();
  substitutions[data_t("ov.protobufDescriptor")] = data_t(descriptors.empty() ? std::string() : descriptors.front());
  // For a channel "A" the two directions give "ToOV[A]" and "FromOV[A]", so their chains can be
  // told apart.
  std::string id = std::string(dir == Direction::TOWARDS_TRANSPORT ? "ToOV" : "FromOV") + "[" + channel + "]";
  auto args = std::make_tuple(manager_, ch, dir == Direction::TOWARDS_HOST);
  ChainPtr chain = manager_->getHost().createChainImpl(id, channel, subscriptions, definition, substitutions, args);
  try {
    chain->startImpl();
  } catch (...) {
    // The chain is not in the table yet, so nobody else could destroy it once the exception has
    // left this method.
    chain->destroy();
    throw;
  }
  // A chain the table does not take (the manager is stopping, or another
  // notification recorded one for the pair first) would run untracked,
  // with nobody left to destroy it.
  if (!manager_->addChain(channel, dir, chain)) chain->destroy();
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
