#include "OVTransport.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "OVManager.h"
#include "connectivity/Data_tToString.h"
#include "connectivity/get.h"
#include "connectivity/getConfigOptions.h"
#include "connectivity/trw_data.h"
#include "sChannel.h"
#include "sConsumeEvent.h"
#include "sEventProperties.h"
#include "sExceptions.h"
#include "sSession.h"
#include "sTransaction.h"
#include "threads/Thread.h"

namespace com::tarnwell::connectivity10_11_1::plugins {
namespace {

namespace skelder = com::vontix::skelder::client;
using com::vontix::foundation::fbase::fObject;
using skelder::sEventProperties;

constexpr long kRetryPauseMs = 10;

const char* kindName(const data_t& value) {
  unsigned tag = value.type();
  return tag <= 10 ? data_t::type_names[tag] : "Unknown";
}

// The value under key, or an empty one (whose typed get says "Get from
// empty").
const data_t& lookup(const map_t& map, const data_t& key) {
  static const data_t none;
  auto found = map.find(key);
  return found == map.end() ? none : found->second;
}

std::string keyText(const data_t& key) {
  switch (key.type()) {
    case trw_boolean: return get<bool>(key) ? "true" : "false";
    case trw_integer: return std::to_string(get<int64_t>(key));
    case trw_float: {
      char text[40];
      std::snprintf(text, sizeof text, "%.*g", 17, get<double>(key));
      return text;
    }
    case trw_decimal: return Data_tToString()(get<trw_underlying_decimal_t>(key));
    case trw_string:
    case trw_borrowed_string: return get<std::string>(key);
    default: throw std::runtime_error(std::string("Cannot send dictionary with key of type ") + kindName(key) + " to OV");
  }
}

}  // namespace

// Puts one connectivity value under a key of event properties, by its kind.
class sPropertiesPutter {
 public:
  sPropertiesPutter(sEventProperties& target, const std::string& key) : target_(target), key_(key) {}

  static void privateVisitMap(const map_t& map, sEventProperties* into) {
    for (const auto& [key, value] : map) sPropertiesPutter(*into, keyText(key)).put(value);
  }

  void put(const data_t& value) {
    switch (value.type()) {
      case trw_boolean: target_.put(key_, get<bool>(value)); return;
      case trw_float: target_.put(key_, get<double>(value)); return;
      case trw_integer: target_.put(key_, static_cast<long long>(get<int64_t>(value))); return;
      case trw_decimal: target_.put(key_, Data_tToString()(get<trw_underlying_decimal_t>(value))); return;
      case trw_string:
      case trw_borrowed_string: target_.put(key_, get<std::string>(value)); return;
      case trw_map: {
        auto nested = std::make_unique<sEventProperties>();
        privateVisitMap(get<map_t>(value), nested.get());
        target_.put(key_, std::move(nested));
        return;
      }
      case trw_list: putList(get<list_t>(value)); return;
      default: throw std::runtime_error(std::string("Unsupported type for sEventProperties: ") + kindName(value));
    }
  }

 private:
  template <typename T, typename Read>
  std::vector<T> elements(const list_t& list, Read read) {
    std::vector<T> values;
    values.reserve(list.size());
    for (const data_t& element : list) values.push_back(read(element));
    return values;
  }

  void putList(const list_t& list) {
    if (list.size() == 0) {
      target_.put(key_, static_cast<const bool*>(nullptr), 0);
      return;
    }
    const data_t& first = list[0];
    int n = static_cast<int>(list.size());
    switch (first.type()) {
      case trw_empty: return;
      case trw_boolean: {
        std::unique_ptr<bool[]> values(new bool[list.size()]);
        size_t i = 0;
        for (const data_t& element : list) values[i++] = get<bool>(element);
        target_.put(key_, values.get(), n);
        return;
      }
      case trw_float: {
        auto values = elements<double>(list, [](const data_t& e) { return get<double>(e); });
        target_.put(key_, values.data(), n);
        return;
      }
      case trw_integer: {
        auto values = elements<long long>(list, [](const data_t& e) { return static_cast<long long>(get<int64_t>(e)); });
        target_.put(key_, values.data(), n);
        return;
      }
      case trw_decimal: {
        auto values = elements<std::string>(
            list, [](const data_t& e) { return Data_tToString()(get<trw_underlying_decimal_t>(e)); });
        target_.put(key_, values.data(), n);
        return;
      }
      case trw_string:
      case trw_borrowed_string: {
        auto values = elements<std::string>(list, [](const data_t& e) { return get<std::string>(e); });
        target_.put(key_, values.data(), n);
        return;
      }
      case trw_map: {
        std::vector<std::unique_ptr<sEventProperties>> values;
        for (const data_t& element : list) {
          values.push_back(std::make_unique<sEventProperties>());
          privateVisitMap(get<map_t>(element), values.back().get());
        }
        target_.put(key_, std::move(values));
        return;
      }
      default: throw std::runtime_error(std::string("Cannot send sequence of type ") + kindName(first) + " to OV");
    }
  }

