/*
 * Keeps one test per thread; a Scope swaps its own in and later restores the hidden one, so scopes
 * must end in reverse order.
 */
#include "compiler/RequesterWatch.h"

#include <utility>

namespace com::veloq::zavuvivivu {

namespace {

thread_local RequesterWatch::Gone installed;

}  // namespace

RequesterWatch::Scope::Scope(Gone gone) : hidden_(std::exchange(installed, std::move(gone))) {}

RequesterWatch::Scope::~Scope() { installed = std::move(hidden_); }

RequesterWatch::Gone RequesterWatch::current() { return installed; }

}  // namespace com::veloq::zavuvivivu
