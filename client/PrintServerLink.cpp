/*
 * Wraps one libcups connection whose waits are bounded. Open connects with the stall as the
 * connect timeout and installs OnWait, which libcups calls every kTick seconds while it waits.
 * OnWait returns 0 to abort the call when the stop flag is set or when moves_, bumped by Moved
 * from the sending thread, has not changed for stall_.
 */
#include "PrintServerLink.h"

#include <cups/cups.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {
// How often a wait looks at the clock and at a cancel.
constexpr double kTick = 0.2;
}  // namespace

TPrintServerLink::TPrintServerLink(std::chrono::milliseconds stall,
                                   const std::atomic<bool>* stop)
    : stall_(stall), stop_(stop) {}

TPrintServerLink::~TPrintServerLink() {
  if (http_) httpClose(http_);
}

bool TPrintServerLink::Open() {
  // A connection of this thread's own: the library's default one belongs to the thread that
  // made it.
  server_ = cupsServer();
  int cancel = 0;
  // The local cancel flag is never set; connecting is bounded only by the timeout.
  http_ = httpConnect2(server_.c_str(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                       int(stall_.count()), &cancel);
  if (!http_) {
    const int error = errno;
    if (error == ETIMEDOUT) timedOut_ = true;
    error_ = Describe(std::string("cannot be reached: ") + std::strerror(error));
    return false;
  }
  stillSince_ = std::chrono::steady_clock::now();
  httpSetTimeout(http_, kTick, &TPrintServerLink::OnWait, this);
  return true;
}

std::string TPrintServerLink::Describe(const std::string& text) const {
  return "the print scheduler (" + server_ + ") " + text;
}

int TPrintServerLink::OnWait(http_t*, void* data) {
  auto* self = static_cast<TPrintServerLink*>(data);
  if (self->stop_ && self->stop_->load()) return 0;
  const auto now = std::chrono::steady_clock::now();
  const unsigned moves = self->moves_.load();
  if (moves != self->seenMoves_) {
    self->seenMoves_ = moves;
    self->stillSince_ = now;
  }
  // Returning 1 keeps libcups waiting.
  if (now - self->stillSince_ < self->stall_) return 1;
  self->timedOut_ = true;
  return 0;
}
