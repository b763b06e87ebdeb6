#include "fit/bandlmsimdloops.h"

const cBandLmKernel &baselineBandLmKernel()
{
    static const cBandLmKernel kernel{"baseline", &anySums, &startSums};
    return kernel;
}

#ifndef KESTRAME_FIT_AVX2
const cBandLmKernel &bandLmKernel() { return baselineBandLmKernel(); }
#endif
