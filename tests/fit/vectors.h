#ifndef KESTRAME_TESTS_FIT_LM_VECTORS_H
#define KESTRAME_TESTS_FIT_LM_VECTORS_H

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <limits>
#include <vector>

// One data set written by make_vectors.py: the points and scipy's curve_fit result.
struct Vectors
{
    bool weighted = false;
    static constexpr double kUnread = std::numeric_limits<double>::quiet_NaN();
    double a = kUnread, fc = kUnread, aError = kUnread, fcError = kUnread, rms = kUnread;
    std::vector<double> x, y, dy;
};

inline Vectors loadVectors(const QString &name)
{
    Vectors v;
    QString dir = qEnvironmentVariable("KESTRAME_TEST_DATA");
    if (dir.isEmpty()) // run by hand, not by CTest
        dir = QFileInfo(QStringLiteral(__FILE__)).absolutePath();
    QFile file(dir + QLatin1Char('/') + name + ".txt");
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return v;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList f = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (f.size() == 3) {
            v.x.push_back(f[0].toDouble());
            v.y.push_back(f[1].toDouble());
            v.dy.push_back(f[2].toDouble());
        } else if (f.size() == 2) {
            const double value = f[1].toDouble();
            if (f[0] == "weighted") v.weighted = value != 0.0;
            else if (f[0] == "a") v.a = value;
            else if (f[0] == "fc") v.fc = value;
            else if (f[0] == "a_error") v.aError = value;
            else if (f[0] == "fc_error") v.fcError = value;
            else if (f[0] == "rms") v.rms = value;
        }
    }
    return v;
}

#endif
