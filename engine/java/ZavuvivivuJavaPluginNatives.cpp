#include "java/ChannelPlugin.h"
#include "java/ContextPlugin.h"
#include "java/ZavuvivivuJavaPluginType.h"
#include "java/ZavuvivivuPlugin.h"

namespace com::veloq::zavuvivivu {

void ZavuvivivuJavaPluginType::initNatives(const java::details::JAPI& api) {
  jplugin::ZavuvivivuPlugin::init(api);
  jplugin::ContextPlugin::init(api);
  jplugin::ChannelPlugin::init(api);
}

}  // namespace com::veloq::zavuvivivu
