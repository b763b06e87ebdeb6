// A setup of the measurement record made from the bench's conditions and read back into
// them, for "Use These Settings": every value as this version writes it, and the values
// it cannot take.
#include <QtTest>

#include "measure/setuprecord.h"

// The conditions travel through a test column as a QVariant, which needs their meta-type.
Q_DECLARE_METATYPE(SetupConditions)

namespace {

// Compares by exact ==, doubles included, so a value rounded on its way through the record fails
// the test. It lists the fields by hand: one added to the conditions but not here could be lost in
// the record unnoticed.
bool sameConditions(const SetupConditions &a, const SetupConditions &b)
{
    const BenchSettings &s = a.settings, &t = b.settings;
    bool same = a.commands == b.commands && a.analyser == b.analyser && a.analyserIdentity == b.analyserIdentity
                && a.sweep == b.sweep && s.readingsPerPoint == t.readingsPerPoint && s.sweepWaitMs == t.sweepWaitMs
                && a.trace == b.trace && a.reference == b.reference;
    // A run is judged by the fresh sweep and tolerance of the bench settings themselves; its
    // generator and sweep settings are left out.
    if (!a.sweep)
        return same && s.freshSweep == t.freshSweep && s.tolerancePercent == t.tolerancePercent;
    const SweepSettings &u = s.sweep, &v = t.sweep;
    // A sweep has a fresh sweep and tolerance of its own, and those count here instead of the
    // run's.
    return same && a.generator == b.generator && a.generatorIdentity == b.generatorIdentity && u.start == v.start
           && u.stop == v.stop && u.points == v.points && u.logSpacing == v.logSpacing && u.level == v.level
           && u.settleMs == v.settleMs && u.freshSweep == v.freshSweep && u.tolerancePercent == v.tolerancePercent;
}

} // namespace

// Qt Test pairs a test with its rows by name, so a slot and its _data slot must be renamed
// together.
class tst_SetupRecord : public QObject
{
    Q_OBJECT

private slots:
    void readsBackWhatItWrites_data();
    void readsBackWhatItWrites();
    void refusesWhatItCannotTake_data();
    void refusesWhatItCannotTake();
    void resourceTextReadsBack_data();
    void resourceTextReadsBack();
};

void tst_SetupRecord::readsBackWhatItWrites_data()
{
    QTest::addColumn<SetupConditions>("conditions");
    SetupConditions run;
    run.analyser = QStringLiteral("GPIB0::21::INSTR");
    run.analyserIdentity = QStringLiteral("none (no answer in time)");
    run.settings.readingsPerPoint = 25;
    run.settings.freshSweep = true;
    run.settings.sweepWaitMs = 2500;
    // The sum is 0.30000000000000004; written with 15 digits it would read back as 0.3, a
    // different double.
    run.settings.tolerancePercent = 0.1 + 0.2; // a value 15 digits would change
    QTest::newRow("a run") << run;

    SetupConditions custom = run;
    custom.commands = AnalyserCommands::preset(AnalyserCommands::Scpi);
    // The semicolon and the asterisk belong to the command and must come back as part of it.
    custom.commands.markerX = "MKF?;*WAI";
    // An empty command is a value too: it must not come back as the preset's.
    custom.commands.sweepEnd = "";
    custom.analyser = QStringLiteral("TCPIP0::10.0.0.7::hislip0,4881::INSTR");
    QTest::newRow("a Custom set, one command empty") << custom;

    SetupConditions hp = run;
    hp.commands = AnalyserCommands::preset(AnalyserCommands::Hp856x);
    QTest::newRow("the HP set") << hp;

    // Starts from the defaults, not from the run above, so the run's 25 readings and its tolerance
    // do not carry over.
    SetupConditions sweep;
    sweep.sweep = true;
    sweep.analyser = QStringLiteral("TCPIP0::127.0.0.1::5025::SOCKET");
    sweep.analyserIdentity = QStringLiteral("Kestrame,Simulated Analyser,0,0.1.0");
    sweep.generator = QStringLiteral("TCPIP0::127.0.0.1::inst1::INSTR");
    sweep.generatorIdentity = QStringLiteral("ACME,SG,1,2");
    sweep.settings.sweep.start = 123456.789;
    sweep.settings.sweep.stop = 2.5e9;
    sweep.settings.sweep.points = 101;
    sweep.settings.sweep.logSpacing = false;
    sweep.settings.sweep.level = -12.5;
    // Zero here, like the false flags around it, has to be read back as a value, not taken for a
    // missing entry.
    sweep.settings.sweep.settleMs = 0;
    sweep.settings.sweep.freshSweep = false;
    sweep.settings.sweep.tolerancePercent = 3;
    sweep.reference = referenceValue(QStringLiteral("cable.txt"), {{1e6, -0.5, 0}, {2e6, -0.7, 0}});
    QTest::newRow("a sweep with a reference") << sweep;
}

