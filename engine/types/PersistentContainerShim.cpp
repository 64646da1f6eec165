#include "types/PersistentContainerShim.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/Decimal64.h"
#include "runtime/SnapshotHandover.h"
#include "vqtl/Hash.h"
#include "vqtl/HashMap.h"
#include "vqtl/HashTypeUtil.h"

namespace com::veloq::zavuvivivu::persistence {

namespace {

// Hash and equality of logged keys: texts and integers as vqtl hashes them;
// booleans as the integers 1 and 0; floats by their bits except that both
// zeros share the hash 2, equal by value; decimals by value.
template <typename K>
struct LogKeyUtil : vqtl::TypeUtil<K> {};

template <>
struct LogKeyUtil<bool> {
  static uint64_t hash(bool key) { return vqtl::murmurHash64A8(key ? 1 : 0); }
  static bool equal(bool a, bool b) { return a == b; }
};

template <>
struct LogKeyUtil<double> {
  static uint64_t hash(double key) {
    if (key == 0.0) return 2;
    uint64_t bits;
    std::memcpy(&bits, &key, 8);
    return vqtl::murmurHash64A8(bits);
  }
  static bool equal(double a, double b) { return a == b; }
};

template <>
struct LogKeyUtil<decimal64> {
  static uint64_t hash(decimal64 key) { return key.hash(); }
  static bool equal(decimal64 a, decimal64 b) { return a == b; }
};

// The logged key of a key cell, and back.
std::string keyOf(CellValue c, std::string*) { return c.s == nullptr ? std::string() : std::string(c.s); }
double keyOf(CellValue c, double*) { return c.f; }
uint64_t keyOf(CellValue c, uint64_t*) { return c.u; }
bool keyOf(CellValue c, bool*) { return (c.u & 1) != 0; }
decimal64 keyOf(CellValue c, decimal64*) { return decimal64::fromBits(c.u); }

CellValue cellOfKey(const std::string& k) { return cellOfText(k.c_str()); }
CellValue cellOfKey(double k) { CellValue c; c.f = k; return c; }
CellValue cellOfKey(uint64_t k) { CellValue c; c.u = k; return c; }
CellValue cellOfKey(bool k) { CellValue c; c.u = k ? 1 : 0; return c; }
CellValue cellOfKey(decimal64 k) { CellValue c; c.u = k.bits(); return c; }

// Whether two equal keys also have the same cell, bit for bit (1.0 and 1.00
// are equal decimals with different cells).
template <typename K>
bool sameCell(const K& a, const K& b) {
  if constexpr (std::is_same_v<K, std::string>) {
    return a == b;
  } else {
    return cellOfKey(a).u == cellOfKey(b).u;
  }
}

using Shim = PersistentContainerShim<DictionaryHeader, NoMutexRef>;

}  // namespace

// The log of one key type.
template <typename K, typename Base>
class PersistentContainerImpl<DictionaryHeader, NoMutexRef, K, Base> : public Base {
 public:
  using ContentsTable = typename Shim::ContentsTable;
  using Util = LogKeyUtil<K>;

  struct ContainerState {
    // Each added key under itself, so that the cell it was added with can
    // be compared with a removed one.
    vqtl::HashMap<K, K, Util> added;
    vqtl::HashMap<std::pair<TypedValuesImpl<1, 1>, ContentsTable>, K, Util> updates;
    vqtl::HashMap<ContentsTable, K, Util> removed;
  };

  using Base::Base;
  ~PersistentContainerImpl() override { delete state_; }

  void addObject(const DictionaryHeader& header, const TypedValuesImpl<8, 1>& row, const ContentsTable& table,
                 bool isNew) {
    ContainerState& s = state();
    K key = keyOf(header.key, static_cast<K*>(nullptr));
    std::pair<TypedValuesImpl<1, 1>, ContentsTable> logged(TypedValuesImpl<1, 1>(row), table);
    if (auto entry = s.updates.find(key)) {
      entry.value() = std::move(logged);
    } else {
      s.updates.add(logged, key);
    }
    if (isNew) s.added.add(key, key);
    noteChange();
  }

  void removeObject(CellValue keyCell, const ContentsTable& table) {
    ContainerState& s = state();
    K key = keyOf(keyCell, static_cast<K*>(nullptr));
    if (s.added.find(key)) {
      s.added.remove(key);
    } else if (!s.removed.find(key)) {
      s.removed.add(table, key);
    }
    s.updates.remove(key);
    noteChange();
  }

