/*
 * Turns channel attributes, events, access lists and single integers into byte strings and back.
 * Each public writer fills a string through a Writer, and its reader walks the same fields in the
 * same order through a Reader, which keeps a cursor into the field. Nothing in the bytes names a
 * field, so a change to the order or width in one half has to be made in the other as well.
 * Properties are recursive: a nested dictionary follows the entry that announces it, and the
 * reader counts the depth as it descends.
 */
#include "Encoding.h"

#include <cstring>
#include <utility>

#include "sExceptions.h"

namespace com::vontix::skelder::encoding {
namespace {

using client::sChannelAttributes;
using client::sConsumeEvent;
using client::sEventProperties;
using client::sProtocolException;
using client::sStorePermission;
using foundation::fbase::fObject;

// Appends to a string owned by the caller, which has to outlive the writer. The value overloads
// give each property type its form, so std::visit can pick one by the type held.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void u64(uint64_t v) {
    // The most significant byte goes first: 258 becomes six zero bytes, then 1 and 2. Signed
    // values pass through here as two's complement, so -1 is eight 0xff bytes.
    for (int shift = 56; shift >= 0; shift -= 8) out_.push_back(static_cast<char>((v >> shift) & 0xff));
  }
  void i64(int64_t v) { u64(static_cast<uint64_t>(v)); }
  void u8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void text(const std::string& v) {
    for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<char>((v.size() >> shift) & 0xff));
    out_ += v;
  }

  void value(const std::string& v) { text(v); }
  void value(bool v) { u8(v ? 1 : 0); }
  void value(char v) { u8(static_cast<uint8_t>(v)); }
  void value(uint8_t v) { u8(v); }
  void value(int16_t v) { i64(v); }
  void value(int32_t v) { i64(v); }
  void value(int64_t v) { i64(v); }
  // Floats are widened to double, so both take eight bytes and the reader needs just one branch
  // for them.
  void value(float v) { value(static_cast<double>(v)); }
  void value(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    u64(bits);
  }
  void value(std::monostate) {}
  template <typename T>
  void value(const std::vector<T>& values) {
    u64(values.size());
    // The cast selects the overload of the element type even where indexing yields a proxy, as it
    // may for vector<bool>.
    for (size_t i = 0; i < values.size(); ++i) value(static_cast<T>(values[i]));
  }

  // Writes the number of entries, then for each its key, its type, the index of the variant
  // alternative held, and the value. The index is what tells the reader how to parse the value;
  // the type tells it whether nested properties follow.
  void properties(const sEventProperties& properties) {
    u64(properties.size());
    for (auto it = properties.getIterator(); it->hasNext();) {
      const std::string& key = it->next();
      const fObject* held = properties.get(key);
      text(key);
      i64(held->getType());
      u8(static_cast<uint8_t>(held->value().index()));
      std::visit([this](const auto& v) { value(v); }, held->value());
      if (held->getType() == fObject::DICTIONARY) {
        properties_(properties.getDictionary(key));
      } else if (held->getType() == fObject::DICTIONARY_ARRAY) {
        std::vector<const sEventProperties*> nested = properties.getDictionaryArray(key);
        u64(nested.size());
        for (const sEventProperties* one : nested) properties_(one);
      }
    }
  }

 private:
  void properties_(const sEventProperties* nested) {
    // The leading byte tells a missing dictionary from an empty one on the wire, and gives each
    // array element at least one byte, which the reader's count check relies on.
    u8(nested != nullptr ? 1 : 0);
    if (nested != nullptr) properties(*nested);
  }
  std::string& out_;
};

