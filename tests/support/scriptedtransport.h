#ifndef KESTRAME_TESTS_SCRIPTEDTRANSPORT_H
#define KESTRAME_TESTS_SCRIPTEDTRANSPORT_H

// A link that plays a script: the lines the session is to write, in order, and what
// the instrument does after each one (a reply, silence, a lost link, a reply that
// waits). A line written out of turn is not taken; it is noted, and the test fails on
// problems(). The session drives the link on its worker thread while the test fills
// the script before an exchange, reads what went out after it, or releases a reply
// meanwhile: one lock guards all of it.

#include <QByteArrayList>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QtTest>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "instrument/resource.h"
#include "instrument/sockettransport.h"
#include "instrument/transportfactory.h"

// What the instrument does once a line is written.
struct ScriptedReply
{
    enum Kind {
        None,        // a command: nothing is read
        Line,        // `text`, then its LF
        Silence,     // nothing comes: the read times out
        Lost,        // the instrument drops the link
        UntilStopped, // nothing comes until a stop gives the read up, or the read's time limit
        Request      // the instrument asks for service (a wait for its request ends)
    };
    Kind kind = None;
    QByteArray text;
    bool hold = false;     // the reply comes once the test releases it; a stop does not cut it short
    int afterStopMs = -1;  // the reply comes this long after a stop was asked, not before

    ScriptedReply() = default;
    ScriptedReply(const char *line) : kind(Line), text(line) {}
    ScriptedReply(const QByteArray &line) : kind(Line), text(line) {}
    static ScriptedReply of(Kind kind)
    {
        ScriptedReply r;
        r.kind = kind;
        return r;
    }
    // As a GPIB or USB read, which a stop cannot cut short: the test says when it is over,
    ScriptedReply held() const
    {
        ScriptedReply r = *this;
        r.hold = true;
        return r;
    }
    // or it is over `ms` after the stop.
    ScriptedReply afterStop(int ms) const
    {
        ScriptedReply r = *this;
        r.afterStopMs = ms;
        return r;
    }
};

class ScriptedTransport;

// Where the script has the serial poll: a line of its own, its reply the status byte.
inline const QByteArray scriptedStatusByte = QByteArrayLiteral("<serial poll>");

class TransportScript
{
public:
    // The next line to be written and what follows it. `who` names the instrument it
    // is for, when both share the script as they share one bus.
    TransportScript &expect(const QByteArray &line, const ScriptedReply &reply = {}) { return add({}, line, reply); }
    TransportScript &expect(InstrumentRole who, const QByteArray &line, const ScriptedReply &reply = {})
    {
        return add(who, line, reply);
    }
    // The serial poll comes next and reads `statusByte`.
    TransportScript &expectStatusByte(quint8 statusByte)
    {
        return add({}, scriptedStatusByte, QByteArray::number(statusByte));
    }
    // The link sets up service requests when asked (by default it refuses, as a link
    // without them does).
    void takeServiceRequests(bool takes = true)
    {
        std::lock_guard<std::mutex> lock(mutex);
        servesRequests = takes;
    }
    // The device (only `who`'s, when named) cannot be opened; the report gives `reason`.
    void refuseOpen(const QString &reason, std::optional<InstrumentRole> who = {})
    {
        std::lock_guard<std::mutex> lock(mutex);
        refusal = reason;
        refused = who;
    }
    // A held reply comes (the one waiting, or the next one held).
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++releases;
        wake.notify_all();
    }
    // A read waits for its reply: held, late, or until a stop.
    bool waiting() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return readWaits;
    }
    // Every line that went out, in order, out of turn or not.
    QByteArrayList written() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return lines;
    }
    int opens() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        return openCount;
    }
    // Lines written out of turn, reads that nothing was scripted for, replies that waited
    // for a release or a stop that never came, and lines still expected.
    QStringList problems() const
    {
        std::lock_guard<std::mutex> lock(mutex);
        QStringList all = mismatches;
        for (int i = next; i < steps.size(); ++i)
            all << QStringLiteral("'%1' was never written").arg(QString::fromLatin1(steps[i].line));
        return all;
    }

