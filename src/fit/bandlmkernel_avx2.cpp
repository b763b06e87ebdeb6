// Built with AVX2 and FMA enabled (see CMakeLists.txt); run only where the processor
// has both.
#include "fit/bandlmsimdloops.h"

namespace {

const cBandLmKernel &avx2Kernel()
{
    static const cBandLmKernel kernel{"avx2", &anySums, &startSums};
    return kernel;
}

} // namespace

const cBandLmKernel &bandLmKernel()
{
    // Asked once; __builtin_cpu_supports needs no instruction beyond the baseline.
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return avx2 ? avx2Kernel() : baselineBandLmKernel();
}