  sEventProperties& target_;
  const std::string& key_;
};

// ---- construction and life cycle ------------------------------------------

OVTransport::OVTransport(const chainmanagers::ManagedTransportConstructorParameters& params, OVManager* manager,
                         std::shared_ptr<skelder::sChannel> channel, bool subscriber)
    : AbstractTransport(params),
      subscriber_(subscriber),
      manager_(manager),
      channelName_(params.defaultChannel),
      channel_(std::move(channel)),
      threadCache_(trw_create_thread_cache()) {
  using namespace get_config_options_details;
  try {
    std::string ignoredPattern;
    std::tie(setTypeFromTag_, payloadMode_, ignoredPattern) = getConfigOptions<bool, std::string, std::string>(
        "OVTransport", config, {"setTypeFromTag", "payloadMode", "channelPattern"}, {false, false, false},
        {true, "auto", ""});
    if (payloadMode_ != "auto") throw std::runtime_error("OVTransport configuration payloadMode must be auto");
  } catch (...) {
    // The destructor does not run for a failed construction.
    trw_destroy_thread_cache(threadCache_);
    throw;
  }
}

OVTransport::~OVTransport() {
  // Without a shutdown first, no delivery may reach this object once gone.
  if (subscriber_ && channel_) channel_->removeSubscriber(this, true);
  if (manager_ != nullptr) manager_->destroyed(getChainId());
  trw_destroy_thread_cache(threadCache_);
}

void OVTransport::start() {
  if (!subscriber_) return;
  logger.log<TRW_LOG_DEBUG>("OV interface: Requesting addSubscriber on channel \"%s\"", channelName_.c_str());
  try {
    channel_->addSubscriber(this, channel_->getLastEID() + 1);
  } catch (const Poco::Exception& e) {
    throw std::runtime_error(e.message());
  }
}

void OVTransport::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  if (!subscriber_) return;
  logger.log<TRW_LOG_DEBUG>("OV interface: Requesting removeSubscriber on channel \"%s\"", channelName_.c_str());
  try {
    channel_->removeSubscriber(this, true);
  } catch (const Poco::Exception& e) {
    logger.log<TRW_LOG_DEBUG>("Muting exception from removeSubscriber during OV transport shutdown: %s",
                              e.message().c_str());
  }
}

bool OVTransport::isStopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

bool OVTransport::pauseBeforeRetry() const {
  if (isStopping()) return false;
  com::veloq::Thread::sleep(kRetryPauseMs);
  return true;
}

// ---- towards the realm ----------------------------------------------------

std::shared_ptr<skelder::sConsumeEvent> OVTransport::createEvent(Message& message) const {
  map_t& metadata = message.getMetadataMap();
  static const data_t typeKey("trw.type"), ovKey("ov"), propertiesKey("properties");
  std::string tag = get<std::string>(lookup(metadata, typeKey));
  const data_t& extraValue = lookup(metadata, ovKey);
  const map_t* extra = extraValue.empty() ? nullptr : &get<map_t>(extraValue);
  data_t& payload = message.getPayload();
  std::shared_ptr<skelder::sConsumeEvent> event;
  if (payload.type() == trw_map) {
    const map_t& map = get<map_t>(payload);
    if (logger.isEnabled(TRW_LOG_TRACE)) {
      logger.log<TRW_LOG_TRACE>("Sent sEventProperties message to channel %s: %s", channelName_.c_str(),
                                payload.apply_visitor(Data_tToString()).c_str());
    }
    event = std::make_shared<skelder::sConsumeEvent>(tag, nullptr, 0);
    auto properties = std::make_unique<sEventProperties>();
    sPropertiesPutter::privateVisitMap(map, properties.get());
    event->setProperties(std::move(properties));
  } else if (payload.type() == trw_buffer) {
    const buffer_t& buffer = get<buffer_t>(payload);
    log_trace_binary(logger, buffer, channelName_, "Sent binary message to channel \"%s\": %s");
    uint64_t length = buffer.size();
    uint64_t maximum = skelder::sSession::getMaxBufferSize();
    if (length > maximum) {
      throw std::runtime_error("Ignoring event as buffer size  " + std::to_string(length) + " exceeds maximum limit " +
                               std::to_string(maximum));
    }
    event = std::make_shared<skelder::sConsumeEvent>(tag, reinterpret_cast<const char*>(buffer.data()), length);
    if (extra != nullptr) {
      auto nested = extra->find(propertiesKey);
      if (nested != extra->end()) {
        auto properties = std::make_unique<sEventProperties>();
        sPropertiesPutter::privateVisitMap(get<map_t>(nested->second), properties.get());
        event->setProperties(std::move(properties));
      }
    }
  } else {
    throw std::runtime_error(std::string("Expecting events in either buffer or map form but actually found ") +
                             kindName(payload));
  }
  event->setTransient(false);
  event->setPersistent(false);
  return event;
}

