#include "data/pointjournal.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray header = QByteArrayLiteral("KESTRAME-JOURNAL 2\n");
// The first version's: rows without origins.
const QByteArray headerWithoutOrigins = QByteArrayLiteral("KESTRAME-JOURNAL 1\n");
const QString suffix = QStringLiteral(".journal");

// " %a" as the C library prints it, without its cost (a million rows are three million
// numbers): the sign, 0x1. or 0x0. (subnormal), the mantissa's hex digits without
// trailing zeros, p and the binary exponent. strtod reads every one back bit for bit.
void appendNumber(QByteArray &line, double value)
{
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const int biased = int((bits >> 52) & 0x7ff);
    if (biased == 0x7ff) { // inf and nan as the C library names them
        char text[16];
        line.append(text, std::snprintf(text, sizeof text, " %a", value));
        return;
    }
    std::uint64_t mantissa = bits & ((std::uint64_t(1) << 52) - 1);
    char text[40];
    char *p = text;
    *p++ = ' ';
    if (bits >> 63)
        *p++ = '-';
    *p++ = '0';
    *p++ = 'x';
    *p++ = biased == 0 ? '0' : '1';
    int digits = 13;
    while (digits > 0 && (mantissa & 0xf) == 0) {
        mantissa >>= 4;
        --digits;
    }
    if (digits > 0) {
        *p++ = '.';
        for (int i = digits - 1; i >= 0; --i, mantissa >>= 4)
            p[i] = "0123456789abcdef"[mantissa & 0xf];
        p += digits;
    }
    const int exponent = biased == 0 ? (bits << 1 == 0 ? 0 : -1022) : biased - 1023;
    *p++ = 'p';
    *p++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude >= 1000)
        *p++ = char('0' + magnitude / 1000);
    if (magnitude >= 100)
        *p++ = char('0' + magnitude / 100 % 10);
    if (magnitude >= 10)
        *p++ = char('0' + magnitude / 10 % 10);
    *p++ = char('0' + magnitude % 10);
    line.append(text, int(p - text));
}

QByteArray record(char kind)
{
    QByteArray line;
    line.append(kind);
    line.append(' ');
    line.append(QByteArray::number(QDateTime::currentMSecsSinceEpoch()));
    return line;
}

QByteArray insertRecord(int row, const QVector<cPoint> &points)
{
    QByteArray line = record('I');
    line.reserve(line.size() + 24 + points.size() * 3 * 24);
    line.append(' ').append(QByteArray::number(row)).append(' ').append(QByteArray::number(points.size()));
    for (const cPoint &p : points) {
        appendNumber(line, p.x);
        appendNumber(line, p.y);
        appendNumber(line, p.dY);
    }
    return line.append('\n');
}

// A setup as the journal keeps it: its record lines ("key: value", values escaped).
QString setupText(const RecordSetup &setup)
{
    QStringList lines;
    lines << QStringLiteral("measured: ") + escapeRecordValue(setup.measuredValue());
    for (const RecordEntry &e : setup.entries)
        lines << e.key + QStringLiteral(": ") + escapeRecordValue(e.value);
    return lines.join(QLatin1Char('\n'));
}

SetupRef setupFromText(const QString &text)
{
    auto setup = std::make_shared<RecordSetup>();
    QList<QByteArray> lines{QByteArrayLiteral("# Kestrame measurement record 1"), QByteArrayLiteral("# setup: 1")};
    for (const QString &l : text.split(QLatin1Char('\n')))
        lines << "# " + l.toUtf8();
    MeasurementRecord record;
    if (parseRecord(lines, &record) && !record.setups.isEmpty())
        return record.setups.first().setup;
    return setup;
}

// The record rows came with: the file on the first line, then its unknown keys, each
// marked ^ (before the setups) or $ (after the row sets).
QString sourceText(const OpenedSource &source)
{
    QStringList lines{escapeRecordValue(source.file)};
    for (const RecordEntry &e : source.head)
        lines << QStringLiteral("^") + e.key + QStringLiteral(": ") + escapeRecordValue(e.value);
    for (const RecordEntry &e : source.tail)
        lines << QStringLiteral("$") + e.key + QStringLiteral(": ") + escapeRecordValue(e.value);
    return lines.join(QLatin1Char('\n'));
}

