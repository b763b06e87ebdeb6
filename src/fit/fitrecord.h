#ifndef KESTRAME_FITRECORD_H
#define KESTRAME_FITRECORD_H

#include <QString>

#include "fit/fitresult.h"

// A fit as the measurement record's "fit" key writes it, at full precision:
//   lm; A = -30.0123 dB ± 0.0456 dB; Fc = 5001234.5 Hz ± 1234.5 Hz; Fb = … Hz; Ft = … Hz; rms = 0.0789 dB
// the errors and the RMS only for the methods that give them.
QString fitRecordValue(const FitResult &fit);

// Reads that value back; false for anything else.
bool fitFromRecordValue(const QString &value, FitResult *fit);

#endif
