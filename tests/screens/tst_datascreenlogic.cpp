// The data screen's pure helpers, run by the QML engine as the screen runs them.
#include "contentscript.h"

#include <QJSValue>
#include <QJSValueIterator>
#include <QSet>
#include <QTest>

// Each slot calls one function that m_script exports by name and checks the returned value through
// the QJSValue API.
class TestDataScreenLogic : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void imageTarget_data();
    void imageTarget();
    void traceTableIsComplete();
    void placeholdersBeforeTheStatusReply();
    void listThatOnlyGrew();

private:
    // Loaded once in initTestCase and shared by every later slot, so the script's state persists
    // between tests and between data rows.
    ContentScript m_script;
};

void TestDataScreenLogic::initTestCase()
{
    // QtTest runs initTestCase before the other slots and skips them all if it fails, so a script
    // that does not load reports its error text here once instead of failing each test.
    QVERIFY2(m_script.load(QStringLiteral("DataScreen.mjs")), qPrintable(m_script.error()));
}

// Each row gives a chosen path and the dialog's name filter, then the file name and format
// expected back from imageTarget.
void TestDataScreenLogic::imageTarget_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("filter");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("format");

    const QStringList png{QStringLiteral("png")};
    const QStringList jpeg{QStringLiteral("jpeg")};
    const QStringList svg{QStringLiteral("*.svg")};
    // A known extension in the path beats the filter: plot.png with a jpeg filter stays png, the
    // match ignores case, and jpg is reported as jpeg.
    QTest::newRow("png") << "/t/plot.png" << jpeg << "/t/plot.png"
                         << "png";
    QTest::newRow("upper case") << "/t/plot.PNG" << png << "/t/plot.PNG"
                                << "png";
    QTest::newRow("jpg is jpeg") << "/t/plot.jpg" << png << "/t/plot.jpg"
                                 << "jpeg";
    QTest::newRow("svg") << "/t/plot.svg" << png << "/t/plot.svg"
                         << "svg";
    // With no extension, the format comes from the filter, and a glob such as *.svg gives svg and
    // appends .svg.
    QTest::newRow("none takes filter") << "/t/plot" << jpeg << "/t/plot.jpeg"
                                       << "jpeg";
    QTest::newRow("glob filter") << "/t/plot" << svg << "/t/plot.svg"
                                 << "svg";
    // An unknown extension is kept and the format is appended, so plot.txt becomes plot.txt.png.
    QTest::newRow("unknown extension") << "/t/plot.txt" << png << "/t/plot.txt.png"
                                       << "png";
    // Only a dot in the last path segment counts: my.dir/plot still has no extension, and the bare
    // .png name gets .jpeg appended.
    QTest::newRow("dot in folder only") << "/t/my.dir/plot" << png << "/t/my.dir/plot.png"
                                        << "png";
    QTest::newRow("hidden name") << "/t/.png" << jpeg << "/t/.png.jpeg"
                                 << "jpeg";
    // An empty filter falls back to png.
    QTest::newRow("no filter") << "/t/plot" << QStringList() << "/t/plot.png"
                               << "png";
}

void TestDataScreenLogic::imageTarget()
{
    QFETCH(QString, path);
    QFETCH(QStringList, filter);
    QFETCH(QString, fileName);
    QFETCH(QString, format);
    // The filter is converted with toScriptValue so the script receives a JS array of strings.
    const QJSValue result = m_script.call(QStringLiteral("imageTarget"),
                                          {path, m_script.engine().toScriptValue(filter)});
    QCOMPARE(result.property(QStringLiteral("fileName")).toString(), fileName);
    QCOMPARE(result.property(QStringLiteral("format")).toString(), format);
}

