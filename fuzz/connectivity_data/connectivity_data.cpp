// Connectivity data: a payload of maps, lists and scalars, as a chain hands
// it to the engine, through the event data factory (ZavuvivivuEvent::
// parseLocked) into an event of one of the fuzz event types.
//
// Input: a mode byte (bit 0-3: the type, bit 4 allow missing fields, bit 5
// extra fields, bit 6 metadata entries follow the payload (a count, then key/value pairs), bit 7 an external
// event wrapper), then the payload as a tagged tree:
//   'm' n  n key/value pairs      'l' n  n values       's' n  n bytes of text
//   'i'    8 bytes, an integer    'f'    8 bytes, a float
//   'd'    8 bytes, a decimal     'b'    1 byte, a boolean
//   'u' n  n bytes, a buffer      anything else, or the end: an empty value
// A list or map takes no more values once its text as a string would pass
// 64 KiB (see kMaxText).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>

#include "FuzzEventTypes.h"
#include "FuzzInput.h"
#include "connectivity/buffer_t.h"
#include "connectivity/data_t.h"
#include "connectivity/list_t.h"
#include "connectivity/map_t.h"
#include "events/EventParser.h"
#include "events/ZavuvivivuEvent.h"
#include "execution/Executor.h"
#include "types/NameStore.h"

using namespace com::veloq::zavuvivivu;
namespace conn = com::tarnwell::connectivity10_11_1;
using com::veloq::fuzz::FuzzInput;

namespace {

// Deeper than the factory's nesting limit, so that the limit is reached.
constexpr unsigned kMaxDepth = 260;

// A list or map read where a string is expected (a string field, an extra
// field) becomes the quoted text of its elements, and each level quotes the
// text of the levels inside it, so escapes double with every level: forty
// bytes of nested lists make text up to the factory's 16 MiB bound, which
// takes tens of milliseconds to build and would fill most of a run. Values
// here stay within kMaxText of such text (a container takes no more
// elements once the next would pass it); the bound itself is tested beside
// the conversion (ConvertString_test).
constexpr size_t kMaxText = 65536;

uint64_t eight(FuzzInput& in) {
  uint64_t v = 0;
  for (int k = 0; k < 8; ++k) v = (v << 8) | in.byte();
  return v;
}

// A value off the input; text: at least the length of its text when it is
// read as a string (every byte escaped, every level quoted).
conn::data_t value(FuzzInput& in, unsigned depth, size_t& text) {
  text = 2;
  if (in.empty() || depth > kMaxDepth) return conn::data_t();
  switch (in.byte()) {
    case 'm': {
      conn::map_t map;
      for (unsigned n = in.byte(); n > 0 && !in.empty(); --n) {
        size_t keyText = 0;
        size_t entryText = 0;
        conn::data_t key = value(in, depth + 1, keyText);
        conn::data_t entry = value(in, depth + 1, entryText);
        const size_t grown = text + 2 * (keyText + entryText) + 6;
        if (grown > kMaxText) break;
        // Maps refuse empty keys when they are built; no payload holds one.
        if (key.empty()) continue;
        text = grown;
        map.maybe_insert(std::pair<conn::data_t, conn::data_t>(std::move(key), std::move(entry)));
      }
      return conn::data_t(std::move(map));
    }
    case 'l': {
      conn::list_t list;
      for (unsigned n = in.byte(); n > 0 && !in.empty(); --n) {
        size_t elementText = 0;
        conn::data_t element = value(in, depth + 1, elementText);
        const size_t grown = text + 2 * elementText + 3;
        if (grown > kMaxText) break;
        text = grown;
        list.push_back(std::move(element));
      }
      return conn::data_t(std::move(list));
    }
    case 's': {
      std::string chars = in.text(in.byte());
      text = 2 * chars.size() + 2;
      return conn::data_t(chars.data(), chars.size());
    }
    case 'i':
      text = 32;
      return conn::data_t(static_cast<int64_t>(eight(in)));
    case 'f': {
      uint64_t bits = eight(in);
      double f;
      std::memcpy(&f, &bits, sizeof f);
      text = 32;
      return conn::data_t(f);
    }
    case 'd':
      text = 32;
      return conn::data_t(trw_underlying_decimal_t{eight(in)});
    case 'b':
      text = 8;
      return conn::data_t(in.byte() != 0);
    case 'u': {
      std::string bytes = in.text(in.byte());
      text = 2 * bytes.size() + 2;
      return conn::data_t(conn::buffer_t(bytes.data(), bytes.size()));
    }
    default:
      return conn::data_t();
  }
}

// A value whose text length is of no interest.
conn::data_t value(FuzzInput& in) {
  size_t text = 0;
  return value(in, 0, text);
}

}  // namespace

// The types exist before the first input, so that leak checks see only
// what an input leaves behind.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  com::veloq::fuzz::makeFuzzEventTypes();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto& types = com::veloq::fuzz::makeFuzzEventTypes();
  FuzzInput in(data, size);
  const uint8_t mode = in.byte();
  const std::string& typeName = types[(mode & 15) % types.size()];
  conn::data_t payload = value(in);
  conn::map_t metadata;
  if ((mode & 64) != 0) {
    for (unsigned n = in.byte(); n > 0 && !in.empty(); --n) {
      conn::data_t key = value(in);
      conn::data_t entry = value(in);
      if (key.empty()) continue;
      metadata.maybe_insert(std::pair<conn::data_t, conn::data_t>(std::move(key), std::move(entry)));
    }
  }
  conn::map_t* metadataMap = (mode & 64) != 0 ? &metadata : nullptr;
  NameStoreReadLock lock(false, false);
  lock.acquire();
  try {
    Executor* job = ZavuvivivuEvent::parseLocked((mode & 128) != 0 ? EventParser::kExternalEventExecutor : 0,
                                                 typeName, "fuzz", payload, true, false, (mode & 16) != 0,
                                                 (mode & 32) != 0, metadataMap);
    if (auto* event = dynamic_cast<ZavuvivivuEvent*>(job)) {
      event->deepDelete();
    } else {
      delete job;
    }
  } catch (const std::exception&) {
    // A clear error is the expected answer to unusable data.
  }
  return 0;
}
