// The portable build of the search's kernels, and the choice among the
// levels: the best the processor runs, or the one VELISTRA_ISA names.
// Windows has no ifunc, so the choice is a pointer to a table everywhere.
#include <atomic>
#include <cstdlib>
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#include <stdexcept>
#include <string>

#include "engine/match/template_match.h"

namespace velistra::engine::detail {

#include "engine/match/template_match_loops.inc"

constinit const Kernels kPortableKernels = loop_kernels(Isa::Portable);

namespace {

constexpr Isa kLevels[] = {Isa::Portable, Isa::Avx2, Isa::AvxVnni, Isa::Avx512};

// The level's own check: its file is compiled for x86-64-v3 or -v4 (and
// for VNNI and VBMI), so it may use any instruction of them. The features
// are asked one by one: clang 16 knows neither the level names nor F16C,
// LZCNT and MOVBE, which every processor with AVX2 and BMI2 has.
bool runs_v3() {
  return __builtin_cpu_supports("avx") && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
}

bool runs_v4() {
  return runs_v3() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512cd") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
}

// CPUID leaf 7, sub-leaf 1, EAX bit 4; asked directly, since not every
// compiler's __builtin_cpu_supports knows the name. The registers it uses
// are AVX2's, whose use the system allows once runs_v3 says so.
bool runs_avx_vnni() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_max(0, nullptr) < 7 || !__get_cpuid_count(7, 1, &a, &b, &c, &d)) return false;
  return runs_v3() && (a >> 4 & 1) != 0;
#else
  return false;
#endif
}

bool processor_runs(Isa level) {
  switch (level) {
    case Isa::Portable: return true;
    case Isa::Avx2: return runs_v3();
    case Isa::AvxVnni: return runs_avx_vnni();
    case Isa::Avx512: return runs_v4() && __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vbmi");
  }
  return false;
}

std::string levels_here() {
  std::string out;
  for (Isa level : kLevels)
    if (isa_supported(level)) out += (out.empty() ? "" : ", ") + std::string(isa_name(level));
  return out;
}

void check_supported(Isa level) {
  if (!isa_supported(level))
    throw std::runtime_error("VELISTRA_ISA=" + std::string(isa_name(level)) +
                             ": this processor lacks that level; it runs " + levels_here());
}

Isa best_isa() {
  Isa best = Isa::Portable;
  for (Isa level : kLevels)
    if (isa_supported(level)) best = level;
  return best;
}

Isa level_from_environment() {
  const char* name = std::getenv("VELISTRA_ISA");
  if (name == nullptr || *name == '\0') return best_isa();
  for (Isa level : kLevels)
    if (isa_name(level) == name) {
      check_supported(level);
      return level;
    }
  throw std::runtime_error("VELISTRA_ISA=" + std::string(name) + ": not a level (portable, avx2, avxvnni or avx512)");
}

std::atomic<const Kernels*> active{nullptr};

}  // namespace

bool isa_supported(Isa level) {
  static const bool runs[] = {processor_runs(Isa::Portable), processor_runs(Isa::Avx2), processor_runs(Isa::AvxVnni),
                              processor_runs(Isa::Avx2) && processor_runs(Isa::Avx512)};
  return runs[static_cast<int>(level)];
}

std::string_view isa_name(Isa level) {
  switch (level) {
    case Isa::Portable: return "portable";
    case Isa::Avx2: return "avx2";
    case Isa::AvxVnni: return "avxvnni";
    case Isa::Avx512: return "avx512";
  }
  return "?";
}

// AVX2's table with the byte dot product's sums, made on first use (after
// the processor's check, as every table's use).
const Kernels& avx_vnni_kernels() {
  static const Kernels table = [] {
    Kernels k = kAvx2Kernels;
    k.isa = Isa::AvxVnni;
    k.dot = kAvxVnniDot;
    k.batch = kAvxVnniBatch;
    return k;
  }();
  return table;
}

const Kernels& kernels_for(Isa level) {
  check_supported(level);
  switch (level) {
    case Isa::Avx2: return kAvx2Kernels;
    case Isa::AvxVnni: return avx_vnni_kernels();
    case Isa::Avx512: return kAvx512Kernels;
    default: return kPortableKernels;
  }
}

const Kernels& kernels() {
  const Kernels* k = active.load(std::memory_order_acquire);
  if (k == nullptr) {
    k = &kernels_for(level_from_environment());
    active.store(k, std::memory_order_release);
  }
  return *k;
}

Isa active_isa() { return kernels().isa; }

void use_isa(Isa level) { active.store(&kernels_for(level), std::memory_order_release); }

}  // namespace velistra::engine::detail
