// Template matching: the production matcher against OpenCV's full
// TM_CCOEFF_NORMED search and against the literal search's point, on a
// synthetic 1920x1080 desktop. One line per case on stdout:
//   find_template <case> ours_ms=<x> opencv_ms=<y> ratio=<y/x> same_point=<yes|no>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "engine/template_match.h"
#include "template_match_desktop.h"

using velistra::bench::Rgba;
using velistra::engine::MatchPoint;
namespace detail = velistra::engine::detail;

namespace {

constexpr double kThreshold = 0.85;  // the settings' default

bool g_cpu_time = false;  // --cpu: processor time instead of wall time (a busy machine)

double now_ms() {
  if (g_cpu_time) {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double time_ms(const std::function<void()>& fn, int runs) {
  std::vector<double> t;
  fn();  // warm-up
  for (int i = 0; i < runs; ++i) {
    const double a = now_ms();
    fn();
    t.push_back(now_ms() - a);
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The literal search's point, its windows shared out over threads by rows and
// merged in row order (the same per-window arithmetic as the literal matcher).
std::optional<MatchPoint> reference_point(const Rgba& s, const Rgba& t, double threshold) {
  if (!detail::usable_inputs(s.px.size(), s.width, s.height, t.px.size(), t.width, t.height)) return {};
  const auto sg = velistra::engine::to_grayscale(s.px, s.width, s.height);
  const auto tg = velistra::engine::to_grayscale(t.px, t.width, t.height);
  const auto ts = detail::grey_template_stats(tg.data(), t.width, t.height);
  if (std::sqrt(ts.energy) < 1e-6) return {};
  const std::uint32_t ny = s.height - t.height + 1, nx = s.width - t.width + 1;
  struct RowBest {
    double score = -1.0;
    std::optional<MatchPoint> at;
  };
  std::vector<RowBest> rows(ny);
  std::atomic<std::uint32_t> next{0};
  auto work = [&] {
    for (std::uint32_t y; (y = next.fetch_add(1)) < ny;) {
      RowBest rb;
      for (std::uint32_t x = 0; x < nx; ++x) {
        const auto sc = detail::literal_window_score(sg.data(), s.width, x, y, ts);
        if (sc && *sc > threshold && *sc > rb.score) {
          rb.score = *sc;
          rb.at = MatchPoint{x + t.width / 2, y + t.height / 2};
        }
      }
      rows[y] = rb;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i) pool.emplace_back(work);
  for (auto& th : pool) th.join();
  double best = -1.0;
  std::optional<MatchPoint> result;
  for (const auto& rb : rows)
    if (rb.at && rb.score > best) {
      best = rb.score;
      result = rb.at;
    }
  return result;
}

cv::Mat grey_mat(const Rgba& img) {
  const auto g = velistra::engine::to_grayscale(img.px, img.width, img.height);
  cv::Mat m(static_cast<int>(img.height), static_cast<int>(img.width), CV_8UC1);
  std::memcpy(m.data, g.data(), g.size());
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  // --no-reference skips the literal search; --only <case> runs one case.
  bool skip_reference = false;
  std::string only;
  bool single = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--no-reference") skip_reference = true;
    if (a == "--only" && i + 1 < argc) only = argv[++i], skip_reference = true;
    if (a == "--single") single = true;
    if (a == "--cpu") g_cpu_time = true;
  }
  // --single: both sides on one thread (for a machine busy with other work).
  if (single) cv::setNumThreads(1);
  const auto desk = velistra::bench::make_desktop(1920, 1080, 1);
  const auto other = velistra::bench::make_desktop(1920, 1080, 2);
  struct Case {
    std::string name;
    Rgba templ;
  };
  auto cut = [](const velistra::bench::Desktop& d, std::uint32_t size) {
    switch (size) {
      case 16: return velistra::bench::crop(d.image, d.icons[5].x, d.icons[5].y, 16, 16);
      case 50: return velistra::bench::crop(d.image, d.buttons[2].x, d.buttons[2].y - 11, 50, 50);
      case 100: return velistra::bench::crop(d.image, d.buttons[3].x - 5, d.buttons[3].y - 36, 100, 100);
      default: return velistra::bench::crop(d.image, d.windows[4].x - 10, d.windows[4].y - 10, 200, 200);
    }
  };
  std::vector<Case> cases;
  for (std::uint32_t size : {16u, 50u, 100u, 200u}) {
    cases.push_back({"present_" + std::to_string(size), cut(desk, size)});
    cases.push_back({"absent_" + std::to_string(size), cut(other, size)});
  }
  const cv::Mat screen = grey_mat(desk.image);
  for (const auto& c : cases) {
    if (!only.empty() && c.name != only) continue;
    std::optional<MatchPoint> ours;
    const double ours_ms = time_ms(
        [&] {
          ours = single ? detail::find_template_on({}, desk.image.px, desk.image.width, desk.image.height,
                                                   c.templ.px, c.templ.width, c.templ.height, kThreshold)
                        : velistra::engine::find_template(desk.image.px, desk.image.width, desk.image.height, c.templ.px,
                                                 c.templ.width, c.templ.height, kThreshold);
        },
        only.empty() ? 7 : 40);
    const cv::Mat tm = grey_mat(c.templ);
    cv::Mat result;
    const double cv_ms = time_ms(
        [&] {
          cv::matchTemplate(screen, tm, result, cv::TM_CCOEFF_NORMED);
          double lo, hi;
          cv::Point plo, phi;
          cv::minMaxLoc(result, &lo, &hi, &plo, &phi);
        },
        7);
    std::optional<MatchPoint> ref = ours;
    if (!skip_reference) {
      const auto a = std::chrono::steady_clock::now();
      ref = reference_point(desk.image, c.templ, kThreshold);
      const auto b = std::chrono::steady_clock::now();
      std::fprintf(stderr, "reference %s point=%s ms=%.1f (literal, all threads)\n", c.name.c_str(),
                   ref ? (std::to_string(ref->x) + "," + std::to_string(ref->y)).c_str() : "none",
                   std::chrono::duration<double, std::milli>(b - a).count());
    }
    std::printf("find_template %s ours_ms=%.3f opencv_ms=%.3f ratio=%.2f same_point=%s\n", c.name.c_str(), ours_ms,
                cv_ms, cv_ms / ours_ms, ours == ref ? "yes" : "no");
    std::fflush(stdout);
  }
  return 0;
}
