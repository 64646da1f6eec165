// A ROZ plug-in in C++: one class whose member functions become ROZ
// methods, exported by one macro; the server loads it as libStats.so when a
// monitor imports "Stats".
#include <cmath>
#include <string>

#include "eplplugin/epl_plugin.h"

class Stats : public com::veloq::epl10_11_1::EPLPlugin<Stats> {
 public:
  Stats() : EPLPlugin("Stats") {}

  // The hypotenuse of a right triangle.
  double hypot(double a, double b) { return std::hypot(a, b); }
  // How many times text occurs in a line.
  long occurrences(std::string line, std::string text) {
    if (text.empty()) return 0;
    long count = 0;
    for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + text.size())) ++count;
    return count;
  }

  static void initialize(com::veloq::epl10_11_1::MethodData<Stats>& methods) {
    methods.add<&Stats::hypot>("hypot");              // action<float, float> returns float
    methods.add<&Stats::occurrences>("occurrences");  // action<string, string> returns integer
  }
};

VQ_DECLARE_EPL_PLUGIN(Stats)