private:
    friend class ScriptedTransport;

    struct Step
    {
        std::optional<InstrumentRole> who;
        QByteArray line;
        ScriptedReply reply;
    };

    // A reply that waits for a release or a stop that never comes would keep the session
    // (and its destructor) waiting.
    static constexpr int heldLimitMs = 10000;

    TransportScript &add(std::optional<InstrumentRole> who, const QByteArray &line, const ScriptedReply &reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        steps << Step{who, line, reply};
        return *this;
    }

    bool opened(InstrumentRole who, QString *reason)
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++openCount;
        if (refusal.isEmpty() || (refused && *refused != who))
            return true;
        *reason = refusal;
        return false;
    }

    // Takes `line` if it is the next one expected; the reply to give comes back.
    bool written(InstrumentRole who, const QByteArray &line, ScriptedReply *reply)
    {
        std::lock_guard<std::mutex> lock(mutex);
        lines << line;
        const QString said = QStringLiteral("the %1 wrote '%2'").arg(roleName(who), QString::fromLatin1(line));
        if (next >= steps.size()) {
            mismatches << said + QStringLiteral(" after the script's end");
            return false;
        }
        const Step &step = steps[next];
        if (step.line != line || (step.who && *step.who != who)) {
            mismatches << said + QStringLiteral(", expected '%1'%2")
                                     .arg(QString::fromLatin1(step.line),
                                          step.who ? QStringLiteral(" from the ") + roleName(*step.who) : QString());
            return false;
        }
        ++next;
        *reply = step.reply;
        return true;
    }

    // Waits as the reply says; Abandoned when a stop gave the read up, TimedOut when
    // the wait ran out, Received when the reply may come.
    RawReply::Status wait(const ScriptedReply &reply, int timeLimitMs, const std::function<bool()> &abandoned)
    {
        using Clock = std::chrono::steady_clock;
        const bool untilStopped = reply.kind == ScriptedReply::UntilStopped;
        const bool afterStop = reply.afterStopMs >= 0;
        const Clock::time_point limit =
            Clock::now() + std::chrono::milliseconds(untilStopped ? timeLimitMs : heldLimitMs);
        std::optional<Clock::time_point> due; // of a reply after a stop, once the stop came
        std::unique_lock<std::mutex> lock(mutex);
        readWaits = untilStopped || reply.hold || afterStop;
        RawReply::Status status = RawReply::Received;
        while (readWaits) {
            const Clock::time_point now = Clock::now();
            if (untilStopped && abandoned()) {
                status = RawReply::Abandoned;
                break;
            }
            if (afterStop && !due && abandoned())
                due = now + std::chrono::milliseconds(reply.afterStopMs);
            if ((afterStop && due && now >= *due) || (reply.hold && releases > 0)) {
                releases -= reply.hold ? 1 : 0;
                break;
            }
            if (now >= limit) {
                if (!untilStopped)
                    mismatches << QStringLiteral("a reply waited for a release or a stop that never came");
                status = RawReply::TimedOut;
                break;
            }
            // The abandon flag is polled, as the links poll it.
            wake.wait_for(lock, std::chrono::milliseconds(2));
        }
        readWaits = false;
        return status;
    }

    void unscriptedRead(const QByteArray &after)
    {
        std::lock_guard<std::mutex> lock(mutex);
        mismatches << QStringLiteral("a read after '%1', which has no reply").arg(QString::fromLatin1(after));
    }

    mutable std::mutex mutex;
    std::condition_variable wake;
    QList<Step> steps;
    int next = 0;
    QByteArrayList lines;
    QStringList mismatches;
    QString refusal;
    std::optional<InstrumentRole> refused; // whose device; none named: any
    int openCount = 0;
    int releases = 0;
    bool servesRequests = false;
    bool readWaits = false;
};

// Fails the test with the script's problems, if it has any.
#define VERIFY_PLAYED(script)                                                                                          \
    do {                                                                                                               \
        const QStringList scriptProblems = (script).problems();                                                       \
        QVERIFY2(scriptProblems.isEmpty(), qPrintable(scriptProblems.join(QLatin1Char('\n'))));                       \
    } while (false)

class ScriptedTransport : public Transport
{
public:
    ScriptedTransport(std::shared_ptr<TransportScript> script, const Resource &resource)
        : script(std::move(script)),
          resource(resource)
    {
    }

    bool open(TransportFailure *failure) override
    {
        if (linked)
            return true;
        QString reason;
        linked = script->opened(role(), &reason);
        if (!linked)
            *failure = report(reason);
        return linked;
    }