// Reads from a string it only refers to, so the field has to outlive the reader. The cursor at_
// never passes the end, because the primitive reads call need before they advance it.
class Reader {
 public:
  explicit Reader(const std::string& in) : in_(in) {}
  uint64_t u64() {
    need(8);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<unsigned char>(in_[at_++]);
    return v;
  }
  int64_t i64() { return static_cast<int64_t>(u64()); }
  uint8_t u8() {
    need(1);
    return static_cast<unsigned char>(in_[at_++]);
  }
  std::string text() {
    need(4);
    size_t n = 0;
    for (int i = 0; i < 4; ++i) n = (n << 8) | static_cast<unsigned char>(in_[at_++]);
    need(n);
    std::string v = in_.substr(at_, n);
    at_ += n;
    return v;
  }
  // A count of elements, each taking at least one byte.
  size_t count() {
    uint64_t n = u64();
    // Bounding the count by the bytes left stops a corrupt field from driving a huge loop: a count
    // of 50 with 20 bytes left is refused before any element is read.
    if (n > in_.size() - at_) throw sProtocolException("Count beyond its field");
    return static_cast<size_t>(n);
  }
  bool done() const noexcept { return at_ == in_.size(); }

  template <typename T>
  T read() {
    if constexpr (std::is_same_v<T, std::string>) {
      return text();
    } else if constexpr (std::is_same_v<T, bool>) {
      return u8() != 0;
    } else if constexpr (std::is_same_v<T, char>) {
      return static_cast<char>(u8());
    } else if constexpr (std::is_same_v<T, uint8_t>) {
      return u8();
    } else if constexpr (std::is_same_v<T, float> || std::is_same_v<T, double>) {
      uint64_t bits = u64();
      double v;
      std::memcpy(&v, &bits, sizeof v);
      return static_cast<T>(v);
    } else if constexpr (std::is_same_v<T, std::monostate>) {
      return {};
    } else if constexpr (std::is_integral_v<T>) {
      // Integers of 16, 32 and 64 bits all travel as eight bytes and are narrowed here; an int16_t
      // of -2 comes back from eight bytes as -2.
      return static_cast<T>(i64());
    } else {
      T values;
      size_t n = count();
      for (size_t i = 0; i < n; ++i) values.push_back(read<typename T::value_type>());
      return values;
    }
  }

  template <size_t... I>
  fObject::Value valueAt(size_t index, std::index_sequence<I...>) {
    fObject::Value v;
    // The fold tries the alternatives in order and stops at the match, so exactly one read moves
    // the cursor. With index 2, the first two terms are false and the third reads. The index is a
    // position in fObject::Value, so reordering that variant changes the format.
    bool known = ((index == I ? (v = read<std::variant_alternative_t<I, fObject::Value>>(), true) : false) || ...);
    if (!known) throw sProtocolException("Unknown property value kind");
    return v;
  }

  std::unique_ptr<sEventProperties> properties(int depth) {
    // The outermost properties have depth 0 and each nesting adds one, so depth 32 is still read
    // and 33 is refused.
    if (depth > kMaxDepth) throw sProtocolException("Properties nested too deep");
    auto properties = std::make_unique<sEventProperties>();
    size_t n = count();
    for (size_t i = 0; i < n; ++i) {
      std::string key = text();
      int type = static_cast<int>(i64());
      size_t index = u8();
      // This is read for dictionary types too, although their branches drop it: the writer always
      // emits it, and the nested properties start after it.
      fObject::Value v = valueAt(index, std::make_index_sequence<std::variant_size_v<fObject::Value>>());
      if (type == fObject::DICTIONARY) {
        properties->put(key, nested(depth));
      } else if (type == fObject::DICTIONARY_ARRAY) {
        std::vector<std::unique_ptr<sEventProperties>> all;
        size_t m = count();
        for (size_t j = 0; j < m; ++j) all.push_back(nested(depth));
        properties->put(key, std::move(all));
      } else {
        properties->putValue(key, fObject(type, std::move(v)));
      }
    }
    return properties;
  }

 private:
  std::unique_ptr<sEventProperties> nested(int depth) {
    // A dictionary written as missing comes back as an empty one, so the difference does not
    // survive a round trip.
    return u8() != 0 ? properties(depth + 1) : std::make_unique<sEventProperties>();
  }
  void need(size_t n) const {
    // Comparing with the bytes left, rather than adding n to at_, cannot overflow however large n
    // is.
    if (n > in_.size() - at_) throw sProtocolException("Field shorter than its content");
  }
  const std::string& in_;
  size_t at_ = 0;
};

}  // namespace

