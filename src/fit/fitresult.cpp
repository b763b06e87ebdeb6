#include "fit/fitresult.h"

QString FitResult::statusMessage() const
{
    if (!ok)
        return QStringLiteral("Fit failed: %1").arg(failure);
    if (aError && fcError && rms) {
        return QString::fromUtf8("Parameters A = %1 ± %2; Fc = %3 ± %4; Fb = %5; Ft = %6; RMS = %7 dB")
            .arg(a)
            .arg(*aError)
            .arg(fc)
            .arg(*fcError)
            .arg(fb)
            .arg(ft)
            .arg(*rms);
    }
    return QStringLiteral("Parameters A = %1; Fc = %2; Fb = %3; Ft = %4").arg(a).arg(fc).arg(fb).arg(ft);
}
