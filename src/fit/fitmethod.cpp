#include "fit/fitmethod.h"

QString fitMethodName(FitMethod method)
{
    switch (method) {
    case FitMethod::Unweighted:
        return QStringLiteral("unweighted");
    case FitMethod::Weighted:
        return QStringLiteral("weighted");
    case FitMethod::Lm:
        return QStringLiteral("lm");
    case FitMethod::LmWeighted:
        return QStringLiteral("lm-weighted");
    }
    return QString();
}

std::optional<FitMethod> fitMethodFromName(const QString &name)
{
    for (FitMethod method : kFitMethods) {
        if (fitMethodName(method) == name)
            return method;
    }
    return std::nullopt;
}

QStringList fitMethodNames()
{
    QStringList names;
    for (FitMethod method : kFitMethods)
        names << fitMethodName(method);
    return names;
}