SourceRef sourceFromText(const QString &text)
{
    OpenedSource source;
    const QStringList lines = text.split(QLatin1Char('\n'));
    source.file = unescapeRecordValue(lines.value(0));
    for (int i = 1; i < lines.size(); ++i) {
        const QString &l = lines.at(i);
        const int colon = l.indexOf(QLatin1String(": "));
        if (colon < 1)
            continue;
        const RecordEntry e{l.mid(1, colon - 1), unescapeRecordValue(l.mid(colon + 2))};
        (l.startsWith(QLatin1Char('^')) ? source.head : source.tail).append(e);
    }
    return std::make_shared<OpenedSource>(source);
}

char kindLetter(RowOrigin::Kind kind)
{
    switch (kind) {
    case RowOrigin::Kind::Typed:
        return 't';
    case RowOrigin::Kind::Measured:
        return 'm';
    case RowOrigin::Kind::Edited:
        return 'e';
    case RowOrigin::Kind::Opened:
        break;
    }
    return 'o';
}

bool kindFromLetter(char letter, RowOrigin::Kind *kind)
{
    switch (letter) {
    case 't':
        *kind = RowOrigin::Kind::Typed;
        return true;
    case 'm':
        *kind = RowOrigin::Kind::Measured;
        return true;
    case 'e':
        *kind = RowOrigin::Kind::Edited;
        return true;
    case 'o':
        *kind = RowOrigin::Kind::Opened;
        return true;
    default:
        return false;
    }
}

bool writeAll(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

std::unique_ptr<QLockFile> lockFor(const QString &journal)
{
    auto lock = std::make_unique<QLockFile>(journal + QStringLiteral(".lock"));
    // Only a tool that is gone leaves a stale lock: a journal is never too old to be in use.
    lock->setStaleLockTime(0);
    return lock;
}

// Locks at once: NoError, LockFailedError (held by a running tool) or another error (the
// lock file cannot be made: a full disk, a folder that cannot be written).
QLockFile::LockError tryLock(QLockFile &lock, const QString &journal)
{
    // A test's full disk: a lock file already there (a running tool's) is found as it
    // is; a new one cannot be made, as QLockFile says of a full partition.
    if (journalSpaceForTest() == 0 && !QFileInfo::exists(journal + QStringLiteral(".lock")))
        return QLockFile::UnknownError;
    return lock.tryLock(0) ? QLockFile::NoError : lock.error();
}

} // namespace

PointJournal::PointJournal(const QString &folder)
{
    if (!QDir().mkpath(folder)) {
        error = QStringLiteral("cannot make the folder %1").arg(QDir::toNativeSeparators(folder));
        return;
    }
    // Named by time and process: unique among the tools running, and sorted by age.
    const QString base = QDir(folder).filePath(
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-hhmmsszzz")) + QLatin1Char('-')
        + QString::number(QCoreApplication::applicationPid()));
    for (int attempt = 0; attempt < 100 && !lock; ++attempt) {
        const QString candidate = base + (attempt ? QStringLiteral("-%1").arg(attempt) : QString()) + suffix;
        if (QFileInfo::exists(candidate))
            continue;
        auto candidateLock = lockFor(candidate);
        if (tryLock(*candidateLock, candidate) == QLockFile::NoError) {
            path = candidate;
            lock = std::move(candidateLock);
        }
    }
    if (!lock) {
        error = QStringLiteral("cannot lock a journal in %1").arg(QDir::toNativeSeparators(folder));
        return;
    }
    snapshot({}, false);
}

PointJournal::~PointJournal()
{
    if (fd >= 0)
        ::close(fd);
}

void PointJournal::snapshot(const QVector<cPoint> &points, bool saved)
{
    snapshot(points, RowOrigins(points.size()), saved);
}

