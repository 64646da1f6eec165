// PropertyTransform: rewrites a configured value through a transform class
// (for instance one that decrypts a password).
//
// The transform classes are Java classes; until the adapter's Java side
// runs them, every call answers null, so that a configuration with a
// transform fails its rewrite instead of using the untransformed value.
//
// Thread safety: as the configuration loader's.
#ifndef VUD_PROPERTYTRANSFORM_H
#define VUD_PROPERTYTRANSFORM_H

namespace vud {

// The transformed value (allocated with xmlMalloc) or null on failure.
char* callPropertyTransformMethod(const char* transformClass, const char* options, const char* value);

}  // namespace vud

#endif
