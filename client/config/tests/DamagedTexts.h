// Damaged copies of valid configuration texts for the readers' robustness
// tests: a reader must turn each into entries or its documented error.
#ifndef VQCLIENT_CONFIG_TESTS_DAMAGEDTEXTS_H
#define VQCLIENT_CONFIG_TESTS_DAMAGEDTEXTS_H

#include <random>
#include <string>
#include <vector>

namespace com::veloq {

// Every cut of each valid text, then `copies` copies of each with three
// random pieces of noise: written over one byte, or inserted between two
// when insert is set. The same seed gives the same texts.
inline std::vector<std::string> damagedTexts(const std::vector<std::string>& valid,
                                             const std::vector<std::string>& noise, int copies, bool insert) {
  std::mt19937 random(20240611);
  std::vector<std::string> texts;
  for (const std::string& text : valid) {
    for (size_t cut = 0; cut <= text.size(); ++cut) texts.push_back(text.substr(0, cut));
    for (int i = 0; i < copies; ++i) {
      std::string damaged = text;
      for (int k = 0; k < 3; ++k) {
        size_t at = random() % (damaged.size() + (insert ? 1 : 0));
        damaged.replace(at, insert ? 0 : 1, noise[random() % noise.size()]);
      }
      texts.push_back(damaged);
    }
  }
  return texts;
}

}  // namespace com::veloq

#endif
