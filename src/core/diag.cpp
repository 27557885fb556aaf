/*
 * Passes each diagnostic line to the installed sink, or to stderr when there is none. One mutex
 * guards both the swap and the sink's run, so a sink must not call diag or set_diag_sink itself.
 * Captures restore the sink they replaced, so nested ones must end in reverse order.
 */
#include "core/diag.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace velistra {

namespace {
std::mutex g_sink_mutex;
DiagSink g_sink;
}  // namespace

void diag(std::string_view line) {
  std::lock_guard lock(g_sink_mutex);
  if (g_sink) {
    g_sink(line);
    return;
  }
  std::string out(line);
  out.push_back('\n');
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

DiagSink set_diag_sink(DiagSink sink) {
  std::lock_guard lock(g_sink_mutex);
  DiagSink old = std::move(g_sink);
  g_sink = std::move(sink);
  return old;
}

struct DiagCapture::Impl {
  mutable std::mutex mutex;
  std::vector<std::string> lines;
};

DiagCapture::DiagCapture() : impl_(new Impl) {
  previous_ = set_diag_sink([impl = impl_](std::string_view line) {
    std::lock_guard lock(impl->mutex);
    impl->lines.emplace_back(line);
  });
}

DiagCapture::~DiagCapture() {
  // Must come before the delete: the swap waits for a running sink call, so none can still be
  // using impl_.
  set_diag_sink(std::move(previous_));
  delete impl_;
}

std::vector<std::string> DiagCapture::lines() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->lines;
}

}  // namespace velistra
