// InjectFragment: the body of an inject message: one piece of a file being
// injected (ROZ source, an application archive or a package), with the id of
// its injection, its position in it, whether it is the last piece, and the
// file's name when known.
//
// Body on the wire: injectId (8), internalSeqnum (8), isLastFragment (1),
// D (4), D data bytes, F (4; 0xFFFFFFFF for no name), F name bytes and 0x00
// when F > 0. A body that ends right after its data has no name.
//
// Thread safety: not synchronised.
#ifndef VQCLIENT_MESSAGE_INJECTFRAGMENT_H
#define VQCLIENT_MESSAGE_INJECTFRAGMENT_H

#include <cstdint>

namespace com::veloq::message {

class InjectFragment {
 public:
  // Copies the bytes; no file name.
  InjectFragment(unsigned long injectId, unsigned long internalSeqnum, bool isLastFragment, const unsigned char* data,
                 unsigned int length);
  // Reads a fragment body of length bytes. Throws SerialisationException
  // "Inject fragment too short" when a field does not fit, and "Inject
  // fragment file name not null-terminated" when the name's F bytes hold a
  // 0x00 or the byte after them is not one.
  InjectFragment(unsigned char* body, unsigned int length);
  InjectFragment(const InjectFragment& other);
  InjectFragment& operator=(const InjectFragment&) = delete;
  virtual ~InjectFragment();

  // Replaces the file name by a copy; null removes it.
  void setFilename(const char* name);
  // Appends the body at position; with a null buffer only measures.
  void write(unsigned char* buffer, unsigned int& position) const;

  bool operator==(const InjectFragment& other) const;
  bool operator!=(const InjectFragment& other) const { return !(*this == other); }

  uint64_t injectId = 0;
  uint64_t internalSeqnum = 0;
  bool isLastFragment = false;
  unsigned char* data = nullptr;
  uint32_t dataLength = 0;
  char* filename = nullptr;
  uint32_t filenameLength = 0;
};

}  // namespace com::veloq::message

#endif
