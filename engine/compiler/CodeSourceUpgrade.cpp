/*
 * Supplies an empty list of shipped upgrade rules and an upgrade that returns the source itself as
 * its one result.
 */
#include "compiler/CodeSource.h"

namespace com::veloq::zavuvivivu {

std::vector<CodeSource::UpgradeRule> CodeSource::upgradeRules;

const std::vector<CodeSource::UpgradeRule>& CodeSource::shippedUpgradeRules() {
  static const std::vector<UpgradeRule> rules;
  return rules;
}

std::vector<CodeSource::Ref> CodeSource::upgrade() { return {Ref(this)}; }

}  // namespace com::veloq::zavuvivivu
