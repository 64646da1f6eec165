// PreparedEventExpressionSetter: what binding one `?` parameter of a
// prepared embedded event expression does to an instance: a timer setter
// stores a duration, a volume setter writes one bound into one dimension
// of one template's match volume through the field type's match
// operation, as the same constraint written with a literal does. Setters
// keep no value; the generator makes one per parameter and the prepared
// template owns them.
//
//   setter->set(value, type, instance);
//
// Thread safety: immutable; set runs on the instance's creator thread.
#ifndef VQENGINE_JAVA_EXPRESSIONS_PREPAREDEVENTEXPRESSIONSETTER_H
#define VQENGINE_JAVA_EXPRESSIONS_PREPAREDEVENTEXPRESSIONSETTER_H

#include <cstdint>

#include "runtime/ZavuvivivuValue.h"

namespace com::veloq::zavuvivivu {

class HyperVolume;
class PreparedEmbeddedEventExpression;
class ZavuvivivuType;

class PreparedEventExpressionSetter {
 public:
  virtual ~PreparedEventExpressionSetter() = default;
  virtual void set(ZavuvivivuValue value, ZavuvivivuType* type, PreparedEmbeddedEventExpression* target) = 0;
};

// Sets timer duration timerSlot to the value's float.
class PEEETimerSetter final : public PreparedEventExpressionSetter {
 public:
  explicit PEEETimerSetter(uint32_t timerSlot) : timerSlot(timerSlot) {}
  void set(ZavuvivivuValue value, ZavuvivivuType* type, PreparedEmbeddedEventExpression* target) override;

  const uint32_t timerSlot;
};

// Writes a bound into dimension fieldIndex of match volume volumeIndex.
class PEEEHyperVolumeSetter : public PreparedEventExpressionSetter {
 public:
  // Which match operation of the field's type binding applies.
  enum class Operation {
    kExactMatch,
    kLessThan,
    kLessThanEqual,
    kGreaterThan,
    kGreaterThanEqual,
    kLHS,
    kLHSExclusive,
    kRHS,
    kRHSExclusive,
  };

  PEEEHyperVolumeSetter(uint32_t volumeIndex, uint32_t fieldIndex) : volumeIndex(volumeIndex), fieldIndex(fieldIndex) {}
  void set(ZavuvivivuValue value, ZavuvivivuType* type, PreparedEmbeddedEventExpression* target) override;
  virtual Operation operation() const = 0;
  // One bound written into dimension field of volume through type's match
  // operation (what a literal constraint does at once).
  static void applyOperation(Operation operation, HyperVolume& volume, ZavuvivivuType* type, unsigned field,
                             ZavuvivivuValue value);

  const uint32_t volumeIndex;
  const uint32_t fieldIndex;
};

namespace preparedsetter {
template <PEEEHyperVolumeSetter::Operation kOperation>
class VolumeSetter final : public PEEEHyperVolumeSetter {
 public:
  using PEEEHyperVolumeSetter::PEEEHyperVolumeSetter;
  Operation operation() const override { return kOperation; }
};
}  // namespace preparedsetter

using PEEEHyperVolumeExactMatchSetter = preparedsetter::VolumeSetter<PEEEHyperVolumeSetter::Operation::kExactMatch>;
using PEEEHyperVolumeLessThanSetter = preparedsetter::VolumeSetter<PEEEHyperVolumeSetter::Operation::kLessThan>;
using PEEEHyperVolumeLessThanEqualSetter =
    preparedsetter::VolumeSetter<PEEEHyperVolumeSetter::Operation::kLessThanEqual>;
using PEEEHyperVolumeGreaterThanSetter = preparedsetter::VolumeSetter<PEEEHyperVolumeSetter::Operation::kGreaterThan>;
using PEEEHyperVolumeGreaterThanEqualSetter =
    preparedsetter::VolumeSetter<PEEEHyperVolumeSetter::Operation::kGreaterThanEqual>;
using PEEEHyperVolumeLHSSetter = preparedsetter::VolumeSetter<PEEEHyperVolumeSetter::Operation::kLHS>;
using PEEEHyperVolumeLHSExclusiveSetter = preparedsetter::VolumeSetter<PEEEHyperVolumeSetter::Operation::kLHSExclusive>;
using PEEEHyperVolumeRHSSetter = preparedsetter::VolumeSetter<PEEEHyperVolumeSetter::Operation::kRHS>;
using PEEEHyperVolumeRHSExclusiveSetter = preparedsetter::VolumeSetter<PEEEHyperVolumeSetter::Operation::kRHSExclusive>;

}  // namespace com::veloq::zavuvivivu

#endif
