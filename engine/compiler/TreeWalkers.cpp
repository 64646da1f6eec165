/*
 * Builds the table on first use, so start-up code may fill it in any order.
 */
#include "compiler/TreeWalkers.h"

namespace com::veloq::zavuvivivu {

TreeWalkers& treeWalkers() {
  static TreeWalkers table;
  return table;
}

}  // namespace com::veloq::zavuvivivu