void OVTransport::publishBatch(Message* start, Message* end) {
  const unsigned long n = static_cast<unsigned long>(end - start);
  skelder::sTransactionAttributes attributes(channel_, -2);
  logger.log<TRW_LOG_DEBUG>("OV interface: Sending events %lu events to OV channel %s", n, channelName_.c_str());
  bool published = false, retrying = false;
  std::unique_ptr<skelder::sTransaction> transaction;
  // Kept until the batch is done, so that a retried commit refers to them.
  std::vector<std::shared_ptr<skelder::sConsumeEvent>> events;
  auto sent = [&] {
    logger.log<TRW_LOG_DEBUG>("OV interface: Sent %lu events to OV channel %s", n, channelName_.c_str());
  };
  for (;;) {
    try {
      if (!published) {
        transaction = skelder::sTransactionFactory::create(attributes);
        events.clear();
        events.reserve(n);
        for (Message* m = start; m != end; ++m) events.push_back(createEvent(*m));
        transaction->publish(events);
        published = true;
      }
      logger.log<TRW_LOG_DEBUG>(retrying ? "OV interface: Retrying to commit %lu messages to OV channel %s"
                                         : "OV interface: Committing %lu messages to OV channel %s",
                                n, channelName_.c_str());
      transaction->commit();
      manager_->getTowardsTransportCounter().increment(static_cast<int64_t>(n));
      sent();
      return;
    } catch (const skelder::sSessionNotConnectedException&) {
      if (transaction && transaction->isCommitted()) {
        logger.log<TRW_LOG_DEBUG>("OV interface: Session is currently not connected, but batch reports to have "
                                  "committed, so not retrying publish");
        sent();
        return;
      }
      logger.log<TRW_LOG_DEBUG>("OV interface: Session is currently not connected, will retry to publish message(s)");
      if (!pauseBeforeRetry()) return;
      published = false;
    } catch (const skelder::sRequestTimedOutException& e) {
      if (transaction && transaction->isCommitted()) {
        logger.log<TRW_LOG_DEBUG>("OV interface: Got exception (server request timed out): %s, but batch reports to "
                                  "have committed, so not retrying publish",
                                  e.message().c_str());
        sent();
        return;
      }
      logger.log<TRW_LOG_DEBUG>(
          "OV interface: Got exception (server request timed out): %s, will retry to publish message(s)",
          e.message().c_str());
      if (!pauseBeforeRetry()) return;
    } catch (const skelder::sExceededLimitException& e) {
      logger.log<TRW_LOG_DEBUG>("OV interface: Got exception (exceeded limit, will retry) : %s", e.message().c_str());
      if (!pauseBeforeRetry()) return;
    } catch (const skelder::sTransactionNoSuchTXIDException&) {
      if (transaction && transaction->isCommitted()) {
        logger.log<TRW_LOG_DEBUG>("OV interface: Got exception (no such transaction Id, likely to have timed out), "
                                  "but batch reports to have committed, so not retrying publish");
        sent();
        return;
      }
      logger.log<TRW_LOG_DEBUG>(
          "OV interface: Got exception (no such transaction Id, likely to have timed out, will retry)");
      if (!pauseBeforeRetry()) return;
      published = false;
    } catch (const skelder::sChannelNotFoundException&) {
      throw;
    } catch (const Poco::Exception& e) {
      logger.log<TRW_LOG_DEBUG>("OV interface: Got exception \"%s\" on channel \"%s\", giving up. (Exception Class is %s)",
                                e.message().c_str(), channelName_.c_str(), e.className());
      throw;
    }
    retrying = true;
  }
}

