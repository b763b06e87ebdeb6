#ifndef KESTRAME_POINTJOURNAL_H
#define KESTRAME_POINTJOURNAL_H

#include <QDateTime>
#include <QString>
#include <QVector>

#include <memory>

#include "data/measurementrecord.h"
#include "data/pointfile.h"

#include <QHash>

class QLockFile;

// The recovery journal: the point table as a snapshot and every change after it, on disk
// as it happens, so that a crash, a kill or a power cut loses at most the change being
// written. Each running tool keeps a journal of its own, locked while it runs; the file
// stays when the tool does not end normally, and the next start offers what it holds.
//
// The file is text, one record a line, each line ending in LF; numbers are C hex floats
// ("%a"), so every double, infinities and NaN included, reads back bit for bit:
//   KESTRAME-JOURNAL 2                      the first line
//   I <ms> <row> <n> <x> <y> <dY> ...       n rows inserted before row <row>, typed
//   R <ms> <row> <n>                        n rows removed from row <row> on
//   E <ms> <row> <column> <value>           one cell set
//   S <ms>                                  the table as it stands is saved
//   D <ms> <id> <text>                      setup <id> is (again) this: its record lines
//   F <ms> <id> <text>                      the record rows came with: its file, unknown keys
//   G <ms> <row> <n> <kind> <setup> <file>  rows <row> to <row> + n - 1 were made so: kind
//                                           t(yped), m(easured), e(dited) or o(pened); ids
//                                           of a D and an F record, 0 for none
// <ms> is the time of the change in milliseconds since 1970 (UTC); a <text> is escaped as
// a record's value is (\n, \\). A snapshot is the first line, one I record with every
// row and the G records of their origins, and an S record when it is saved. A line
// without its LF is the end of a write cut short and is not read. A journal of the first
// version (no origins) reads with every row opened.
class PointJournal
{
public:
    // A new journal of this tool's own in folder (made when missing), locked while this
    // object lives. Check isOpen(): without it the table is not journalled.
    explicit PointJournal(const QString &folder);
    // Closes the journal and leaves its file for the next start, unless discard() came.
    ~PointJournal();
    PointJournal(const PointJournal &) = delete;
    PointJournal &operator=(const PointJournal &) = delete;

    bool isOpen() const { return fd >= 0; }
    // Why the journal could not be opened, or why the last write failed (empty: no failure).
    QString errorString() const { return error; }
    // A write failed: the journal lacks a change, and nothing is appended to it until a
    // snapshot has written the whole table again. failureReason() says why (the system's
    // words, e.g. "No space left on device").
    bool needsSnapshot() const { return broken; }
    QString failureReason() const { return reason; }
    QString fileName() const { return path; }

    // Replaces the whole journal by the table as it stands (saved or not).
    void snapshot(const QVector<cPoint> &points, bool saved);
    void snapshot(const QVector<cPoint> &points, const RowOrigins &origins, bool saved);
    // Rows inserted typed, or with their origins.
    void inserted(int row, const QVector<cPoint> &points);
    void inserted(int row, const QVector<cPoint> &points, const RowOrigins &origins);
    // The origins of rows row to row + origins.size() - 1 changed (an edit, its undo).
    void originsSet(int row, const RowOrigins &origins);
    void removed(int row, int count);
    void cellSet(int row, int column, double value);
    // The table as it stands is what is saved (a save, or undo back to it).
    void markSaved();
    // Everything written so far reaches the disk before this returns.
    void sync();
    // Removes the file: the tool ends with nothing left unsaved.
    void discard();

    // The folder journals are kept in: "journal" under the application's local data folder.
    static QString defaultFolder();

private:
    void append(const QByteArray &line);
    bool write(int toFd, const QByteArray &bytes);
    void fail(const QString &file);
    // The D, F and G records that give rows from `row` on these origins (typed rows that
    // came with no record only with typedToo: an I record inserts rows so).
    QByteArray originRecords(int row, const RowOrigins &origins, bool typedToo);
    int setupId(const SetupRef &setup, QByteArray &records);
    int sourceId(const SourceRef &source, QByteArray &records);

    // What the journal's D and F records have defined; kept alive, so that no other
    // setup takes a defined one's address.
    struct Defined
    {
        int id = 0;
        QString text;
        SetupRef setup;
        SourceRef source;
    };
    QHash<const void *, Defined> defined;
    int lastId = 0;

    QString path;
    QString error;
    QString reason;
    bool broken = false;
    qint64 size = 0; // bytes in the journal's file
    int fd = -1;
    std::unique_ptr<QLockFile> lock;
};

// What a journal holds once its records are replayed.
struct JournalContents
{
    bool readable = false;
    QString error;              // why not, when not readable
    QVector<cPoint> points;     // the table after the last record
    RowOrigins origins;         // how each of its rows was made
    bool unsaved = false;       // there are changes after the last saved state
    QDateTime lastChange;       // time of the last record
    // The first line that is not a record (1 for the first line); 0 when none. The
    // records before it are read, nothing after it.
    qint64 damagedLine = 0;
};

JournalContents readJournal(const QString &fileName);

// The bytes a journal's folder may still take, as a test sets it in
// KESTRAME_TEST_JOURNAL_BYTES (a full disk made small); -1 when not set.
qint64 journalSpaceForTest();

// A journal left by a tool that is no longer running, locked by this tool while the
// object lives so that no other start takes it too.
class LeftJournal
{
public:
    LeftJournal(QString fileName, std::unique_ptr<QLockFile> lock);
    LeftJournal(LeftJournal &&) noexcept;
    LeftJournal &operator=(LeftJournal &&) noexcept;
    ~LeftJournal();

    QString fileName() const { return path; }
    JournalContents read() const { return readJournal(path); }
    // The journal is done with (recovered or discarded): its file goes.
    void remove();
    // The journal cannot be read: it is kept beside, renamed; returns the new name (empty on failure).
    QString putAside();

    // Taken without its lock: the lock file could not be made (a full disk). The
    // journal is still offered; nothing else guards it against another start.
    bool isUnlocked() const { return !lock; }

    // The journals in folder whose tool is no longer running, oldest first; with them
    // those whose lock cannot be made for want of space (unlocked).
    static std::vector<LeftJournal> find(const QString &folder);

private:
    QString path;
    std::unique_ptr<QLockFile> lock;
};

#endif