void tst_SetupRecord::readsBackWhatItWrites()
{
    QFETCH(SetupConditions, conditions);
    const RecordSetup setup = recordSetup(conditions);
    // Starts from the defaults, so an entry that the reading passes over shows up as a difference
    // wherever the row's value is not the default.
    SetupConditions read;
    QString badKey;
    QVERIFY2(setupConditions(setup, &read, &badKey), qPrintable(badKey));
    QVERIFY(sameConditions(read, conditions));
}

void tst_SetupRecord::refusesWhatItCannotTake_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("no resource") << RecordKey::analyser << "bench 3";
    QTest::newRow("an unknown command set") << RecordKey::commands << "Tek";
    // The set's name is followed by a line of command name and text; "zoom" is no command of the
    // set, so the whole entry is refused.
    QTest::newRow("a Custom set with an unknown command") << RecordKey::commands << "Custom\nzoom: Z";
    QTest::newRow("fresh sweep") << RecordKey::freshSweep << "maybe";
    QTest::newRow("readings") << RecordKey::readingsPerPoint << "ten";
    QTest::newRow("tolerance without its unit") << RecordKey::tolerance << "2";
    QTest::newRow("a sweep cut short") << RecordKey::sweep << "1 Hz to 2 Hz";
    QTest::newRow("a level in W") << RecordKey::level << "0.1 W";
}

// Spoils one entry of a setup that is otherwise as written; the key handed back must be that
// entry's, so the other entries have to be readable.
void tst_SetupRecord::refusesWhatItCannotTake()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    SetupConditions sweep;
    sweep.sweep = true;
    // Both need a resource that can be read back, or the refusal would name the wrong key. Nothing
    // is opened, so they may share one address.
    sweep.analyser = sweep.generator = QStringLiteral("GPIB0::21::INSTR");
    RecordSetup setup = recordSetup(sweep);
    // A key the setup lacks would change nothing, and the refusal expected below would not come.
    for (RecordEntry &e : setup.entries)
        if (e.key == key)
            e.value = value;
    SetupConditions read;
    QString badKey;
    QVERIFY(!setupConditions(setup, &read, &badKey));
    QCOMPARE(badKey, key);
}

void tst_SetupRecord::resourceTextReadsBack_data()
{
    QTest::addColumn<QString>("text");
    for (const char *text : {"GPIB0::21::INSTR", "GPIB1::3::INSTR", "TCPIP0::host.lan::5025::SOCKET",
                             "TCPIP0::10.1.2.3::inst0::INSTR", "TCPIP0::10.1.2.3::gpib0,7::INSTR",
                             "TCPIP0::h::hislip0::INSTR", "TCPIP0::h::hislip1,4881::INSTR",
                             "USB0::0x1AB1::0x0960::DSA8A1::INSTR"})
        QTest::newRow(text) << QString::fromLatin1(text);
}

// The text must return character for character, so rows have to be spelled as resourceText writes
// them, with board number and INSTR or SOCKET ending.
void tst_SetupRecord::resourceTextReadsBack()
{
    QFETCH(QString, text);
    Resource r;
    QVERIFY(parseResource(text, &r, nullptr));
    QCOMPARE(resourceText(r), text);
}

QTEST_GUILESS_MAIN(tst_SetupRecord)
#include "tst_setuprecord.moc"