void OVTransport::sendBatchTowardsTransport(Message* start, Message* end) {
  try {
    publishBatch(start, end);
  } catch (const Poco::Exception& e) {
    logger.log<TRW_LOG_ERROR>("OV interface: Failed to send event (poco) on channel \"%s\": %s", channelName_.c_str(),
                              e.message().c_str());
  } catch (const std::exception& e) {
    logger.log<TRW_LOG_ERROR>("OV interface: Failed to send event (std) on channel \"%s\": %s", channelName_.c_str(),
                              e.what());
  } catch (...) {
    logger.log<TRW_LOG_ERROR>("OV interface: Failed to send event on channel \"%s\": unknown exception",
                              channelName_.c_str());
  }
}

// ---- towards the host -----------------------------------------------------

map_t OVTransport::convertSEventDictionary(const sEventProperties* properties) {
  map_t map;
  for (auto it = properties->getIterator(); it->hasNext();) {
    const std::string& key = it->next();
    const fObject* value = &it->value();
    data_t converted;
    auto listOf = [](const auto& values, auto convert) {
      list_t list;
      for (const auto& v : values) list.push_back(data_t(convert(v)));
      return data_t(std::move(list));
    };
    auto same = [](auto v) { return v; };
    switch (value->getType()) {
      case fObject::STRING: converted = data_t(value->getString()); break;
      case fObject::LONG: converted = data_t(value->getLong()); break;
      case fObject::INTEGER: converted = data_t(static_cast<int64_t>(value->getInteger())); break;
      case fObject::CHARACTER: converted = data_t(static_cast<int64_t>(static_cast<signed char>(value->getChar()))); break;
      case fObject::BOOLEAN: converted = data_t(value->getBoolean()); break;
      case fObject::STRING_ARRAY:
        converted = listOf(value->getStringArray(), [](const std::string& s) { return s; });
        break;
      case fObject::LONG_ARRAY: converted = listOf(value->getLongArray(), same); break;
      case fObject::CHARACTER_ARRAY:
        converted = listOf(value->getCharArray(), [](char c) { return static_cast<int64_t>(static_cast<signed char>(c)); });
        break;
      case fObject::BOOLEAN_ARRAY:
        converted = listOf(value->getBooleanArray(), [](bool b) { return b; });
        break;
      case fObject::FLOAT: converted = data_t(static_cast<double>(value->getFloat())); break;
      case fObject::DOUBLE: converted = data_t(value->getDouble()); break;
      case fObject::DICTIONARY: {
        const sEventProperties* nested = properties->getDictionary(key);
        converted = data_t(nested != nullptr ? convertSEventDictionary(nested) : map_t());
        break;
      }
      case fObject::BYTE: converted = data_t(static_cast<int64_t>(value->getByte())); break;
      case fObject::SHORT: converted = data_t(static_cast<int64_t>(value->getShort())); break;
      case fObject::BYTE_ARRAY:
        converted = listOf(value->getByteArray(), [](uint8_t b) { return static_cast<int64_t>(b); });
        break;
      case fObject::SHORT_ARRAY:
        converted = listOf(value->getShortArray(), [](int16_t s) { return static_cast<int64_t>(s); });
        break;
      case fObject::FLOAT_ARRAY:
        converted = listOf(value->getFloatArray(), [](float f) { return static_cast<double>(f); });
        break;
      case fObject::DOUBLE_ARRAY: converted = listOf(value->getDoubleArray(), same); break;
      case fObject::DICTIONARY_ARRAY: {
        list_t list;
        for (const sEventProperties* nested : properties->getDictionaryArray(key)) {
          list.push_back(data_t(convertSEventDictionary(nested)));
        }
        converted = data_t(std::move(list));
        break;
      }
      default: converted = data_t(value->toString());
    }
    map[data_t(key)] = std::move(converted);
  }
  return map;
}