void PointJournal::snapshot(const QVector<cPoint> &points, const RowOrigins &origins, bool saved)
{
    if (!lock)
        return;
    // The new file defines again whatever its rows refer to.
    defined.clear();
    // Written beside and renamed over the old one: a crash now leaves one or the other whole.
    const QString next = path + QStringLiteral(".new");
    const QByteArray name = QFile::encodeName(next);
    const int newFd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    QByteArray text = header;
    if (!points.isEmpty()) {
        text += insertRecord(0, points);
        text += originRecords(0, origins, false);
    }
    if (saved)
        text += record('S') + '\n';
    const qint64 before = size;
    size = 0; // the new file's
    if (newFd < 0 || !write(newFd, text) || ::fdatasync(newFd) != 0
        || ::rename(name.constData(), QFile::encodeName(path).constData()) != 0) {
        fail(next);
        size = before;
        if (newFd >= 0) {
            ::close(newFd);
            ::unlink(name.constData());
        }
        return;
    }
    if (fd >= 0)
        ::close(fd);
    fd = newFd;
    error.clear();
    reason.clear();
    broken = false;
}

bool PointJournal::write(int toFd, const QByteArray &bytes)
{
    const qint64 space = journalSpaceForTest();
    if (space >= 0 && size + bytes.size() > space) {
        errno = ENOSPC;
        return false;
    }
    if (!writeAll(toFd, bytes.constData(), bytes.size()))
        return false;
    size += bytes.size();
    return true;
}

void PointJournal::fail(const QString &file)
{
    reason = errnoText();
    error = QStringLiteral("cannot write %1: %2").arg(QDir::toNativeSeparators(file), reason);
    broken = true;
}

void PointJournal::append(const QByteArray &line)
{
    // After a failed write the file lacks a change: a record appended now would be
    // replayed onto the wrong table. Only a snapshot mends it.
    if (fd < 0 || broken)
        return;
    if (!write(fd, line))
        fail(path);
}

void PointJournal::inserted(int row, const QVector<cPoint> &points)
{
    append(insertRecord(row, points));
}

void PointJournal::inserted(int row, const QVector<cPoint> &points, const RowOrigins &origins)
{
    append(insertRecord(row, points) + originRecords(row, origins, false));
}

void PointJournal::originsSet(int row, const RowOrigins &origins)
{
    append(originRecords(row, origins, true));
}

int PointJournal::setupId(const SetupRef &setup, QByteArray &records)
{
    if (!setup)
        return 0;
    Defined &d = defined[setup.get()];
    const QString text = setupText(*setup);
    if (d.id == 0 || d.text != text) {
        // A setup's span grows as its points come: defined again, under the same id.
        if (d.id == 0)
            d.id = ++lastId;
        d.text = text;
        d.setup = setup;
        records += record('D') + ' ' + QByteArray::number(d.id) + ' ' + escapeRecordValue(text).toUtf8() + '\n';
    }
    return d.id;
}

int PointJournal::sourceId(const SourceRef &source, QByteArray &records)
{
    if (!source)
        return 0;
    Defined &d = defined[source.get()];
    if (d.id == 0) {
        d.id = ++lastId;
        d.source = source;
        records += record('F') + ' ' + QByteArray::number(d.id) + ' '
                   + escapeRecordValue(sourceText(*source)).toUtf8() + '\n';
    }
    return d.id;
}

QByteArray PointJournal::originRecords(int row, const RowOrigins &origins, bool typedToo)
{
    QByteArray records;
    for (int first = 0; first < origins.size();) {
        int end = first + 1;
        while (end < origins.size() && origins.at(end) == origins.at(first))
            ++end;
        const RowOrigin &o = origins.at(first);
        // Typed rows are what an I record inserts: only the others need saying.
        if (typedToo || o.kind != RowOrigin::Kind::Typed || o.source) {
            const int setup = setupId(o.setup, records);
            const int source = sourceId(o.source, records);
            records += record('G') + ' ' + QByteArray::number(row + first) + ' ' + QByteArray::number(end - first)
                       + ' ' + kindLetter(o.kind) + ' ' + QByteArray::number(setup) + ' ' + QByteArray::number(source)
                       + '\n';
        }
        first = end;
    }
    return records;
}

void PointJournal::removed(int row, int count)
{
    append(record('R') + ' ' + QByteArray::number(row) + ' ' + QByteArray::number(count) + '\n');
}