std::string attributes(const sChannelAttributes& a) {
  std::string out;
  Writer w(out);
  // This order is the format, and readAttributes repeats it call for call.
  w.text(a.getName());
  w.i64(a.getChannelMode());
  w.i64(a.getType());
  w.i64(a.getMaxEvents());
  w.i64(a.getTTL());
  w.u8(a.getUseJMSEngine());
  w.u8(a.getUseMergeEngine());
  w.u8(a.getProperties().getHonorCapacityWhenFull());
  w.i64(a.getUniqueId());
  w.value(a.getProtobufDescriptors());
  return out;
}

sChannelAttributes readAttributes(const std::string& field) {
  Reader r(field);
  sChannelAttributes a;
  a.setName(r.text());
  a.setChannelMode(static_cast<int>(r.i64()));
  a.setType(static_cast<int>(r.i64()));
  a.setMaxEvents(r.i64());
  a.setTTL(r.i64());
  a.useJMSEngine(r.u8() != 0);
  a.useMergeEngine(r.u8() != 0);
  a.getProperties().setHonorCapacityWhenFull(r.u8() != 0);
  a.setUniqueId(r.i64());
  a.setProtobufDescriptors(r.read<std::vector<std::string>>());
  return a;
}

std::string event(const sConsumeEvent& e) {
  std::string out;
  Writer w(out);
  w.i64(e.getEventID());
  w.text(e.getEventTag());
  // The flag keeps null data apart from empty data, since both are followed by a text of length 0.
  w.u8(e.getEventData() != nullptr);
  w.text(std::string(e.getEventData() != nullptr ? e.getEventData() : "", e.getEventDataLength()));
  // Bit 0 is transient and bit 1 persistent, so a persistent event that is not transient has the
  // value 2.
  w.u8(static_cast<uint8_t>((e.isTransient() ? 1 : 0) | (e.isPersistent() ? 2 : 0)));
  w.u8(e.getProperties() != nullptr);
  if (e.getProperties() != nullptr) w.properties(*e.getProperties());
  return out;
}

std::shared_ptr<sConsumeEvent> readEvent(const std::string& field) {
  Reader r(field);
  int64_t id = r.i64();
  std::string tag = r.text();
  bool hasData = r.u8() != 0;
  std::string data = r.text();
  auto e = std::make_shared<sConsumeEvent>(std::move(tag), hasData ? data.data() : nullptr, data.size());
  e->setEventID(id);
  uint8_t flags = r.u8();
  e->setTransient((flags & 1) != 0);
  e->setPersistent((flags & 2) != 0);
  if (r.u8() != 0) e->setProperties(r.properties(0));
  // Bytes left over mean that the two sides disagree about the layout, so the event is refused
  // rather than returned half understood.
  if (!r.done()) throw sProtocolException("Event field longer than its event");
  return e;
}

std::string permissions(const std::vector<sStorePermission>& list) {
  std::string out;
  Writer w(out);
  w.u64(list.size());
  for (const sStorePermission& p : list) {
    // An entry is the group flag, the name and the mask; the flag later decides which factory
    // rebuilds it.
    w.u8(p.isGroup());
    w.text(p.getName());
    w.i64(p.getMask());
  }
  return out;
}

std::vector<sStorePermission> readPermissions(const std::string& field) {
  Reader r(field);
  std::vector<sStorePermission> list;
  size_t n = r.count();
  for (size_t i = 0; i < n; ++i) {
    bool group = r.u8() != 0;
    std::string name = r.text();
    long mask = static_cast<long>(r.i64());
    list.push_back(group ? sStorePermission::createForGroup(name, mask) : sStorePermission::createForUser(name, mask));
  }
  return list;
}

std::string integer(int64_t value) {
  std::string out;
  Writer(out).i64(value);
  return out;
}

int64_t readInteger(const std::string& field) {
  Reader r(field);
  int64_t v = r.i64();
  // With the check inside i64, this accepts exactly eight bytes: seven fail there, nine fail here.
  if (!r.done()) throw sProtocolException("Integer field of another length");
  return v;
}

}  // namespace com::vontix::skelder::encoding
