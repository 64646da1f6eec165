// Replacing stored copies of the product's own ROZ files by the files now
// installed under VELOQ_HOME, during recovery.
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "types/CodeSource.h"
#include "config/FileText.h"
#include "logging/LoggingService.h"
#include "runtime/EngineLogger.h"
#include "runtime/HashUtil.h"

namespace com::veloq::zavuvivivu {

std::vector<CodeSource::UpgradeRule> CodeSource::upgradeRules;

// The product ships no ROZ files of its own yet; a file it starts shipping
// gets its row here (identifying type, path under VELOQ_HOME, the files it
// needs, digests of copies that must be upgraded by hand).
const std::vector<CodeSource::UpgradeRule>& CodeSource::shippedUpgradeRules() {
  static const std::vector<UpgradeRule> rules;
  return rules;
}

namespace {

// The first rule whose identifying type manifest holds, or null.
const CodeSource::UpgradeRule* matchingRule(CodeSource::Manifest& manifest) {
  for (const CodeSource::UpgradeRule& rule : CodeSource::upgradeRules) {
    if (manifest.contains(rule.identifyingType)) return &rule;
  }
  return nullptr;
}

std::string readRaw(const std::string& path) {
  std::string encoding;
  return com::veloq::readEntireFile(path, "", encoding, true);
}

std::string digestOf(const std::string& bytes) {
  return HashUtil::hash(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                        HashUtil::Hash::ALG_MD5);
}

}  // namespace

std::vector<CodeSource::Ref> CodeSource::upgrade() {
  const std::vector<Ref> unchanged{Ref(this)};
  // Set, even empty, it turns upgrading off.
  if (std::getenv("VQ_NO_SOURCEFILE_UPGRADE") != nullptr) return unchanged;
  const UpgradeRule* rule = matchingRule(manifest_);
  if (rule == nullptr) return unchanged;
  const char* home = std::getenv("VELOQ_HOME");
  if (home == nullptr) {
    engineLog(logging::LoggingService::DEBUG, "Couldn't upgrade %s because we don't have an VELOQ_HOME",
              getFilename());
    return unchanged;
  }
  if (rule->skipHashes.count(hash_) != 0) {
    engineLog(logging::LoggingService::INFO, "Skipped upgrade of %s. %s", rule->sourceFile.c_str(),
              rule->skipReason.c_str());
    return unchanged;
  }
  // Sources made here are released with this list when a later step fails,
  // which takes them out of the registry again.
  std::vector<Ref> replacement;
  std::string path = std::string(home) + "/" + rule->sourceFile;
  try {
    const std::string installed = readRaw(path);
    if (digestOf(installed) == hash_) return unchanged;
    replacement.push_back(Ref(new CodeSource(VUZEZEZOVUVER, rule->sourceFile, installed)));
    engineLog(logging::LoggingService::INFO, "Upgraded %s in persistence database from %s/%s", getFilename(), home,
              rule->sourceFile.c_str());
    // Missing prerequisites compile first, the last-listed one before all.
    for (const auto& [typeName, file] : rule->prerequisites) {
      if (findInManifests(typeName)) continue;
      path = std::string(home) + "/" + file;
      const std::string needed = readRaw(path);
      replacement.insert(replacement.begin(), Ref(new CodeSource(VUZEZEZOVUVER, file, needed)));
    }
  } catch (const std::exception&) {
    engineLog(logging::LoggingService::DEBUG, "Couldn't upgrade %s because we couldn't read file %s",
              getFilename(), path.c_str());
    return unchanged;
  }
  return replacement;
}

}  // namespace com::veloq::zavuvivivu
