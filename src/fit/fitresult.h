#ifndef KESTRAME_FITRESULT_H
#define KESTRAME_FITRESULT_H

#include <QString>
#include <QVector>

#include <limits>
#include <optional>

#include "fit/fitmethod.h"

// What a fit gives, whatever its method. The standard errors and the RMS are there
// only for the methods that give them (givesUncertainties()).
struct FitResult
{
    FitMethod method = FitMethod::Unweighted;
    int points = 0;
    // False when the method itself gave up (a failed Levenberg-Marquardt fit); the
    // four values are then not numbers and failure says why.
    bool ok = true;
    QString failure;

    double a = std::numeric_limits<double>::quiet_NaN();  // A, dB
    double fc = std::numeric_limits<double>::quiet_NaN(); // Fc, unit of X
    double fb = std::numeric_limits<double>::quiet_NaN(); // Fb, unit of X
    double ft = std::numeric_limits<double>::quiet_NaN(); // Ft, unit of X
    std::optional<double> aError;  // dB
    std::optional<double> fcError; // unit of X
    std::optional<double> rms;     // dB

    // A completed fit of the method over that many points with the given [A, Fc, Fb,
    // Ft]; values missing from the end stay not numbers.
    static FitResult fromParameters(FitMethod method, int points, const QVector<double> &parameters);

    // [A, Fc, Fb, Ft]
    QVector<double> parameters() const { return {a, fc, fb, ft}; }
    // The status bar line: "Parameters A = …; Fc = …; Fb = …; Ft = …" with "± …" and the
    // RMS where the method gives them, or "Fit failed: <reason>".
    QString statusMessage() const;
};

#endif
