#include "message/InjectFragmentMerger.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "message/InjectFragment.h"
#include "message/Message.h"
#include "message/MessagingException.h"
#include "vqcommon/vq_memory.h"

namespace com::veloq::message {

InjectFragmentMerger::~InjectFragmentMerger() { reset(); }

bool InjectFragmentMerger::putFragment(const Message* m) {
  if (m_complete || m == nullptr || m->body == nullptr) return false;
  if (m->type != MESSAGETYPE_INJECT_VUZEZEZOVUVER && m->type != MESSAGETYPE_INJECT_ZIVO &&
      m->type != MESSAGETYPE_INJECT_VIZ)
    return false;
  const InjectFragment* fragment = m->getInjectFragment();
  m_fragments.push_back(m);
  m_totalLength += fragment->dataLength;
  if (fragment->isLastFragment) m_complete = true;
  return true;
}

Message* InjectFragmentMerger::getMessage(unsigned long& seq) {
  if (!m_complete) return nullptr;
  auto* out = new Message(MESSAGETYPE_NONE);
  try {
    getMessage(*out, seq);
  } catch (...) {
    delete out;
    throw;
  }
  return out;
}

void InjectFragmentMerger::getMessage(Message& out, unsigned long& seq) {
  if (!m_complete) return;
  if (m_totalLength > UINT32_MAX) throw MessagingException("Injection too large");
  const Message* head = m_fragments.front();
  const InjectFragment* first = head->getInjectFragment();
  const auto total = static_cast<unsigned int>(m_totalLength);
  auto* data = static_cast<unsigned char*>(std::malloc(total == 0 ? 1 : total));
  if (data == nullptr) vq_outOfMemory();
  unsigned int at = 0;
  for (const Message* m : m_fragments) {
    const InjectFragment* fragment = m->getInjectFragment();
    if (fragment->dataLength > 0) std::memcpy(data + at, fragment->data, fragment->dataLength);
    at += fragment->dataLength;
  }
  InjectFragment* joined;
  try {
    joined = new InjectFragment(first->injectId, 0, true, data, total);
    joined->setFilename(first->filename);
  } catch (...) {
    std::free(data);
    throw;
  }
  std::free(data);
  out.first = head->first;
  out.last = head->first;
  out.type = head->type;
  out.body = joined;
  seq = head->first;
}

void InjectFragmentMerger::reset() {
  m_totalLength = 0;
  m_complete = false;
  for (const Message* m : m_fragments) delete m;
  m_fragments.clear();
}

}  // namespace com::veloq::message
