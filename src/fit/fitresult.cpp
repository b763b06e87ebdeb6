#include "fit/fitresult.h"

FitResult FitResult::fromParameters(FitMethod method, int points, const QVector<double> &parameters)
{
    FitResult r;
    r.method = method;
    r.points = points;
    r.a = parameters.value(0, r.a);
    r.fc = parameters.value(1, r.fc);
    r.fb = parameters.value(2, r.fb);
    r.ft = parameters.value(3, r.ft);
    return r;
}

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