void PointJournal::cellSet(int row, int column, double value)
{
    QByteArray line = record('E') + ' ' + QByteArray::number(row) + ' ' + QByteArray::number(column);
    appendNumber(line, value);
    append(line + '\n');
}

void PointJournal::markSaved()
{
    append(record('S') + '\n');
}

void PointJournal::sync()
{
    if (fd >= 0 && !broken && ::fdatasync(fd) != 0)
        fail(path);
}

void PointJournal::discard()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    if (!path.isEmpty())
        QFile::remove(path);
    lock.reset(); // unlocks and removes the lock file
}

qint64 journalSpaceForTest()
{
    bool set = false;
    const qint64 space = qEnvironmentVariable("KESTRAME_TEST_JOURNAL_BYTES").toLongLong(&set);
    return set ? std::max<qint64>(0, space) : -1;
}

QString PointJournal::defaultFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation))
        .filePath(QStringLiteral("journal"));
}

namespace {

// Reads the line's fields in turn; any that is missing or not a number fails the line.
class Fields
{
public:
    explicit Fields(const char *text)
        : p(text)
    {
    }

    bool integer(qint64 *value)
    {
        char *end = nullptr;
        errno = 0;
        const long long v = std::strtoll(p, &end, 10);
        if (end == p || errno != 0 || (*end != ' ' && *end != '\0'))
            return false;
        *value = v;
        p = end;
        return true;
    }

    bool number(double *value)
    {
        char *end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p || (*end != ' ' && *end != '\0'))
            return false;
        *value = v;
        p = end;
        return true;
    }

    bool atEnd() const { return *p == '\0'; }

    // The rest of the line after one blank, as text.
    bool rest(QString *text)
    {
        if (*p != ' ')
            return false;
        *text = QString::fromUtf8(p + 1);
        p += std::strlen(p);
        return true;
    }

    bool letter(char *value)
    {
        if (p[0] != ' ' || p[1] == '\0' || p[1] == ' ' || (p[2] != ' ' && p[2] != '\0'))
            return false;
        *value = p[1];
        p += 2;
        return true;
    }

private:
    const char *p;
};

bool inRange(qint64 value, qint64 low, qint64 high)
{
    return value >= low && value <= high;
}

} // namespace

