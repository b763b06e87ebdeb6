#ifndef KESTRAME_JSONLINE_H
#define KESTRAME_JSONLINE_H

#include <QByteArray>
#include <QString>
#include <QVector>

#include <optional>

// One JSON object written in the order its members are added, for JSON Lines output.
// Numbers are written in their shortest form that reads back to the same double; a
// number that is not finite (which JSON has no form for) is null.
class JsonObject
{
public:
    JsonObject &add(const char *name, double value);
    JsonObject &add(const char *name, const std::optional<double> &value);
    JsonObject &add(const char *name, int value);
    JsonObject &add(const char *name, bool value);
    JsonObject &add(const char *name, const QString &value);
    JsonObject &add(const char *name, const char *value) { return add(name, QString::fromUtf8(value)); }
    // A member whose value is already JSON text (an array, an object).
    JsonObject &addRaw(const char *name, const QByteArray &json);

    QByteArray text() const { return "{" + members + "}"; }

private:
    void key(const char *name);
    QByteArray members;
};

// The JSON text of a number (null when not finite) and of a string.
QByteArray jsonNumber(double value);
QByteArray jsonString(const QString &value);
// A JSON array of already-written JSON values.
QByteArray jsonArray(const QVector<QByteArray> &items);

#endif
