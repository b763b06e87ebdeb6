#ifndef KESTRAME_TESTS_GUARDFILES_H
#define KESTRAME_TESTS_GUARDFILES_H

// Point files made to fool a memory guard that counts only LF, or only the file's
// head, or only samples of it. Each is a few megabytes at most: the tests that use
// them set the number of points that fit (KESTRAME_TEST_POINTS_THAT_FIT) far below
// what they hold.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace GuardFiles {

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// points lines "<i>\t-3\r": a lone CR ends each line, not one LF in the file.
inline bool writeCrOnly(const QString &path, int points)
{
    QByteArray bytes;
    for (int i = 1; i <= points; ++i)
        bytes += QByteArray::number(i) + "\t-3\r";
    return writeFile(path, bytes);
}

// A comment line of 2 MiB, then points short lines: the file's head holds no line end.
inline bool writeLongFirstLine(const QString &path, int points)
{
    QByteArray bytes = "# " + QByteArray(2 * 1024 * 1024, 'x') + '\n';
    for (int i = 1; i <= points; ++i)
        bytes += QByteArray::number(i) + "\t-3\n";
    return writeFile(path, bytes);
}

// 4 MiB in which every 64 KiB piece that a guard sampling 16 pieces from the start to
// the end would read is one long line of 'x', and the gaps between them are short
// lines: the guard finds about no points, the reader about 600,000 (returned).
inline qint64 writeHiddenPoints(const QString &path)
{
    constexpr qint64 size = 4 * 1024 * 1024, piece = 64 * 1024;
    constexpr int pieces = 16;
    QByteArray bytes(int(size), 'x');
    qint64 points = 0;
    for (int i = 0; i + 1 < pieces; ++i) {
        // The gap after piece i, a line end on each side.
        qint64 at = (size - piece) * i / (pieces - 1) + piece;
        const qint64 next = (size - piece) * (i + 1) / (pieces - 1);
        bytes[int(at++)] = '\n';
        for (; at + 5 < next; at += 5, ++points)
            bytes.replace(int(at), 5, "1\t-3\n", 5);
    }
    return writeFile(path, bytes) ? points : -1;
}

} // namespace GuardFiles

#endif