JournalContents readJournal(const QString &fileName)
{
    JournalContents contents;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        contents.error = file.errorString();
        return contents;
    }
    QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        contents.error = file.errorString();
        return contents;
    }
    const bool withOrigins = text.startsWith(header);
    if (!withOrigins && !text.startsWith(headerWithoutOrigins)) {
        contents.error = QStringLiteral("not a journal of this tool");
        return contents;
    }
    QVector<cPoint> &points = contents.points;
    RowOrigins &origins = contents.origins;
    // Rows of a journal that knew no origins: opened, from a file nobody can name now.
    const RowOrigin inserted = withOrigins ? RowOrigin::typed()
                                           : RowOrigin::opened(std::make_shared<OpenedSource>(
                                                 OpenedSource{QStringLiteral("recovered"), {}, {}}));
    QHash<qint64, SetupRef> setups;
    QHash<qint64, SourceRef> sources;
    qint64 lastMs = -1;
    qint64 lineNumber = 1;
    for (int start = header.size(), end; (end = text.indexOf('\n', start)) >= 0; start = end + 1) {
        ++lineNumber;
        text[end] = '\0'; // the line ends here for strtod
        const char *line = text.constData() + start;
        const char kind = line[0];
        Fields fields(end - start > 1 ? line + 1 : line);
        qint64 ms = 0, row = 0, n = 0;
        const bool originKind = withOrigins && (kind == 'D' || kind == 'F' || kind == 'G');
        bool ok = (kind == 'I' || kind == 'R' || kind == 'E' || kind == 'S' || originKind) && line[1] == ' '
                  && fields.integer(&ms);
        if (ok && kind == 'I') {
            ok = fields.integer(&row) && fields.integer(&n) && inRange(row, 0, points.size()) && n >= 0
                 && n <= (end - start) / 6; // each number takes at least " 0x0p+0"
            if (ok) {
                QVector<cPoint> rows(static_cast<int>(n));
                for (cPoint &p : rows)
                    ok = ok && fields.number(&p.x) && fields.number(&p.y) && fields.number(&p.dY);
                if (ok) {
                    points.insert(int(row), int(n), cPoint());
                    std::copy(rows.cbegin(), rows.cend(), points.begin() + row);
                    origins.insert(int(row), int(n), inserted);
                }
            }
        } else if (ok && kind == 'R') {
            ok = fields.integer(&row) && fields.integer(&n) && n >= 0 && inRange(row, 0, points.size() - n);
            if (ok) {
                points.remove(int(row), int(n));
                origins.remove(int(row), int(n));
            }
        } else if (ok && kind == 'E') {
            qint64 column = 0;
            double value = 0;
            ok = fields.integer(&row) && fields.integer(&column) && fields.number(&value)
                 && inRange(row, 0, points.size() - 1) && inRange(column, 0, 2);
            if (ok) {
                cPoint &p = points[int(row)];
                (column == 0 ? p.x : column == 1 ? p.y : p.dY) = value;
            }
        } else if (ok && (kind == 'D' || kind == 'F')) {
            qint64 id = 0;
            QString text;
            ok = fields.integer(&id) && id > 0 && fields.rest(&text);
            if (ok && kind == 'D') {
                // Defined again: the rows that share it see its new span.
                const SetupRef read = setupFromText(unescapeRecordValue(text));
                if (const SetupRef known = setups.value(id))
                    *known = *read;
                else
                    setups.insert(id, read);
            } else if (ok) {
                sources.insert(id, sourceFromText(unescapeRecordValue(text)));
            }
        } else if (ok && kind == 'G') {
            char letter = 0;
            qint64 setup = 0, source = 0;
            RowOrigin origin;
            ok = fields.integer(&row) && fields.integer(&n) && n >= 0 && inRange(row, 0, points.size() - n)
                 && fields.letter(&letter) && kindFromLetter(letter, &origin.kind) && fields.integer(&setup)
                 && fields.integer(&source) && (setup == 0 || setups.contains(setup))
                 && (source == 0 || sources.contains(source));
            if (ok) {
                origin.setup = setups.value(setup);
                origin.source = sources.value(source);
                std::fill(origins.begin() + row, origins.begin() + row + n, origin);
            }
        }
        if (!ok || !fields.atEnd()) {
            // A power cut can leave any bytes at the end: what came before still holds.
            contents.damagedLine = lineNumber;
            break;
        }
        contents.unsaved = kind != 'S';
        lastMs = ms;
    }
    contents.readable = true;
    if (lastMs >= 0)
        contents.lastChange = QDateTime::fromMSecsSinceEpoch(lastMs);
    return contents;
}

LeftJournal::LeftJournal(QString fileName, std::unique_ptr<QLockFile> lockFile)
    : path(std::move(fileName)),
      lock(std::move(lockFile))
{
}

LeftJournal::LeftJournal(LeftJournal &&) noexcept = default;
LeftJournal &LeftJournal::operator=(LeftJournal &&) noexcept = default;
LeftJournal::~LeftJournal() = default;

void LeftJournal::remove()
{
    QFile::remove(path);
    lock.reset();
}

QString LeftJournal::putAside()
{
    QString aside = path + QStringLiteral(".unreadable");
    for (int i = 1; QFileInfo::exists(aside); ++i)
        aside = path + QStringLiteral(".unreadable-%1").arg(i);
    if (!QFile::rename(path, aside))
        return QString();
    lock.reset();
    return aside;
}

std::vector<LeftJournal> LeftJournal::find(const QString &folder)
{
    std::vector<LeftJournal> found;
    const QStringList names =
        QDir(folder).entryList({QLatin1Char('*') + suffix}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = QDir(folder).filePath(name);
        auto lock = lockFor(path);
        // Held by a running tool: its own. Free or stale: the tool is gone. A lock that
        // cannot even be made (a full disk) says nothing of a tool: the journal is offered.
        const QLockFile::LockError locked = tryLock(*lock, path);
        if (locked == QLockFile::NoError)
            found.emplace_back(path, std::move(lock));
        else if (locked != QLockFile::LockFailedError)
            found.emplace_back(path, nullptr);
    }
    return found;
}