  // During a snapshot's pause the log is handed over as it stands and
  // written once the contexts run again; it owns deep copies of its rows.
  void persistImpl() override {
    std::unique_ptr<ContainerState> s(state_);
    state_ = nullptr;
    if (s == nullptr) return;
    const uint64_t id = this->shim->getObjId();
    const TypeDisc kind = this->shim->getKeyKind();
    if (SnapshotHandover::isOpen()) {
      SnapshotHandover::take(std::make_unique<HandedOver>(std::move(s), id, kind));
      return;
    }
    write(*s, id, kind);
  }

  void preDestroyContainer() {
    if (state_ == nullptr) return;
    const uint64_t id = this->shim->getObjId();
    const TypeDisc kind = this->shim->getKeyKind();
    for (auto& slot : state_->removed) {
      DictionaryHeader header(id, cellOfKey(slot.key), kind);
      slot.value->removeRow(header);
    }
    // Pending updates die with the dictionary unwritten.
    delete state_;
    state_ = nullptr;
  }

  bool hasState() const { return state_ != nullptr; }

 private:
  // A log handed over during a snapshot's pause, with its dictionary's id
  // and key kind (the dictionary may be gone when it is written).
  struct HandedOver : SnapshotHandover::Changes {
    HandedOver(std::unique_ptr<ContainerState> state, uint64_t id, TypeDisc kind)
        : state(std::move(state)), id(id), kind(kind) {}
    void write() override { PersistentContainerImpl::write(*state, id, kind); }
    std::unique_ptr<ContainerState> state;
    uint64_t id;
    TypeDisc kind;
  };

  // The rows of log s of the dictionary with id and key kind: one update per
  // logged key, one removal per stored key that left.
  static void write(ContainerState& s, uint64_t id, TypeDisc kind) {
    for (auto& slot : s.updates) {
      DictionaryHeader header(id, cellOfKey(slot.key), kind);
      const ContentsTable& table = slot.value.second;
      TypedValuesImpl<8, 1> values(slot.value.first);
      values.setTypes(table->getSchema().userTypes());
      table->updateRow(header, std::move(values));
    }
    for (auto& slot : s.removed) {
      // A stored key removed and added back has just been rewritten, unless
      // the key that came back has another cell (then both rows would stay).
      auto back = s.added.find(slot.key);
      if (back && sameCell(back.value(), slot.key)) continue;
      DictionaryHeader header(id, cellOfKey(slot.key), kind);
      slot.value->removeRow(header);
    }
  }

  ContainerState& state() {
    if (state_ == nullptr) state_ = new ContainerState;
    return *state_;
  }
  void noteChange() {
    if (!this->shim->isDirty()) this->containerNowDirty();
  }

  ContainerState* state_ = nullptr;
};

namespace {
template <typename K>
using Log = PersistentContainerImpl<DictionaryHeader, NoMutexRef, K, Shim::ContainerBase>;
}  // namespace

template <typename F>
decltype(auto) Shim::apply(F&& f) const {
  switch (keyKind_) {
    case STRING:
    case REFERENCE_OR_STRING:
      return f(static_cast<Log<std::string>*>(log_));
    case FLOAT:
      return f(static_cast<Log<double>*>(log_));
    case INTEGER:
    case REFERENCE:
      return f(static_cast<Log<uint64_t>*>(log_));
    case BOOLEAN:
      return f(static_cast<Log<bool>*>(log_));
    case DECIMAL:
      return f(static_cast<Log<decimal64>*>(log_));
    default:
      // Schema::getType never gives another kind for a key type.
      std::abort();
  }
}

Shim::PersistentContainerShim(TypeDisc keyKind) : keyKind_(keyKind) {
  log_ = apply([this](auto* typed) -> ContainerBase* {
    return new std::remove_pointer_t<decltype(typed)>(this);
  });
}

Shim::PersistentContainerShim(TypeDisc keyKind, uint64_t recoveredId) : PersistentContainerShim(keyKind) {
  setObjId(recoveredId);
}

Shim::~PersistentContainerShim() { delete log_; }

void Shim::persistImpl() {
  log_->persistImpl();
  clearDirty();
}

void Shim::addObject(const DictionaryHeader& header, const TypedValuesImpl<8, 1>& row, const ContentsTable& table,
                     bool isNew) {
  apply([&](auto* log) { log->addObject(header, row, table, isNew); });
}

void Shim::removeObject(CellValue keyCell, const ContentsTable& table, DirtyableObject*) {
  apply([&](auto* log) { log->removeObject(keyCell, table); });
}

void Shim::preDestroyContainer() {
  apply([](auto* log) { log->preDestroyContainer(); });
}

bool Shim::hasPendingChanges() const {
  return apply([](auto* log) { return log->hasState(); });
}

}  // namespace com::veloq::zavuvivivu::persistence