void OVTransport::convertEvent(const skelder::sConsumeEvent& event, Message& slot) const {
  static const data_t typeKey("trw.type"), ovKey("ov"), propertiesKey("properties");
  if (event.getEventData() != nullptr && event.getEventDataLength() != 0) {
    buffer_t bytes(event.getEventData(), event.getEventDataLength());
    log_trace_binary(logger, bytes, channelName_, "Received binary message from channel \"%s\": %s");
    slot.setPayload(data_t(std::move(bytes)));
    if (event.getProperties() != nullptr) {
      map_t ov;
      ov[propertiesKey.copy()] = data_t(convertSEventDictionary(event.getProperties()));
      slot.getMetadataMap()[ovKey.copy()] = data_t(std::move(ov));
    }
  } else {
    slot.setPayload(data_t(event.getProperties() != nullptr ? convertSEventDictionary(event.getProperties()) : map_t()));
    if (logger.isEnabled(TRW_LOG_TRACE)) {
      logger.log<TRW_LOG_TRACE>("Received sEventProperties message from channel %s: %s", channelName_.c_str(),
                                slot.getPayload().apply_visitor(Data_tToString()).c_str());
    }
  }
  if (setTypeFromTag_ && !event.getEventTag().empty()) slot.getMetadataMap()[typeKey.copy()] = data_t(event.getEventTag());
}

void OVTransport::go(skelder::sConsumeEvent* event) {
  trw_set_thread_cache(threadCache_);
  struct Uninstall {
    ~Uninstall() { trw_set_thread_cache(nullptr); }
  } uninstall;
  if (event->getEventID() == -2) {
    logger.log<TRW_LOG_WARN>("OV interface: OV Channel %s appears to have been deleted, deleting chain",
                             channelName_.c_str());
    manager_->destroyChain(getChainId());
    return;
  }
  Message& slot = batch_[batchCount_];
  try {
    convertEvent(*event, slot);
  } catch (...) {
    // The slot is given back: no half-built message is counted.
    slot = Message();
    throw;
  }
  ++batchCount_;
  if (batchCount_ >= kBatchSize || channel_->getQueueSize() == 0) flushMessageTowardsHost();
}

void OVTransport::flushMessageTowardsHost() {
  const uint64_t count = batchCount_;
  logger.log<TRW_LOG_DEBUG>("OV interface: Received %lu events from OV channel %s", static_cast<unsigned long>(count),
                            channelName_.c_str());
  // Whatever the next element does, the slots are emptied and the count
  // reset, so the next event never lands beyond the last slot.
  struct Empty {
    OVTransport& transport;
    uint64_t count;
    ~Empty() {
      for (uint64_t i = 0; i < count; ++i) transport.batch_[i] = Message();
      transport.batchCount_ = 0;
    }
  } empty{*this, count};
  try {
    if (hostSide) hostSide->sendBatchTowardsHost(batch_.data(), batch_.data() + count);
  } catch (const std::exception& e) {
    logger.log<TRW_LOG_ERROR>("OV interface: Lost %lu events from OV channel %s: %s", static_cast<unsigned long>(count),
                              channelName_.c_str(), e.what());
    throw;
  } catch (...) {
    logger.log<TRW_LOG_ERROR>("OV interface: Lost %lu events from OV channel %s", static_cast<unsigned long>(count),
                              channelName_.c_str());
    throw;
  }
  manager_->getTowardsHostCounter().increment(static_cast<int64_t>(count));
}

// ---- tracing --------------------------------------------------------------

void log_trace_binary(const Logger& logger, const buffer_t& buffer, const std::string& channel, const char* format) {
  if (!logger.isEnabled(TRW_LOG_TRACE)) return;
  static const char* const hex = "0123456789abcdef";
  std::string dump = "\n";
  const unsigned char* bytes = buffer.data();
  size_t size = buffer.size();
  for (size_t row = 0; row < size; row += 16) {
    // Four digits at least, and room for every digit of any offset.
    char offset[2 * sizeof row + 1];
    std::snprintf(offset, sizeof offset, "%04zx", row);
    dump += offset;
    dump += ":   ";
    size_t end = std::min(size, row + 16);
    for (size_t i = row; i < end; ++i) {
      dump += hex[bytes[i] >> 4];
      dump += hex[bytes[i] & 15];
      dump += ' ';
    }
    dump += "   ";
    for (size_t i = end; i < row + 16; ++i) dump += "   ";
    for (size_t i = row; i < end; ++i) dump += bytes[i] >= 0x20 && bytes[i] <= 0x7f ? static_cast<char>(bytes[i]) : '.';
    dump += '\n';
  }
  logger.log<TRW_LOG_TRACE>(format, channel.c_str(), dump.c_str());
}

}  // namespace com::tarnwell::connectivity10_11_1::plugins
