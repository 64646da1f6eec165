// esq::Link and esq::LinkList: the intrusive circular lists of the stream
// network (the flows with items, the flows to delete, a group writer's ring,
// a flow's writer and reader ends).
//
//   class Flow : public Link { ... };
//   LinkList<Flow> flows;
//   flows.pushBack(*flow);              // flow->isLinked()
//   flow->unlink();                     // constant time, from any list
//
// An unlinked link points to itself, so unlinking twice is harmless and an
// object knows whether it sits in some list. A link unlinks itself when it
// is destroyed; a list head unlinks every member when it is. T derives from
// Link (not virtually); an object in several lists at once derives from one
// Link per list.
//
// Thread safety: none; a list belongs to one monitor instance's network.
#ifndef VQENGINE_STREAMS_LINK_H
#define VQENGINE_STREAMS_LINK_H

namespace com::veloq::zavuvivivu::esq {

class Link {
 public:
  Link() noexcept : prev_(this), next_(this) {}
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;
  ~Link() { unlink(); }

  bool isLinked() const { return next_ != this; }
  void unlink() {
    prev_->next_ = next_;
    next_->prev_ = prev_;
    prev_ = next_ = this;
  }
  // Links this (which must be unlinked) just before at: at the end of the
  // list whose head is at.
  void linkBefore(Link& at) {
    prev_ = at.prev_;
    next_ = &at;
    at.prev_->next_ = this;
    at.prev_ = this;
  }
  // This (unlinked) takes other's place in its list; other ends unlinked.
  void takePlaceOf(Link& other) {
    if (!other.isLinked()) return;
    linkBefore(other);
    other.unlink();
  }
  Link* next() const { return next_; }

 private:
  Link* prev_;
  Link* next_;
};

template <class T>
class LinkList {
 public:
  LinkList() = default;
  LinkList(const LinkList&) = delete;
  LinkList& operator=(const LinkList&) = delete;
  ~LinkList() { unlinkAll(); }

  bool empty() const { return !head_.isLinked(); }
  // The first member; the list must not be empty.
  T* front() const { return static_cast<T*>(head_.next()); }
  void pushBack(T& member) { static_cast<Link&>(member).linkBefore(head_); }
  // Unlinks every member.
  void unlinkAll() {
    while (!empty()) static_cast<Link*>(front())->unlink();
  }
  // Calls f on every member in list order; f may unlink (or delete) the
  // member it is given, but no other.
  template <class F>
  void forEach(F&& f) const {
    for (Link* at = head_.next(); at != &head_;) {
      Link* following = at->next();
      f(static_cast<T*>(at));
      at = following;
    }
  }
  // The list moves to this head (which must be empty): other ends empty.
  void takeOver(LinkList& other) { head_.takePlaceOf(other.head_); }

 private:
  // Only the head's own links change; the list is logically const.
  mutable Link head_;
};

}  // namespace com::veloq::zavuvivivu::esq

#endif
