// Full-screen capture at the screen's size (1920x1080 under the test runner),
// through shared memory and through XGetImage, in one run: the raw grab of
// the server's pixels, and the whole capture including the RGBA conversion.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "platform/x11/screen.h"
#include "platform/x11/x11_common.h"

#include "x11_raw_grab.h"

using velistra::platform::x11::open_display;
using velistra::platform::x11::X11Screen;

namespace {

// Registered benchmarks receive nothing but a State, so main passes them the display, screen and
// segment through these globals. They are set before the runs start and point at objects that main
// keeps alive until it returns.
Display* g_display = nullptr;
X11Screen* g_screen = nullptr;
XShmSegmentInfo g_shm{};
XImage* g_shm_image = nullptr;

bool setup_raw_shm() {
  g_shm_image = velistra::bench::attach_root_shm(g_display, g_shm);
  return g_shm_image != nullptr;
}

// Every iteration fills the same shared image, so the loop has no allocation and no pixel transfer
// over the X connection.
void BM_RawGrab_XShm(benchmark::State& state) {
  const Window root = DefaultRootWindow(g_display);
  for (auto _ : state) {
    XShmGetImage(g_display, root, g_shm_image, 0, 0, AllPlanes);
    benchmark::DoNotOptimize(g_shm_image->data[0]);
  }
}

// Xlib allocates a new image on each pass and the pixels arrive through the connection. Freeing
// the image is also inside the timed loop, so its cost counts.
void BM_RawGrab_XGetImage(benchmark::State& state) {
  Display* d = g_display;
  const int scr = DefaultScreen(d);
  for (auto _ : state) {
    XImage* img = XGetImage(d, RootWindow(d, scr), 0, 0, unsigned(DisplayWidth(d, scr)),
                            unsigned(DisplayHeight(d, scr)), AllPlanes, ZPixmap);
    benchmark::DoNotOptimize(img->data[0]);
    XDestroyImage(img);
  }
}

void capture(benchmark::State& state, X11Screen::Method method) {
  const auto size = g_screen->primary_size();
  for (auto _ : state) {
    auto img = g_screen->capture_with(method, 0, 0, size.width, size.height);
    if (!img) state.SkipWithError(img.error().message.c_str());
    benchmark::DoNotOptimize(img->rgba.data());
  }
}
void BM_Capture_XShm(benchmark::State& s) { capture(s, X11Screen::Method::Shm); }
void BM_Capture_XGetImage(benchmark::State& s) { capture(s, X11Screen::Method::GetImage); }

// Registration happens before main; the functions run only from RunSpecifiedBenchmarks, when the
// globals are filled.
BENCHMARK(BM_RawGrab_XShm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawGrab_XGetImage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture_XShm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Capture_XGetImage)->Unit(benchmark::kMillisecond);

class Collector : public benchmark::ConsoleReporter {
 public:
  // Despite the name, values are in the unit set at registration, milliseconds here. Only
  // quotients are taken, so the unit cancels out.
  std::map<std::string, double> ns_per_iter;
  void ReportRuns(const std::vector<Run>& runs) override {
    // Runs that failed or did no iterations leave no entry, which later suppresses their ratio
    // line.
    for (auto& r : runs)
      if (!r.error_occurred && r.iterations > 0) ns_per_iter[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  auto d = open_display("");
  if (!d) {
    std::fprintf(stderr, "capture_bench: %s\nrun it on a display, e.g. tests/x11/run_with_xvfb.sh %s\n",
                 d.error().message.c_str(), argv[0]);
    return 1;
  }
  g_display = d->get();
  // The screen object gets a connection of its own, separate from the one used for the raw grabs.
  auto screen_display = open_display("");
  X11Screen screen(std::move(*screen_display));
  g_screen = &screen;
  if (!screen.shm_available() || !setup_raw_shm()) {
    std::fprintf(stderr, "capture_bench: the X server offers no shared memory\n");
    return 1;
  }
  std::printf("screen %dx%d\n", DisplayWidth(g_display, 0), DisplayHeight(g_display, 0));
  // Takes the library's own flags out of argv, so a filter may leave some benchmarks without a
  // result.
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // With 2 ms for shared memory and 9 ms for XGetImage it prints 4.5x; shm + 3 skips the "BM_"
  // prefix.
  auto ratio = [&](const char* shm, const char* get) {
    auto a = reporter.ns_per_iter.find(shm), b = reporter.ns_per_iter.find(get);
    if (a == reporter.ns_per_iter.end() || b == reporter.ns_per_iter.end() || a->second <= 0) return;
    std::printf("%-28s XShm is %.1fx faster than XGetImage\n", shm + 3, b->second / a->second);
  };
  ratio("BM_RawGrab_XShm", "BM_RawGrab_XGetImage");
  ratio("BM_Capture_XShm", "BM_Capture_XGetImage");
  benchmark::Shutdown();
  // Detaching needs the display still open, so it happens before d goes out of scope.
  XShmDetach(g_display, &g_shm);
  shmdt(g_shm.shmaddr);
  return 0;
}
