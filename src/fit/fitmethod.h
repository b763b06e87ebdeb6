#ifndef KESTRAME_FITMETHOD_H
#define KESTRAME_FITMETHOD_H

#include <QString>
#include <QStringList>

#include <optional>

// The four ways of fitting the band, in the order the window offers them. Their names
// are stable: settings and the command line store a method by its name.
enum class FitMethod {
    Unweighted, // "unweighted": two-stage regression
    Weighted,   // "weighted": the same, residuals divided by dY
    Lm,         // "lm": Levenberg-Marquardt, with standard errors
    LmWeighted, // "lm-weighted": Levenberg-Marquardt, residuals divided by dY
};

constexpr FitMethod kFitMethods[] = {FitMethod::Unweighted, FitMethod::Weighted, FitMethod::Lm,
                                     FitMethod::LmWeighted};

QString fitMethodName(FitMethod method);
std::optional<FitMethod> fitMethodFromName(const QString &name);
// Every name, in the order of kFitMethods.
QStringList fitMethodNames();

// The methods that give A's and Fc's standard errors and the RMS.
constexpr bool givesUncertainties(FitMethod method)
{
    return method == FitMethod::Lm || method == FitMethod::LmWeighted;
}

#endif
