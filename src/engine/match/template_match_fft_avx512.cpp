// The FFT's butterflies built for AVX-512 processors (chosen at run time).
#include "engine/match/template_match_fft.h"

namespace velistra::engine::detail {

#include "engine/match/template_match_fft_stages.inc"

void fft_stages_avx512(const FftStagesView& plan, double* re, double* im, double* tr, double* ti) {
  run_stages(plan, re, im, tr, ti);
}

}  // namespace velistra::engine::detail
