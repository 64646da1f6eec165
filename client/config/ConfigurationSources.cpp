#include "config/ConfigurationSources.h"

#include <algorithm>

namespace com::veloq {

void ConfigurationSources::record(const std::string& keyPath, const std::string& file) {
  std::lock_guard<std::mutex> held(mutex_);
  std::vector<std::string>& files = files_[keyPath];
  if (std::find(files.begin(), files.end(), file) == files.end()) files.push_back(file);
}

std::string ConfigurationSources::fileOf(const std::string& keyPath) const {
  std::lock_guard<std::mutex> held(mutex_);
  // The deepest recorded key first: keyPath itself, then each parent.
  for (std::string path = keyPath;;) {
    if (auto found = files_.find(path); found != files_.end() && !found->second.empty()) {
      const std::vector<std::string>& files = found->second;
      if (files.size() == 1) return files.front();
      std::string text = "one of ";
      for (size_t i = 0; i < files.size(); ++i) text += (i == 0 ? "" : ", ") + files[i];
      return text;
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    path.erase(slash);
  }
}

std::string ConfigurationSources::inFile(const std::string& keyPath) const {
  const std::string file = fileOf(keyPath);
  return file.empty() ? file : " in " + file;
}

void ConfigurationSources::assign(const ConfigurationSources& other) {
  if (&other == this) return;
  std::scoped_lock held(mutex_, other.mutex_);
  files_ = other.files_;
}

void ConfigurationSources::clear() {
  std::lock_guard<std::mutex> held(mutex_);
  files_.clear();
}

ConfigurationSources& ConfigurationSources::process() {
  // Never destroyed: components may name a file while the process ends.
  static ConfigurationSources* const sources = new ConfigurationSources();
  return *sources;
}

}  // namespace com::veloq
