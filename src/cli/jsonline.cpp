#include "cli/jsonline.h"

#include <cmath>

#include "data/numbertext.h"

QByteArray jsonNumber(double value)
{
    if (!std::isfinite(value))
        return QByteArrayLiteral("null");
    // numberText gives 12.5, 7e+07, 1.5e-05, -0: all of them JSON numbers as they are.
    return numberText(value).toLatin1();
}

QByteArray jsonString(const QString &value)
{
    QByteArray out = "\"";
    for (const QChar ch : value) {
        const ushort u = ch.unicode();
        switch (u) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (u < 0x20 || ch.isSurrogate()) {
                // Surrogates are written escaped one by one, so that even a lone one
                // (a file name that was not valid UTF-8) keeps the output valid.
                out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
            } else {
                out += QString(ch).toUtf8();
            }
        }
    }
    return out + "\"";
}

QByteArray jsonArray(const QVector<QByteArray> &items)
{
    QByteArray out = "[";
    for (int i = 0; i < items.size(); ++i) {
        if (i)
            out += ", ";
        out += items[i];
    }
    return out + "]";
}

void JsonObject::key(const char *name)
{
    if (!members.isEmpty())
        members += ", ";
    members += jsonString(QString::fromUtf8(name)) + ": ";
}

JsonObject &JsonObject::add(const char *name, double value)
{
    key(name);
    members += jsonNumber(value);
    return *this;
}

JsonObject &JsonObject::add(const char *name, const std::optional<double> &value)
{
    key(name);
    members += value ? jsonNumber(*value) : QByteArrayLiteral("null");
    return *this;
}

JsonObject &JsonObject::add(const char *name, int value)
{
    key(name);
    members += QByteArray::number(value);
    return *this;
}

JsonObject &JsonObject::add(const char *name, bool value)
{
    key(name);
    members += value ? "true" : "false";
    return *this;
}

JsonObject &JsonObject::add(const char *name, const QString &value)
{
    key(name);
    members += jsonString(value);
    return *this;
}

JsonObject &JsonObject::addRaw(const char *name, const QByteArray &json)
{
    key(name);
    members += json;
    return *this;
}