void TestDataScreenLogic::traceTableIsComplete()
{
    // traceTable is expected to copy each colour into its row in a fixed order: combined, eField,
    // hField, sixMin, thirtyMin.
    QJSValue colours = m_script.engine().newObject();
    colours.setProperty(QStringLiteral("combined"), QStringLiteral("#ff6a00"));
    colours.setProperty(QStringLiteral("eField"), QStringLiteral("#035888"));
    colours.setProperty(QStringLiteral("hField"), QStringLiteral("#d43f3a"));
    colours.setProperty(QStringLiteral("sixMin"), QStringLiteral("#34e8eb"));
    colours.setProperty(QStringLiteral("thirtyMin"), QStringLiteral("#8f34eb"));
    const QJSValue table = m_script.call(QStringLiteral("traceTable"), {colours});
    QCOMPARE(table.property(QStringLiteral("length")).toInt(), 5);

    const QStringList names{"Combined Exposure", "E-Field", "H-Field", "6 Min Average",
                            "30 Min Average"};
    const QStringList series{"exposureLineSeries", "eFieldLineSeries", "hFieldLineSeries",
                             "sixMinAverageLineSeries", "thirtyMinAverageLineSeries"};
    const QStringList notes{"", "", "", "6min", "30min"};
    const QStringList colourTexts{"#ff6a00", "#035888", "#d43f3a", "#34e8eb", "#8f34eb"};
    QSet<QString> switches;
    for (int i = 0; i < 5; ++i) {
        const QJSValue row = table.property(quint32(i));
        QCOMPARE(row.property(QStringLiteral("name")).toString(), names.at(i));
        QCOMPARE(row.property(QStringLiteral("series")).toString(), series.at(i));
        QCOMPARE(row.property(QStringLiteral("note")).toString(), notes.at(i));
        QCOMPARE(row.property(QStringLiteral("colour")).toString(), colourTexts.at(i));
        // Only the first row, Combined Exposure, starts checked.
        QCOMPARE(row.property(QStringLiteral("checked")).toBool(), i == 0);
        // A row has noteText exactly when its short note is non-empty, so the three plain traces
        // carry neither.
        QCOMPARE(row.property(QStringLiteral("noteText")).toString().isEmpty(),
                 notes.at(i).isEmpty());
        switches.insert(row.property(QStringLiteral("switchName")).toString());
    }
    // Five distinct switchName values after five inserts means no two rows share a switch.
    QCOMPARE(switches.size(), 5);
    QCOMPARE(table.property(3).property(QStringLiteral("noteText")).toString(),
             QStringLiteral("Per FCC OET 65 Table 1 - Occupational MPE limits."));
    QCOMPARE(table.property(4).property(QStringLiteral("noteText")).toString(),
             QStringLiteral("Per ICNIRP 2020 Table 5 - Occupational Whole-Body Reference Levels."));
}

void TestDataScreenLogic::placeholdersBeforeTheStatusReply()
{
    // With the first flag false, the voltage is ignored and "-" is shown. Otherwise it is rounded
    // to two decimals: 3.956 gives "3.96 V" and the integer 4 gives "4.00 V".
    QCOMPARE(m_script.call(QStringLiteral("batteryText"), {false, 0}).toString(),
             QStringLiteral("-"));
    QCOMPARE(m_script.call(QStringLiteral("batteryText"), {true, 3.956}).toString(),
             QStringLiteral("3.96 V"));
    QCOMPARE(m_script.call(QStringLiteral("batteryText"), {true, 4}).toString(),
             QStringLiteral("4.00 V"));
    QCOMPARE(m_script.call(QStringLiteral("memoryText"), {false, false}).toString(),
             QStringLiteral("-"));
    // The second flag true reads as "Disabled", and false reads as "Enabled".
    QCOMPARE(m_script.call(QStringLiteral("memoryText"), {true, true}).toString(),
             QStringLiteral("Disabled"));
    QCOMPARE(m_script.call(QStringLiteral("memoryText"), {true, false}).toString(),
             QStringLiteral("Enabled"));
    // A dropped Copy IMG is no file.
    QCOMPARE(
        m_script.call(QStringLiteral("droppedSavesText"), {2, 1}).toString(),
        QStringLiteral("2 files not saved, 1 image not copied: the instrument was disconnected"));
}

// Entries are told apart by identity: all of a, b and twin hold the same.
void TestDataScreenLogic::listThatOnlyGrew()
{
    // The cases are built in the script's own engine so that a, b and twin keep their identity
    // when passed to keepsEntries. Each case is [old list, new list, expected].
    const QJSValue cases = m_script.engine().evaluate(
        QStringLiteral("(() => { const a = {}, b = {}, twin = {}; return [[[], [], true],"
                       " [[a, b], [b, twin, a], true], [[a, b], [a], false],"
                       " [[a, b], [a, twin], false], [[a], [], false]] })()"));
    QCOMPARE(cases.property(QStringLiteral("length")).toInt(), 5);
    // [a,b] to [b,twin,a] is true because every old entry is still present in any order. [a,b] to
    // [a,twin] is false because b is gone, even though twin holds the same content.
    for (quint32 i = 0; i < 5; ++i) {
        const QJSValue c = cases.property(i);
        const QJSValue kept =
            m_script.call(QStringLiteral("keepsEntries"), {c.property(0), c.property(1)});
        // The case index is the failure message, so a failing case can be found in the list above.
        QVERIFY2(kept.toBool() == c.property(2).toBool(), qPrintable(QString::number(i)));
    }
}

// A QCoreApplication is enough because the tests only drive the script engine and create no
// widgets.
QTEST_GUILESS_MAIN(TestDataScreenLogic)
#include "tst_datascreenlogic.moc"