    bool write(const QByteArray &command, TransportFailure *) override
    {
        reply = ScriptedReply();
        last = command;
        return linked && script->written(role(), command, &reply);
    }

    RawReply read(int timeLimitMs, TransportFailure *failure) override
    {
        RawReply raw;
        if (!linked)
            return raw;
        if (reply.kind == ScriptedReply::None) {
            script->unscriptedRead(last);
            raw.status = RawReply::TimedOut;
            return raw;
        }
        raw.status = script->wait(reply, timeLimitMs, [this] { return abandonRequested(); });
        if (raw.status == RawReply::Abandoned)
            close();
        if (raw.status != RawReply::Received)
            return raw;
        switch (reply.kind) {
        case ScriptedReply::Line:
            raw.bytes = reply.text + '\n';
            break;
        case ScriptedReply::Lost:
            *failure = report(QStringLiteral("the connection was lost"));
            close();
            raw.status = RawReply::Lost;
            break;
        default:
            raw.status = RawReply::TimedOut;
        }
        return raw;
    }

    void close() override
    {
        linked = false;
        // A GPIB device's requests need nothing set up on a link, which is made per exchange.
        requests = requests && resource.kind == Resource::Gpib;
    }
    bool isOpen() const override { return linked; }

    bool enableServiceRequests() override
    {
        std::lock_guard<std::mutex> lock(script->mutex);
        requests = linked && script->servesRequests;
        return requests;
    }
    bool serviceRequestsEnabled() const override { return requests; }

    // Waits as the reply to the last line written says: Request ends the wait, Silence
    // lets it time out, UntilStopped gives it up at a stop and keeps the link.
    ServiceRequestWait waitForServiceRequest(int timeLimitMs, TransportFailure *failure) override
    {
        if (!linked)
            return ServiceRequestWait::Failed;
        if (reply.kind == ScriptedReply::None) {
            script->unscriptedRead(last);
            return ServiceRequestWait::TimedOut;
        }
        const RawReply::Status status = script->wait(reply, timeLimitMs, [this] { return abandonRequested(); });
        if (status == RawReply::Abandoned)
            return ServiceRequestWait::Abandoned;
        if (status != RawReply::Received)
            return ServiceRequestWait::TimedOut;
        switch (reply.kind) {
        case ScriptedReply::Request:
        case ScriptedReply::Line:
            return ServiceRequestWait::Requested;
        case ScriptedReply::Lost:
            *failure = report(QStringLiteral("the connection was lost"));
            close();
            return ServiceRequestWait::Failed;
        default:
            return ServiceRequestWait::TimedOut;
        }
    }

    bool readStatusByte(quint8 *statusByte, TransportFailure *failure) override
    {
        if (!linked || !write(scriptedStatusByte, failure))
            return false;
        const RawReply raw = read(replyTimeLimitMs, failure);
        bool ok = false;
        const uint value = raw.bytes.trimmed().toUInt(&ok);
        if (raw.status != RawReply::Received || !ok || value > 255)
            return false;
        *statusByte = static_cast<quint8>(value);
        return true;
    }

private:
    TransportFailure report(const QString &reason) const
    {
        if (resource.kind == Resource::Gpib)
            return instrumentFailure(role(), gpibResourceText(resource.address, resource.board),
                                     QStringLiteral("cannot be reached"), reason);
        return lanFailure(role(), resource.host, resource.port, reason);
    }

    std::shared_ptr<TransportScript> script;
    Resource resource;
    bool linked = false;
    bool requests = false; // service requests set up
    QByteArray last;     // the line written last
    ScriptedReply reply; // what follows it
};

// Each resource's exchanges play its own script (both may play one, as one bus). A
// resource without a script cannot be opened.
inline TransportMaker scriptedLinks(const QList<QPair<Resource, std::shared_ptr<TransportScript>>> &scripts)
{
    return [scripts](const Resource &resource) -> std::unique_ptr<Transport> {
        for (const auto &s : scripts)
            if (s.first == resource)
                return std::make_unique<ScriptedTransport>(s.second, resource);
        auto none = std::make_shared<TransportScript>();
        none->refuseOpen(QStringLiteral("no script for this resource"));
        return std::make_unique<ScriptedTransport>(none, resource);
    };
}

#endif
