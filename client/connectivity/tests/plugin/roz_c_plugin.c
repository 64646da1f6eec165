/* An ROZ plug-in written against the installed C interface alone: one
 * method, twice(integer) -> integer. */
#include <eplplugin/vq_cplugin.h>

static void twice(const VQ_PluginContext_Stubs* context, const VQ_PluginTypeList_Stubs* arguments,
                  VQ_PluginType_Stubs* result, VQ_TypeDiscriminator resultKind) {
  (void)context;
  (void)resultKind;
  VQ_PluginType_Stubs* argument = arguments->functions->getElement(arguments, 0);
  result->functions->setIntegerValue(result, 2 * argument->functions->getIntegerValue(argument));
}

static const char* const integerOnly[] = {"integer"};
static VQ_Function methods[] = {{"twice", twice, 1, integerOnly, "integer"}};

int32_t PluginVersion(const VQ_PluginContext_Stubs* context, uint32_t* version) {
  (void)context;
  *version = VQ_PLUGIN_C_API_VERSION;
  return 0;
}

uint32_t PluginGetCapabilities(const VQ_PluginContext_Stubs* context) {
  (void)context;
  return VQ_CAPABILITY_NON_BLOCKING | VQ_CAPABILITY_CURRENT_API;
}

VQ_ErrorCode InitLibrary(const VQ_PluginContext_Stubs* context, uint32_t* version, uint32_t* count,
                         VQ_Function** table) {
  (void)context;
  if (*version != VQ_PLUGIN_C_API_VERSION) return VQ_ERROR_VERSION_MISMATCH;
  *count = 1;
  *table = methods;
  return VQ_ERROR_NONE;
}

VQ_ErrorCode ShutdownLibrary(const VQ_PluginContext_Stubs* context) {
  (void)context;
  return VQ_ERROR_NONE;
}
