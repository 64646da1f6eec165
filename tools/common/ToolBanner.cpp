#include "common/ToolBanner.h"

#include "server/ZavuvivivuVersion.h"

namespace com::veloq::tools {

std::string versionBanner() {
  return PRODUCT_VERSION " (build " VQ_BUILD_ID " on " VQ_PRODUCT_PLATFORM ")";
}

const char* legalNotice() {
  return "Copyright (c) Veloq. All rights reserved. This program is provided under the terms of its licence\n"
         "agreement; use, copying or distribution outside those terms is not permitted.\n";
}

}  // namespace com::veloq::tools
