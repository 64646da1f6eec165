// Deep copy of a list.
#include "connectivity/list_t.h"

namespace com::tarnwell::connectivity10_11_1 {

list_t list_t::copy() const {
  trw_underlying_data_t v{};
  v.tag = trw_list;
  v.payload.list = v_;
  return list_t(trw_copy_data(v).payload.list);
}

}  // namespace com::tarnwell::connectivity10_11_1
