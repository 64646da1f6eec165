// EPLAnnotation: one annotation attached to a type dependent, an instance of
// an annotation type. A dependent holds at most one annotation of each
// annotation type, keyed by that type's full name.
//
// Thread safety: immutable once attached.
#ifndef VQENGINE_TYPES_EPLANNOTATION_H
#define VQENGINE_TYPES_EPLANNOTATION_H

namespace com::veloq::zavuvivivu {

class ZavuvivivuType;

class EPLAnnotation {
 public:
  explicit EPLAnnotation(ZavuvivivuType* annotationType) : type_(annotationType) {}
  virtual ~EPLAnnotation() = default;

  ZavuvivivuType* getAnnotationType() const { return type_; }

 private:
  ZavuvivivuType* type_;
};

}  // namespace com::veloq::zavuvivivu

#endif
