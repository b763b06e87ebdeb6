#ifndef KESTRAME_FITBAND_H
#define KESTRAME_FITBAND_H

#include "fit/fitmethod.h"
#include "fit/fitpoints.h"
#include "fit/fitresult.h"

// Fits the points by the method on the calling thread, by the method's functions
// (banddescent.h, bandlmmethod.h): the same numbers as its class gives. A fit that
// throws gives a result that is not ok, with what the exception said.
FitResult fitBand(FitMethod method, const cFitPoints &points);

#endif
