/* A ROZ plug-in in C: a table of methods, each a C function that reads its
 * arguments and sets its result through the engine's function tables, and
 * the entry points the server looks up when a monitor imports "Units"
 * (libUnits.so on its library path). */
#include <ctype.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "eplplugin/vq_cplugin.h"

#define EXPORT __attribute__((visibility("default")))

static VQ_PluginType_Stubs* arg(const VQ_PluginTypeList_Stubs* args, uint32_t i) {
  return args->functions->getElement(args, i);
}

/* toFahrenheit(float) returns float */
static void toFahrenheit(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args,
                         VQ_PluginType_Stubs* rval, VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* celsius = arg(args, 0);
  rval->functions->setFloatValue(rval, celsius->functions->getFloatValue(celsius) * 9.0 / 5.0 + 32.0);
}

/* upper(string) returns string: the engine copies the text it is given. */
static void upper(const VQ_PluginContext_Stubs* ctx, const VQ_PluginTypeList_Stubs* args, VQ_PluginType_Stubs* rval,
                  VQ_TypeDiscriminator kind) {
  (void)ctx;
  (void)kind;
  VQ_PluginType_Stubs* text = arg(args, 0);
  const char* from = text->functions->getStringValue(text);
  if (from == NULL) from = "";
  const size_t length = strlen(from);
  char* copy = malloc(length + 1);
  if (copy == NULL) return;
  memcpy(copy, from, length + 1);
  for (char* c = copy; *c != '\0'; ++c) *c = (char)toupper((unsigned char)*c);
  rval->functions->setStringValue(rval, copy);
  free(copy);
}

static const char* const kFloat[] = {"float"};
static const char* const kString[] = {"string"};

static VQ_Function methods[] = {
    {"toFahrenheit", toFahrenheit, 1, kFloat, "float"},
    {"upper", upper, 1, kString, "string"},
};

EXPORT int32_t PluginVersion(const VQ_PluginContext_Stubs* ctx, uint32_t* version) {
  (void)ctx;
  *version = VQ_PLUGIN_C_API_VERSION;
  return 0;
}

EXPORT uint32_t PluginGetCapabilities(const VQ_PluginContext_Stubs* ctx) {
  (void)ctx;
  return VQ_CAPABILITY_NON_BLOCKING | VQ_CAPABILITY_CURRENT_API;
}

EXPORT VQ_ErrorCode InitLibrary(const VQ_PluginContext_Stubs* ctx, uint32_t* version, uint32_t* count,
                                VQ_Function** table) {
  (void)ctx;
  if (*version != VQ_PLUGIN_C_API_VERSION) return VQ_ERROR_VERSION_MISMATCH;
  *count = sizeof methods / sizeof methods[0];
  *table = methods;
  return 0;
}

EXPORT VQ_ErrorCode ShutdownLibrary(const VQ_PluginContext_Stubs* ctx) {
  (void)ctx;
  return 0;
}
