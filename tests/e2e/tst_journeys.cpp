// The user's journeys through the whole program, each step checked by what a
// user sees or gets: pages, banners, dialogs, files, the clipboard, the
// requests the web service received and the stored configuration.
#include "e2eapp.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QPointer>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>
#include <csignal>

using namespace E2e;

namespace {

// The heading row every CSV export starts with; the TSV exports carry the same heading with each
// comma turned into a tab, which is how bulkExports builds its expected first line.
const QString Heading = QStringLiteral(
    "# Timestamp,Exposure [Occ %],EField [Occ %],HField [Occ %],Alarm State,6min Avg,30min Avg");

// The visible texts below an item, top to bottom.
QStringList textsBelow(QQuickItem *root)
{
    // Each found text is kept with the scene y of its item's top-left corner, which is the only
    // sort key used below.
    QList<QPair<qreal, QString>> found;
    // A std::function rather than a plain lambda, so the walk can call itself by name; an
    // invisible item returns at once, so nothing below a hidden parent is collected either.
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (!item->isVisible())
            return;
        // Matches on the class name prefix, so any item class whose name begins with QQuickText
        // counts; items whose text property is empty are left out.
        if (QByteArray(item->metaObject()->className()).startsWith("QQuickText") &&
            !item->property("text").toString().isEmpty())
            found.append({item->mapToScene(QPointF()).y(), item->property("text").toString()});
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    // A null root gives an empty list rather than a crash, so callers can pass app.item() for an
    // item that may not exist yet.
    if (root)
        walk(root);
    // stable_sort keeps walk order (parent before children, siblings in child order) for texts at
    // the same y, so two labels on one row always come out in the same order.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList texts;
    for (const auto &entry : found)
        texts.append(entry.second);
    return texts;
}

// Two tables with the same rows and the same values, whatever their number
// formatting.
bool sameTable(const QString &a, const QString &b, QChar separator)
{
    // trimmed() first, so a trailing newline does not count as an extra empty row on one side
    // only.
    const QStringList rowsA = a.trimmed().split('\n');
    const QStringList rowsB = b.trimmed().split('\n');
    if (rowsA.size() != rowsB.size()) {
        qWarning() << "rows:" << rowsA.size() << rowsB.size();
        return false;
    }
    for (int i = 0; i < rowsA.size(); ++i) {
        // Each row is trimmed before it is split, which also drops a trailing carriage return; the
        // cells themselves are compared untrimmed.
        const QStringList cellsA = rowsA.at(i).trimmed().split(separator);
        const QStringList cellsB = rowsB.at(i).trimmed().split(separator);
        // A row with a different cell count fails without a warning; only row count and value
        // mismatches are logged.
        if (cellsA.size() != cellsB.size())
            return false;
        for (int c = 0; c < cellsA.size(); ++c) {
            bool numberA = false;
            bool numberB = false;
            const double x = cellsA.at(c).toDouble(&numberA);
            const double y = cellsB.at(c).toDouble(&numberB);
            // Cells that both parse as numbers match within 1e-3, e.g. "0.5" and "0.5000" match,
            // as do "1.2345" and "1.2349"; any other pair, such as timestamps or two empty cells,
            // must be equal as strings.
            const bool same =
                numberA && numberB ? qAbs(x - y) < 1e-3 : cellsA.at(c) == cellsB.at(c);
            if (!same) {
                qWarning() << "row" << i << "differs:" << rowsA.at(i) << rowsB.at(i);
                return false;
            }
        }
    }
    return true;
}

bool pageUp(App &app)
{
    // The plot page counts as up once its Plotly global has been defined as an object in the
    // page's JavaScript.
    return app.pageValue("typeof Plotly").toString() == "object";
}

// The plot's renderer once its page is up, or 0 (to kill(): our own group).
int rendererPid(App &app)
{
    // Without a webView object, or when the page is not up within 30 s, the result is 0, so
    // endRenderer and the callers' "> 0" checks never send a signal to pid 0.
    QObject *view = app.object(QStringLiteral("webView"));
    return view && ShellTest::waitFor([&app] { return pageUp(app); }, 30000)
               ? view->property("renderProcessPid").toInt()
               : 0;
}

// As a crash would; true once a new renderer has the page, or the plot stopped.
bool endRenderer(App &app)
{
    // The pid is read only after the page is up, so it belongs to the renderer that loaded the
    // plot and not to one still starting.
    const int pid = rendererPid(app);
    QObject *view = app.object(QStringLiteral("webView"));
    // The && chain short-circuits: nothing is killed when no pid was found, and the wait only
    // starts after kill() succeeded.
    return pid > 0 && ::kill(pid, SIGKILL) == 0 &&
           ShellTest::waitFor(
               [&] {
                   // Read afresh on each poll; success needs either the stopped notice or a
                   // different, nonzero pid whose page is up again, so a pid that simply reads 0
                   // during the restart does not count.
                   const int next = view->property("renderProcessPid").toInt();
                   return app.visible(QStringLiteral("plotStoppedText")) ||
                          (next != 0 && next != pid && pageUp(app));
               },
               30000);
}

// Counts non-empty lines, so "a\n\nb\n" gives 2; callers compare it with 1 + 2 * readings - 1, the
// heading plus the reading and step rows.
int lines(const QByteArray &text)
{
    return QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts).size();
}

// The saves waiting on the data screen, once there are count or after 2 s.
int queuedSaves(App &app, int count)
{
    // The count is read from the JavaScript array queuedSaves on the dataPage object, through
    // ShellTest::evaluate.
    QObject *page = app.object(QStringLiteral("dataPage"));
    const auto waiting = [page] {
        return ShellTest::evaluate(page, QStringLiteral("queuedSaves.length")).toInt();
    };
    // The wait's own result is ignored: after at most 2 s the count is read once more and returned
    // as it stands, so the caller's check reports the real number rather than a bare false.
    ShellTest::waitFor([&] { return waiting() == count; }, 2000);
    return waiting();
}

} // namespace

#define REQUIRE(condition)                                                                         \
    do {                                                                                           \
        if (!(condition))                                                                          \
            QFAIL(#condition);                                                                     \
    } while (false)

// plugIn is expected to return an empty string on success; comparing with QString() puts its
// message into the failure output when it does not.
#define PLUG_IN(app, ...) QCOMPARE((app).plugIn(__VA_ARGS__), QString())

// Each private slot is a QTest test function, run in declaration order; a slot ending in _data
// supplies the rows for the slot of the same name without it.
class Journeys : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before every other test and stops the whole run when the environment is not the
    // one the expectations below rely on.
    void initTestCase();
    void firstStartAnsweredNo();
    void firstStartAnsweredYes();
    void pluggingInShowsTheDataScreen();
    void sessionListAndFieldPlot();
    void liveSessionGrowsWhileShown();
    void copiesAndSaves();
    void savesThroughTheDialog_data();
    void savesThroughTheDialog();
    void bulkExports();
    void audioPlayback();
    void clearMemoryAndReboot();
    void applicationInformation();
    void updateDownloads_data();
    void updateDownloads();
    void unplugDuringHeaderWalkAndLoad();
    void unplugWithPagesOpen();
    void unplugDuringBulkExport();
    void closingWhileExporting_data();
    void closingWhileExporting();

private:
    // The data screen with the headers in, consent given or refused.
    void openDataScreen(App &app, const QJsonArray &sessions, bool consent = false);
    // A CSV save to path from an instrument sending a frame each frameMs;
    // during runs inside the save's wait for its session's reload.
    void saveSlowly(App &app, const QString &path, int frameMs,
                    const std::function<void()> &during);
};

void Journeys::initTestCase()
{
    // The hidapi library must come from a directory whose name contains standin-hidapi, the one
    // whose timing StandInHid::instance() controls below.
    QVERIFY2(qEnvironmentVariable("LD_LIBRARY_PATH").contains(QLatin1String("standin-hidapi")),
             "the stand-in hidapi must be on LD_LIBRARY_PATH");
    // Local times in the expectations depend on this zone: in March it is UTC+1, so sessions at
    // 10:00Z and 12:00Z are listed as 11:00 and 13:00.
    QCOMPARE(qEnvironmentVariable("TZ"), QStringLiteral("Europe/Berlin"));
}

// Session rows are numbered from 0, so waiting for sessionRow<size - 1> means every session sent
// has been listed. A failing check here returns from this helper only; QTest marks the calling
// test failed, and that test carries on.
void Journeys::openDataScreen(App &app, const QJsonArray &sessions, bool consent)
{
    // Plugged in before the start, so the program finds the instrument on its first look.
    PLUG_IN(app, instrument(sessions));
    QVERIFY(app.consentGiven(consent));
    QVERIFY(app.start());
    // The Data page first, then the loading banner gone, then the last row: each step can take
    // seconds on a fresh connection, hence the long timeouts.
    QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("Data"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(app.secondBanner().isEmpty(), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(app.item(QStringLiteral("sessionRow%1").arg(sessions.size() - 1)),
                             10000);
}

void Journeys::firstStartAnsweredNo()
{
    App app;
    // Unlike openDataScreen, this passes false as the last argument to plugIn and as the second to
    // instrument(), and sets no consent before the start, so the first-start question is asked.
    PLUG_IN(app, instrument({}, false), false);
    QVERIFY(app.start());
    QTRY_COMPARE(app.questions().size(), 1);
    QObject *question = app.questions().first();
    // Only the start of the message is checked, so the text after the colon can change without
    // breaking the test.
    QVERIFY(question->property("message").toString().startsWith(
        "Would you like the app to automatically check:"));
    QVERIFY(app.clickIn(question, QStringLiteral("noButton")));
    QTRY_COMPARE(app.questions().size(), 0);
    // QTRY because the configuration is written some time after the click; both flags must end
    // false.
    QTRY_COMPARE(app.config().value("firstTimeRun"), QJsonValue(false));
    QCOMPARE(app.config().value("optInForAutoCalCheck"), QJsonValue(false));
    // An absence cannot be waited for, so half a second is given for any request to arrive before
    // checking that the service received none.
    QTest::qWait(500);
    QCOMPARE(app.service().requestCount(), 0);
    QCOMPARE(app.text(QStringLiteral("appInfoLabel")), QStringLiteral("App Info"));

    // The answer holds on the next start: nothing is asked, nothing sent.
    app.forget();
    // A second start after app.forget(); the half-second wait again gives a late question or
    // request the time to show up before the counts are checked.
    QVERIFY(app.start());
    QTest::qWait(500);
    QCOMPARE(app.questions().size(), 0);
    QCOMPARE(app.service().requestCount(), 0);
}

void Journeys::firstStartAnsweredYes()
{
    App app;
    // The service reports 99.0.0 as the latest version, which this test expects to be shown as an
    // available update.
    app.service().setVersion(QStringLiteral("99.0.0"));
    PLUG_IN(app, instrument({}, false), false);
    QVERIFY(app.start());
    QTRY_COMPARE(app.questions().size(), 1);
    // Nothing is sent while the question is still open: the first request only follows the Yes
    // click.
    QCOMPARE(app.service().requestCount(), 0);
    QVERIFY(app.clickIn(app.questions().first(), QStringLiteral("yesButton")));
    // Exactly one version request follows the answer; the banner and the App Info label then both
    // report the update.
    QTRY_COMPARE(app.requestsTo("/installer/version"), 1);
    QTRY_COMPARE(app.banner(), QStringLiteral("Software update available"));
    QTRY_COMPARE(app.text(QStringLiteral("appInfoLabel")), QStringLiteral("Update available"));
    QCOMPARE(app.config().value("optInForAutoCalCheck"), QJsonValue(true));
    QCOMPARE(app.config().value("firstTimeRun"), QJsonValue(false));
}

// The frame delay stays set after this returns; each caller resets it to 0 itself when the slow
// save is done.
void Journeys::saveSlowly(App &app, const QString &path, int frameMs,
                          const std::function<void()> &during)
{
    // A per-frame delay on the instrument's bus makes the save's reload of its session slow enough
    // for the queued actions below to land during it.
    StandInHid::instance().setFrameMs(frameMs);
    // Armed before the click, so it fires from within whatever event loop runs by then; with
    // app.window() as context it is dropped if the window is gone. during is copied into the
    // callback, but whatever during captured by reference must still be alive when it runs.
    QTimer::singleShot(50, app.window(), [&app, during] {
        QObject *exporter = app.object(QStringLiteral("fileExport"));
        // The result of the wait is ignored: when the exporter is not busy within 5 s, during
        // still runs, and the caller's own checks then fail.
        ShellTest::waitFor([exporter] { return exporter->property("isBusy").toBool(); }, 5000);
        during();
    });
    QVERIFY(app.click(QStringLiteral("saveCsvButton")));
    QVERIFY(app.choose(path));
}

void Journeys::pluggingInShowsTheDataScreen()
{
    App app;
    QJsonArray sessions;
    // Twelve sessions an hour apart: arg(i + 8, 2, 10, '0') pads to two digits, so i = 0 gives
    // 08:00Z and i = 11 gives 19:00Z.
    for (int i = 0; i < 12; ++i)
        sessions.append(
            fieldSession(QStringLiteral("2026-03-01T%1:00:00Z").arg(i + 8, 2, 10, QChar('0')), 3));
    // The instrument is described but the program starts on the NotConnected page; replug() below
    // is what connects it.
    PLUG_IN(app, instrument(sessions), false);
    QVERIFY(app.consentGiven(true));
    QVERIFY(app.start());
    QTRY_COMPARE(app.topPage(), QStringLiteral("NotConnected"));
    QCOMPARE(app.text(QStringLiteral("textTitle")), QStringLiteral("Not Connected"));
    QCOMPARE(app.text(QStringLiteral("textDescription")),
             QStringLiteral("Please connect a quorvANTIS device to your computer."));
    // Consent was given, so the version check goes out at the start, while the calibration request
    // waits for an instrument.
    QTRY_COMPARE(app.requestsTo("/installer/version"), 1);
    QCOMPARE(app.requestsTo("/get_calibration"), 0);

    // A slow bus keeps the header walk long enough to be seen.
    StandInHid::instance().setFrameMs(20);
    app.simulator().replug();
    QTRY_COMPARE_WITH_TIMEOUT(app.secondBanner(), QStringLiteral("Loading headers"), 15000);
    QTRY_COMPARE(app.topPage(), QStringLiteral("Data"));
    QTRY_VERIFY_WITH_TIMEOUT(app.secondBanner().isEmpty(), 30000);
    // sessionRow11 is the twelfth row, so the header walk listed every session.
    QTRY_VERIFY(app.item(QStringLiteral("sessionRow11")));
    // Reset so the calibration checks below and any later test run at full speed.
    StandInHid::instance().setFrameMs(0);

    // The calibration is asked for once per connection, with barcode=123456 as the query, while
    // the screen shows the barcode as 0123456.
    QTRY_COMPARE(app.requestsTo("/get_calibration"), 1);
    QCOMPARE(app.lastRequestQuery("/get_calibration"), QStringLiteral("barcode=123456"));
    QTRY_COMPARE(app.text(QStringLiteral("calDateText")), QStringLiteral("May 2027"));
    QCOMPARE(app.text(QStringLiteral("barcodeText")), QStringLiteral("0123456"));
}

void Journeys::sessionListAndFieldPlot()
{
    App app;
    // Two days; the newest field session is the live one.
    openDataScreen(app, {fieldSession("2026-03-01T10:00:00Z", 1),
                         fieldSession("2026-03-01T12:00:00Z", 40),
                         fieldSession("2026-03-02T09:00:00Z", 5)});
    // The visible texts of the list in screen order, so group headings and times can be checked
    // for their position, not only for being present.
    const QStringList texts = textsBelow(app.item(QStringLiteral("sessionList")));
    const int current = texts.indexOf(QStringLiteral("Current"));
    const int older = texts.indexOf(QStringLiteral("01-03-2026"));
    // "Current" must come before the older day's group; on failure every text is printed, joined
    // by '|'.
    QVERIFY2(current >= 0 && older > current, qPrintable(texts.join('|')));
    QVERIFY(texts.contains(QStringLiteral("02-03-2026")));
    // In Europe/Berlin the 12:00Z and 10:00Z sessions of 1 March appear as 13:00 and 11:00.
    QVERIFY(texts.contains(QStringLiteral("13:00")) && texts.contains(QStringLiteral("11:00")));
    // Before any row is chosen the data area shows its nothing-selected block.
    QVERIFY(app.visible(QStringLiteral("dataNothing")));
    // The plot, not shown yet, loses its renderer: the program lives on.
    QVERIFY(endRenderer(app));

    // The older field session: drawn with the exposure trace alone.
    QVERIFY(app.clickRow(1));
    QTRY_VERIFY(app.visible(QStringLiteral("dataField")));
    // Row 1 is the 40-reading session of 1 March; 40 readings are expected to give 2 * 39 = 78
    // vertices.
    QTRY_COMPARE_WITH_TIMEOUT(app.vertices().size(), 2 * 39, 15000);
    // Only the exposure trace is drawn until one of the switches adds another.
    QTRY_COMPARE_WITH_TIMEOUT(app.traceNames().size(), 1, 10000);
    // The plot's page must be up before it can show the no-data note below.
    QVERIFY(rendererPid(app) > 0);

    // Each switch adds its trace and takes it away again.
    const QStringList switches{"eFieldSwitch", "hFieldSwitch", "sixMinSwitch", "thirtyMinSwitch"};
    // Each switch must raise the trace count by exactly one, so after all four there are 1 + 4 = 5
    // traces.
    for (const QString &name : switches) {
        const int before = app.traceNames().size();
        QVERIFY(app.click(name));
        QTRY_COMPARE_WITH_TIMEOUT(app.traceNames().size(), before + 1, 5000);
    }
    const QStringList allTraces = app.traceNames();
    // Five distinct names among the five traces, so no switch draws a trace a second time.
    QCOMPARE(QSet<QString>(allTraces.begin(), allTraces.end()).size(), 5);
    // Two notes with all traces shown; both are gone once the four switches are off again.
    QCOMPARE(app.noteTexts().size(), 2);
    for (const QString &name : switches) {
        const int before = app.traceNames().size();
        QVERIFY(app.click(name));
        QTRY_COMPARE_WITH_TIMEOUT(app.traceNames().size(), before - 1, 5000);
    }
    QCOMPARE(app.noteTexts().size(), 0);
    // The combined switch takes the exposure trace (and its notes) away.
    QVERIFY(app.click(QStringLiteral("combinedSwitch")));
    // With the four switches off, taking the exposure trace away leaves no trace at all.
    QTRY_COMPARE_WITH_TIMEOUT(app.traceNames().size(), 0, 5000);
    QVERIFY(app.click(QStringLiteral("combinedSwitch")));
    QTRY_COMPARE_WITH_TIMEOUT(app.traceNames().size(), 1, 5000);
    QVERIFY(app.click(QStringLiteral("sixMinSwitch")));
    QTRY_COMPARE_WITH_TIMEOUT(app.traceNames().size(), 2, 5000);
    // With exposure and the six-minute trace shown, one note is expected.
    QCOMPARE(app.noteTexts().size(), 1);

    // Three quick ends: the plot says it stopped until a session is chosen.
    for (int i = 0; i < 3 && !app.visible(QStringLiteral("plotStoppedText")); ++i)
        QVERIFY(endRenderer(app));
    QVERIFY(app.visible(QStringLiteral("plotStoppedText")));
    // The banner names the three ends in a row that stopped the plot.
    QTRY_COMPARE(app.banner(),
                 QStringLiteral("The plot stopped: its page ended 3 times in a row."));
    // Image buttons need a running plot page, so they are off; Copy CSV uses only the data and
    // stays on.
    QVERIFY(!app.enabled(QStringLiteral("saveImgButton")));
    QVERIFY(!app.enabled(QStringLiteral("copyImgButton")));
    QVERIFY(app.enabled(QStringLiteral("copyCsvButton")));
    // Choosing a session starts the plot again; the chart's data array filling within 30 s shows a
    // new page drew it.
    QVERIFY(app.clickRow(0));
    QTRY_VERIFY_WITH_TIMEOUT(
        app.pageValue("document.getElementById('chart').data.length").toInt() > 0, 30000);
    QVERIFY(!app.visible(QStringLiteral("plotStoppedText")));
    QTRY_VERIFY_WITH_TIMEOUT(app.enabled(QStringLiteral("saveImgButton")), 10000);

    // One reading is no plot.
    QVERIFY(app.clickRow(2));
    // The presenter's fieldDataEntry must have finished loading before the no-data note can be
    // expected.
    QTRY_VERIFY_WITH_TIMEOUT(app.object(QStringLiteral("presenter"))
                                 ->property("fieldDataEntry")
                                 .value<QObject *>()
                                 ->property("loaded")
                                 .toBool(),
                             10000);
    // The plot page shows its noData element, read through getComputedStyle, instead of a chart.
    QTRY_COMPARE_WITH_TIMEOUT(
        app.pageValue("getComputedStyle(document.getElementById('noData')).display").toString(),
        QStringLiteral("block"), 10000);
    QCOMPARE(app.pageValue("document.getElementById('noData').textContent").toString(),
             QStringLiteral("No data in this data block"));
    // A session with one reading offers neither a CSV copy nor an image save.
    QVERIFY(!app.enabled(QStringLiteral("copyCsvButton")));
    QVERIFY(!app.enabled(QStringLiteral("saveImgButton")));
}

void Journeys::liveSessionGrowsWhileShown()
{
    App app;
    openDataScreen(
        app, {fieldSession("2026-03-01T10:00:00Z", 4), fieldSession("2026-03-02T10:00:00Z", 3)});
    // With the live clock running, the newest session, row 0, gains readings while it is shown.
    app.instrumentModel().setLiveClockRunning(true);
    QVERIFY(app.clickRow(0));
    QTRY_VERIFY_WITH_TIMEOUT(app.vertices().size() >= 4, 10000);
    const int first = app.vertices().size();
    // At least four more vertices within 8 s show the shown plot reloading, driven by
    // liveReloadTimer.
    QTRY_VERIFY_WITH_TIMEOUT(app.vertices().size() >= first + 4, 8000);
    QVERIFY(app.object(QStringLiteral("liveReloadTimer"))->property("running").toBool());

    // Another session: the reloads stop and its plot stays as it is.
    QVERIFY(app.clickRow(1));
    // Row 1 has 4 readings, so 2 * 3 = 6 vertices, and that count must not change.
    QTRY_COMPARE_WITH_TIMEOUT(app.vertices().size(), 6, 10000);
    QVERIFY(!app.object(QStringLiteral("liveReloadTimer"))->property("running").toBool());
    // Requests of kind 7 counted over a quiet 2.5 s must rise by fewer than 3; the message shows
    // the actual rise.
    const int readsBefore = app.simulator().requestCount(7);
    QTest::qWait(2500);
    QCOMPARE(app.vertices().size(), 6);
    // Only the odd status poll may reach the instrument, no session reload.
    QVERIFY2(app.simulator().requestCount(7) - readsBefore < 3,
             qPrintable(QString::number(app.simulator().requestCount(7) - readsBefore)));
}

void Journeys::copiesAndSaves()
{
    App app;
    const int readings = 6;
    // Rows are listed newest first: row 0 is the 2 March session, row 1 the audio, row 2 the
    // 6-reading session and row 3 the 12-reading one of 28 February.
    openDataScreen(app, {fieldSession("2026-02-28T10:00:00Z", 12),
                         fieldSession("2026-03-01T10:00:00Z", readings),
                         audioSession("2026-03-01T11:00:00Z", 800),
                         fieldSession("2026-03-02T10:00:00Z", 3)});
    // Loaded once, the oldest session is drawn again without the instrument.
    QVERIFY(app.clickRow(3));
    // Twelve readings: 2 * 11 = 22 vertices.
    QTRY_COMPARE_WITH_TIMEOUT(app.vertices().size(), 22, 15000);
    QVERIFY(app.clickRow(2));
    QTRY_VERIFY_WITH_TIMEOUT(app.enabled(QStringLiteral("copyCsvButton")), 10000);

    // Cleared first, so the wait below sees this copy and not anything left on the clipboard
    // before.
    QGuiApplication::clipboard()->clear();
    QVERIFY(app.click(QStringLiteral("copyCsvButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->text().isEmpty(), 5000);
    const QString csvCopy = QGuiApplication::clipboard()->text();
    QCOMPARE(csvCopy.split('\n').first().trimmed(), Heading);
    // A row per reading and a step row before every one but the first.
    QCOMPARE(csvCopy.split('\n', Qt::SkipEmptyParts).size(), 1 + 2 * readings - 1);
    QTRY_COMPARE(app.banner(), QStringLiteral("Copied to clipboard"));

    QGuiApplication::clipboard()->clear();
    QVERIFY(app.click(QStringLiteral("copyTsvButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->text().isEmpty(), 5000);
    const QString tsvCopy = QGuiApplication::clipboard()->text();
    // The TSV copy is exactly the CSV copy with each comma replaced by a tab, so no cell of the
    // copy may itself contain a comma.
    QCOMPARE(tsvCopy, QString(csvCopy).replace(',', '\t'));

    // Saved files hold what the copies held.
    const QString csv = QDir(app.files()).filePath("session one.csv");
    QVERIFY(app.click(QStringLiteral("saveCsvButton")));
    QVERIFY(app.choose(csv));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(csv), 10000);
    QTRY_COMPARE(app.banner(), QStringLiteral("File saved"));
    // Compared with sameTable, so the file and the clipboard may differ in number formatting but
    // not in values.
    QVERIFY(sameTable(QString::fromUtf8(app.readFile(csv)), csvCopy, ','));

    const QString tsv = QDir(app.files()).filePath("session one.tsv");
    QVERIFY(app.click(QStringLiteral("saveTsvButton")));
    // A new dialog: no name left from the last one to type after.
    QCOMPARE(FileDialogs::shownName(), QString());
    QVERIFY(app.choose(tsv));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(tsv), 10000);
    QVERIFY(sameTable(QString::fromUtf8(app.readFile(tsv)), tsvCopy, '\t'));

    QVERIFY(rendererPid(app) > 0);
    // The format follows the suffix of the chosen name; the first bytes tell PNG from SVG.
    for (const char *suffix : {"png", "svg"}) {
        const QString image = QDir(app.files()).filePath(QStringLiteral("plot.") + suffix);
        QVERIFY(app.click(QStringLiteral("saveImgButton")));
        QVERIFY(app.choose(image));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(image) && QFileInfo(image).size() > 0, 30000);
        QTRY_COMPARE(app.banner(), QStringLiteral("Image saved"));
        const QByteArray content = app.readFile(image);
        if (QByteArray(suffix) == "png")
            QVERIFY(content.startsWith("\x89PNG"));
        else
            QVERIFY(content.contains("<svg"));
        // A banner shown during another's display only gets the rest of it.
        QTRY_VERIFY_WITH_TIMEOUT(app.banner().isEmpty(), 10000);
    }

    // Save IMG, Copy IMG and another session chosen while a CSV save waits:
    // both served after it, in the order asked, of the session then shown.
    QGuiApplication::clipboard()->clear();
    // Ends up as a Save IMG asked during the slow CSV save; it is compared with plot.png
    // afterwards.
    const QString image = QDir(app.files()).filePath(QStringLiteral("then copied.png"));
    // queued and redrawn are filled inside the callback and checked only after saveSlowly has
    // returned and the clipboard image arrived.
    int queued = -1;
    bool redrawn = false;
    // 500 ms per frame keeps first.csv's reload running while the image save, the image copy and
    // the row change are asked for.
    saveSlowly(app, QDir(app.files()).filePath(QStringLiteral("first.csv")), 500, [&] {
        app.click(QStringLiteral("saveImgButton"));
        app.choose(image);
        // The image save must be queued before Copy IMG is clicked, so the queue order is the
        // order asked.
        queuedSaves(app, 1);
        app.click(QStringLiteral("copyImgButton"));
        queued = queuedSaves(app, 2);
        app.clickRow(3);
        const QString length = "document.getElementById('chart').data[0].x.length";
        // Row 3 is redrawn with its 22 points while both image requests still wait behind the CSV
        // save.
        redrawn = ShellTest::waitFor([&] { return app.pageValue(length).toInt() == 22; }, 10000);
    });
    // Up to 60 s, since the slow CSV save has to finish before the queued image copy runs.
    QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::clipboard()->image().isNull(), 60000);
    StandInHid::instance().setFrameMs(0);
    QCOMPARE(queued, 2);
    QVERIFY(redrawn);
    const QImage asked(QDir(app.files()).filePath(QStringLiteral("plot.png")));
    // Converted to RGB32 on both sides, so only pixels are compared, not the image formats the
    // file and clipboard came in.
    QCOMPARE(QImage(image).convertToFormat(QImage::Format_RGB32),
             asked.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
             asked.convertToFormat(QImage::Format_RGB32));
    QTRY_COMPARE(app.banner(), QStringLiteral("Image copied to clipboard"));
    QTRY_VERIFY_WITH_TIMEOUT(app.banner().isEmpty(), 10000);

    // The plot's renderer ends during Copy IMG: the copy ends in its error and
    // the CSV save asked behind it is written.
    const QString behind = QDir(app.files()).filePath(QStringLiteral("behind.csv"));
    QVERIFY(app.click(QStringLiteral("copyImgButton")));
    QVERIFY(app.click(QStringLiteral("saveCsvButton")));
    QVERIFY(app.choose(behind));
    // Copy IMG runs while the CSV save waits behind it, so one save is queued when the renderer is
    // killed.
    QCOMPARE(queuedSaves(app, 1), 1);
    const int pid = rendererPid(app);
    QVERIFY(pid > 0 && ::kill(pid, SIGKILL) == 0);
    QTRY_COMPARE_WITH_TIMEOUT(app.banner(),
                              QStringLiteral("Error copying image: The plot's page "
                                             "stopped before the image was ready."),
                              10000);
    // The CSV save behind the failed copy is written anyway.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(behind), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(app.banner().isEmpty(), 15000);

    // A hung page: Save IMG ends in its error in time, the CSV behind it is
    // written, a late answer writes nothing, and the next Save IMG is made.
    const int hungPid = rendererPid(app);
    // SIGSTOP freezes the renderer without ending it, so the page neither answers nor reports a
    // crash.
    QVERIFY(hungPid > 0 && ::kill(hungPid, SIGSTOP) == 0);
    // Should the test return early on a failed check, the scope guard still wakes the renderer, so
    // no stopped process is left behind.
    auto resume = qScopeGuard([hungPid] { ::kill(hungPid, SIGCONT); });
    const QString hung = QDir(app.files()).filePath(QStringLiteral("hung.png"));
    const QString afterHung = QDir(app.files()).filePath(QStringLiteral("after hung.csv"));
    QVERIFY(app.click(QStringLiteral("saveImgButton")));
    QVERIFY(app.choose(hung));
    QVERIFY(app.click(QStringLiteral("saveCsvButton")));
    QVERIFY(app.choose(afterHung));
    // The error comes after the 30 s the program allows; 40 s leaves room for the wait itself.
    QTRY_COMPARE_WITH_TIMEOUT(app.banner(),
                              QStringLiteral("Error saving image: The plot's page did not answer "
                                             "within 30 s."),
                              40000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(afterHung), 10000);
    ::kill(hungPid, SIGCONT);
    // Resumed by hand above, so the guard is dismissed and sends no second signal.
    resume.dismiss();
    // Two seconds for the woken page's late answer to arrive; hung.png must still not exist.
    QTest::qWait(2000);
    QVERIFY(!QFile::exists(hung));
    QVERIFY(app.click(QStringLiteral("saveImgButton")));
    QVERIFY(app.choose(hung));
    // The same name saved again now succeeds, so the timed-out request left nothing stuck behind.
    QTRY_VERIFY_WITH_TIMEOUT(app.readFile(hung).startsWith("\x89PNG"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(app.banner().isEmpty(), 15000);

    // The audio session as a wave file: 8-bit samples as recorded.
    QVERIFY(app.clickRow(1));
    QTRY_VERIFY_WITH_TIMEOUT(app.enabled(QStringLiteral("exportWavButton")), 10000);
    // The plot, hidden behind it, loses its renderer: the program lives on.
    QVERIFY(endRenderer(app));
    const QString wav = QDir(app.files()).filePath("voice.wav");
    QVERIFY(app.click(QStringLiteral("exportWavButton")));
    QVERIFY(app.choose(wav));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(wav), 10000);
    const QByteArray wave = app.readFile(wav);
    // A RIFF file of the WAVE form.
    QVERIFY(wave.startsWith("RIFF") && wave.mid(8, 4) == "WAVE");
    // A 44-byte header plus 800 recorded 8-bit samples, one byte each.
    QVERIFY(wave.size() >= 44 + 800);

    QTRY_COMPARE_WITH_TIMEOUT(app.banner(), QStringLiteral("File saved"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(app.banner().isEmpty(), 10000);

    // An unwritable target: the one error banner, no file.
    QFile blocker(QDir(app.files()).filePath("blocker"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString bad = QDir(app.files()).filePath("blocker/x.wav");
    QVERIFY(app.click(QStringLiteral("exportWavButton")));
    QVERIFY(app.choose(bad));
    QTRY_COMPARE_WITH_TIMEOUT(app.banner(), QStringLiteral("Error saving file"), 10000);
    // Still the same banner after half a second: the error is not followed by a second notice.
    QTest::qWait(500);
    QCOMPARE(app.banner(), QStringLiteral("Error saving file"));
    QVERIFY(!QFile::exists(bad));
}

void Journeys::savesThroughTheDialog_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("session");
    // Typed into the dialog's name field, then Enter (%1: the folder of the
    // test's files); empty: the existing file is picked from its list.
    QTest::addColumn<QString>("typed");
    // A file there before, which the question must name; the answer to it.
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QString>("written");
    // A name without a suffix gets the dialog's: "session 1" is written as "session 1.csv".
    QTest::newRow("CSV, a new name") << "saveCsvButton"
                                     << "dataDownloadFileDialog" << 2 << "session 1"
                                     << "" << false << "session 1.csv";
    // %1 is replaced by the test's folder, so this row saves into the other folder created in the
    // test.
    QTest::newRow("CSV, a full path into another folder")
        << "saveCsvButton"
        << "dataDownloadFileDialog" << 2 << "%1/other/y.csv"
        << "" << false << "other/y.csv";
    // Session 1 is the audio session; the '#' in the name is kept in the file written.
    QTest::newRow("WAV, a new name") << "exportWavButton"
                                     << "audioDownloadFileDialog" << 1 << "voice#1"
                                     << "" << false << "voice#1.wav";
    // The name asked about is the one the wave file gets.
    QTest::newRow("WAV over another file, declined")
        << "exportWavButton"
        << "audioDownloadFileDialog" << 1 << "take.part2"
        << "take.wav" << false << "";
    // The suffix is still added to a name that already has a dot, and the overwrite question is
    // about plot.v2.png.
    QTest::newRow("PNG over a dotted name, confirmed")
        << "saveImgButton"
        << "imageDownloadFileDialog" << 2 << "plot.v2"
        << "plot.v2.png" << true << "plot.v2.png";
    // No typed name: the existing file is clicked in the list and Save pressed.
    QTest::newRow("CSV over a file picked in the list, confirmed")
        << "saveCsvButton"
        << "dataDownloadFileDialog" << 2 << ""
        << "older.csv" << true << "older.csv";
}

// The dialog Qt shows here, driven as the user does.
void Journeys::savesThroughTheDialog()
{
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    QFETCH(int, session);
    QFETCH(QString, typed);
    QFETCH(QString, existing);
    QFETCH(bool, replace);
    QFETCH(QString, written);
    App app;
    openDataScreen(app, {fieldSession("2026-03-01T10:00:00Z", 6),
                         audioSession("2026-03-01T11:00:00Z", 800),
                         fieldSession("2026-03-02T10:00:00Z", 3)});
    const QDir files(app.files());
    QVERIFY(files.mkdir("other"));
    const QByteArray before = "another session\n";
    // When no existing file is wanted, the || short-circuits and nothing is opened or written.
    QFile old(files.filePath(existing));
    QVERIFY(existing.isEmpty() || (old.open(QIODevice::WriteOnly) && old.write(before) > 0));
    old.close();
    QVERIFY(app.clickRow(session));
    QTRY_VERIFY_WITH_TIMEOUT(app.enabled(button), 10000);
    if (button == QLatin1String("saveImgButton"))
        QVERIFY(rendererPid(app) > 0);
    // The dialog is pointed at the test's folder, so short names land there and the existing file
    // is in its list.
    QVERIFY(app.object(dialog)->setProperty("folder", QUrl::fromLocalFile(app.files())));

    QVERIFY(app.click(button));
    if (typed.isEmpty())
        QVERIFY(FileDialogs::click(existing) && FileDialogs::press(QStringLiteral("Save")));
    else
        QVERIFY(app.choose(QString(typed).replace("%1", app.files())));
    if (!existing.isEmpty()) {
        // The replace question is looked up as a child of the dialog object named by this row.
        QObject *question = ShellTest::findByName(app.object(dialog), "replaceQuestion");
        QTRY_VERIFY(question->property("visible").toBool());
        // The question starts with the existing file's name.
        QVERIFY(question->property("message").toString().startsWith(existing + " already"));
        QVERIFY(app.clickIn(question, replace ? "yesButton" : "noButton"));
    }
    // Every file below the test's folder, by path relative to it; folders such as other are not
    // listed.
    const auto filesBelow = [&files] {
        QStringList found;
        for (QDirIterator it(files.path(), QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            found << files.relativeFilePath(it.next());
        return found;
    };
    // An empty written column means the replace was declined.
    if (written.isEmpty()) {
        // Back in the dialog, with the name asked about to edit.
        QTRY_COMPARE(FileDialogs::shownName(), existing);
        QVERIFY(FileDialogs::press(QStringLiteral("Cancel")));
        // After Cancel, a second and a half for any late write before checking that the old file
        // is untouched and alone.
        QTest::qWait(1500);
        QCOMPARE(app.readFile(files.filePath(existing)), before);
        QCOMPARE(filesBelow(), QStringList{existing});
        return;
    }
    // Over 100 bytes within 30 s counts as written.
    QTRY_VERIFY_WITH_TIMEOUT(app.readFile(files.filePath(written)).size() > 100, 30000);
    // Exactly one file: a confirmed replace overwrites the existing one rather than adding a
    // second.
    QCOMPARE(filesBelow(), QStringList{written});
    // The expected start follows from the suffix: the CSV heading, the RIFF tag, or a PNG file's
    // signature.
    const QByteArray starts = written.endsWith(QLatin1String(".csv"))   ? Heading.toUtf8()
                              : written.endsWith(QLatin1String(".wav")) ? "RIFF"
                                                                        : "\x89PNG";
    QVERIFY(app.readFile(files.filePath(written)).startsWith(starts));
}

void Journeys::bulkExports()
{
    App app;
    const QJsonArray sessions{
        fieldSession("2026-03-01T10:00:00Z", 3), audioSession("2026-03-01T11:00:00Z", 100),
        fieldSession("2026-03-01T12:00:00Z", 4), fieldSession("2026-03-02T10:00:00Z", 2)};
    openDataScreen(app, sessions);
    // Bulk files are named after each field session's local start time; sorted, these match the
    // folder listing by name.
    QStringList fieldNames;
    for (const auto &value : sessions)
        if (value.toObject().value("type") == "field")
            fieldNames << localStamp(value.toObject().value("start").toString());
    fieldNames.sort();

    // An empty folder entered by a double-click is chosen; the next dialog
    // opens in it.
    const QString folder = QDir(app.files()).filePath("exports");
    const QString bulk = folder + "/bulk";
    QVERIFY(QDir().mkpath(bulk));
    QVERIFY(app.object(QStringLiteral("bulkDownloadFileDialog"))
                ->setProperty("folder", QUrl::fromLocalFile(folder)));
    for (const char *kind : {"csv", "tsv"}) {
        QVERIFY(app.click(
            QStringLiteral("bulk%1Button").arg(kind == QByteArray("csv") ? "Csv" : "Tsv")));
        if (kind == QByteArray("csv")) {
            // Only the CSV run enters bulk with a double-click; the TSV run checks that the dialog
            // opens there again, so Choose alone picks it.
            QVERIFY(FileDialogs::click(QStringLiteral("bulk"), true));
            QTRY_COMPARE(FileDialogs::shown()->directory().path(), bulk);
        }
        QVERIFY(FileDialogs::press(QStringLiteral("Choose")));
        QTRY_COMPARE_WITH_TIMEOUT(app.banner(), QStringLiteral("Saved to folder"), 30000);
        QCOMPARE(app.topPage(), QStringLiteral("Data"));
        QStringList expected;
        for (const QString &stamp : fieldNames)
            expected << stamp + "_data." + kind;
        // One file per field session, named <stamp>_data.<kind>, and nothing else with that
        // suffix.
        QCOMPARE(QDir(bulk).entryList({QStringLiteral("*.") + kind}, QDir::Files, QDir::Name),
                 expected);
        for (const QString &name : expected)
            QCOMPARE(app.readFile(bulk + '/' + name).split('\n').first().trimmed(),
                     kind == QByteArray("csv") ? Heading.toUtf8()
                                               : QString(Heading).replace(',', '\t').toUtf8());
        QTRY_VERIFY_WITH_TIMEOUT(app.banner().isEmpty(), 10000);
    }
    QVERIFY(app.click(QStringLiteral("bulkAudioButton")));
    QVERIFY(app.choose(folder));
    QTRY_COMPARE_WITH_TIMEOUT(app.banner(), QStringLiteral("Saved to folder"), 30000);
    // The audio export writes only the one audio session, as <stamp>_voice.wav; bulk is a folder
    // and is not listed among the files.
    QCOMPARE(QDir(folder).entryList(QDir::Files),
             QStringList{localStamp("2026-03-01T11:00:00Z") + "_voice.wav"});
    // Three CSV and three TSV files in bulk.
    QCOMPARE(QDir(bulk).entryList(QDir::Files).size(), 2 * 3);
}

void Journeys::audioPlayback()
{
    App app;
    openDataScreen(
        app, {audioSession("2026-03-01T11:00:00Z", 4000), fieldSession("2026-03-02T10:00:00Z", 3)});
    QVERIFY(app.clickRow(1));
    QTRY_VERIFY(app.visible(QStringLiteral("dataAudio")));
    QTRY_VERIFY_WITH_TIMEOUT(!app.visible(QStringLiteral("audioLoadingBlock")), 10000);
    QObject *player = app.object(QStringLiteral("player"));
    QVERIFY(player);
    // Without QV_SOUND_SERVER_DIR set there is no audio output to play to.
    const QString soundServer = qEnvironmentVariable("QV_SOUND_SERVER_DIR");
    if (soundServer.isEmpty()) {
        // No audio output: no play control, the rest of the page works on.
        QVERIFY(!player->property("isAvailable").toBool());
        QTest::qWait(500);
        QVERIFY(!app.visible(QStringLiteral("audioPlayBlock")));
        QVERIFY(!app.visible(QStringLiteral("audioStopBlock")));
        QVERIFY(app.enabled(QStringLiteral("exportWavButton")));
        QVERIFY(app.clickRow(0));
        QTRY_VERIFY(app.visible(QStringLiteral("dataField")));
        QVERIFY(app.clickRow(1));
        QTRY_VERIFY(app.visible(QStringLiteral("dataAudio")));
        return;
    }
    // The variable is set, but without its ready file the sound server is taken to have failed to
    // start and the test is skipped.
    if (!QFile::exists(soundServer + QStringLiteral("/ready")))
        QSKIP("the private sound server did not start");
    QTRY_VERIFY_WITH_TIMEOUT(app.visible(QStringLiteral("audioPlayBlock")), 10000);
    QVERIFY(app.click(QStringLiteral("playButton")));
    QTRY_VERIFY(app.visible(QStringLiteral("audioStopBlock")));
    // The player reports playing and the page shows its playing mark.
    QVERIFY(player->property("isPlaying").toBool());
    QVERIFY(app.visible(QStringLiteral("playingMark")));
    QVERIFY(app.click(QStringLiteral("stopButton")));
    QTRY_VERIFY(app.visible(QStringLiteral("audioPlayBlock")));
    QVERIFY(!player->property("isPlaying").toBool());
    // Choosing another session while it plays leaves no sound behind.
    QVERIFY(app.click(QStringLiteral("playButton")));
    QTRY_VERIFY(player->property("isPlaying").toBool());
    QVERIFY(app.clickRow(0));
    QTRY_VERIFY(app.visible(QStringLiteral("dataField")));
}

void Journeys::clearMemoryAndReboot()
{
    // A panel that lays itself out in more than one pass moves its buttons
    // under the pointer.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Binding loop detected")));
    App app;
    openDataScreen(app, {fieldSession("2026-03-01T10:00:00Z", 3),
                         audioSession("2026-03-01T11:00:00Z", 100),
                         fieldSession("2026-03-02T10:00:00Z", 3)});

    // Reboot: the instrument gets the command, leaves and comes back with
    // its sessions.
    QSignalSpy left(app.object(QStringLiteral("device")), SIGNAL(disconnected()));
    QSignalSpy back(app.object(QStringLiteral("device")), SIGNAL(connected()));
    QObject *stack = app.object(QStringLiteral("viewStack"));
    // A QPointer turns null once the first connection's page object is deleted, which the wait
    // below relies on.
    const QPointer<QObject> firstPage = stack->property("currentItem").value<QObject *>();
    QVERIFY(app.click(QStringLiteral("rebootButton")));
    QTRY_COMPARE(app.banner(), QStringLiteral("Device rebooting"));
    // Exactly one request of kind 8 reaches the simulator for the reboot.
    QTRY_VERIFY(app.simulator().requestCount(8) == 1);
    QTRY_COMPARE_WITH_TIMEOUT(left.size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(back.size(), 1, 15000);
    // The spies count on the device thread: the page of the first connection
    // may still be up, with its buttons, until the window has caught up.
    QTRY_VERIFY_WITH_TIMEOUT(!firstPage, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("Data"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(app.secondBanner().isEmpty(), 15000);
    // Three sessions, so sessionRow2 is the last row to appear after the reconnect.
    QTRY_VERIFY_WITH_TIMEOUT(app.item(QStringLiteral("sessionRow2")), 15000);
    QTRY_VERIFY(app.enabled(QStringLiteral("clearMemoryButton")));

    // Cancel leaves everything as it was. One click: a button shown enabled
    // acts, also while the panel settles after the reconnect.
    QVERIFY(app.click(QStringLiteral("clearMemoryButton")));
    QTRY_COMPARE(app.topPage(), QStringLiteral("ClearDevice"));
    QVERIFY(
        app.clickIn(app.item(QStringLiteral("clearDevicePage")), QStringLiteral("cancelButton")));
    QTRY_COMPARE(app.topPage(), QStringLiteral("Data"));

    QVERIFY(app.click(QStringLiteral("clearMemoryButton")));
    QTRY_COMPARE(app.topPage(), QStringLiteral("ClearDevice"));
    QVERIFY(
        app.clickIn(app.item(QStringLiteral("clearDevicePage")), QStringLiteral("eraseButton")));
    QTRY_COMPARE(app.banner(), QStringLiteral("Erasing Device Memory..."));
    // At least one request of kind 10 reaches the simulator once the erase is confirmed.
    QTRY_VERIFY(app.simulator().requestCount(10) > 0);
    // The second disconnect, after the one from the reboot.
    QTRY_COMPARE_WITH_TIMEOUT(left.size(), 2, 15000);
    // The window learns of the disconnect after the device thread does: the
    // old data page may come back first, the not-connected page after it.
    const auto sinceErase = [&] {
        const QStringList seen = app.pagesSeen();
        return seen.mid(seen.lastIndexOf(QStringLiteral("ClearDevice")));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(sinceErase().contains(QStringLiteral("NotConnected")),
                              qPrintable(app.pagesSeen().join(' ')), 15000);
    // It comes back empty, on a data page of the new connection.
    QTRY_VERIFY_WITH_TIMEOUT(sinceErase()
                                 .mid(sinceErase().indexOf(QStringLiteral("NotConnected")))
                                 .contains(QStringLiteral("Data")),
                             15000);
    QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("Data"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(app.secondBanner().isEmpty(), 15000);
    // The new connection lists no sessions, and no row is drawn.
    QTRY_COMPARE(app.object(QStringLiteral("device"))->property("dataEntries").toList().size(), 0);
    QVERIFY(!app.item(QStringLiteral("sessionRow1")));
}

void Journeys::applicationInformation()
{
    App app;
    app.service().setVersion(QStringLiteral("99.0.0"));
    // Consent refused: nothing is sent and the calibration date reads Disabled.
    openDataScreen(app, {fieldSession("2026-03-02T10:00:00Z", 3)}, false);
    // A short wait for any request to arrive before checking there were none.
    QTest::qWait(300);
    QCOMPARE(app.service().requestCount(), 0);
    QCOMPARE(app.text(QStringLiteral("calDateText")), QStringLiteral("Disabled"));

    // A session is chosen, so the plot has a renderer for endRenderer to end behind the App Info
    // page.
    QVERIFY(app.clickRow(0));
    QVERIFY(app.click(QStringLiteral("appVersionMouseArea")));
    QTRY_COMPARE(app.topPage(), QStringLiteral("AppInfo"));
    // The plot, under this page, loses its renderer: the program lives on.
    QTRY_VERIFY(!app.visible(QStringLiteral("plot")));
    QVERIFY(endRenderer(app));
    QCOMPARE(app.text(QStringLiteral("currentVersionText")),
             QCoreApplication::applicationVersion());
    QObject *consent = app.object(QStringLiteral("userExpSwitch"));
    QVERIFY(!consent->property("checked").toBool());

    // On: stored, the version and the calibration asked for.
    QVERIFY(app.click(QStringLiteral("userExpSwitch")));
    QTRY_VERIFY(consent->property("checked").toBool());
    QTRY_COMPARE(app.config().value("optInForAutoCalCheck"), QJsonValue(true));
    QTRY_COMPARE(app.requestsTo("/installer/version"), 1);
    QTRY_COMPARE(app.requestsTo("/get_calibration"), 1);
    QTRY_VERIFY(app.visible(QStringLiteral("updateButton")));
    QCOMPARE(app.text(QStringLiteral("latestVersionText")), QStringLiteral("99.0.0"));

    // Off: stored, nothing more sent.
    QVERIFY(app.click(QStringLiteral("userExpSwitch")));
    QTRY_VERIFY(!consent->property("checked").toBool());
    QTRY_COMPARE(app.config().value("optInForAutoCalCheck"), QJsonValue(false));
    // The request count once consent is off; it must be unchanged after the return to Data and
    // half a second more.
    const int sent = app.service().requestCount();
    QVERIFY(app.clickIn(app.item(QStringLiteral("appInfoPage")), QStringLiteral("backButton")));
    QTRY_COMPARE(app.topPage(), QStringLiteral("Data"));
    QCOMPARE(app.text(QStringLiteral("calDateText")), QStringLiteral("Disabled"));
    QTest::qWait(500);
    QCOMPARE(app.service().requestCount(), sent);
}

void Journeys::updateDownloads_data()
{
    QTest::addColumn<int>("hash");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("downloadsFolder");
    // The service sends the installer with a correct or a wrong digest, selected by the hash
    // column.
    QTest::newRow("good digest") << int(TestWebService::HashMode::Correct) << false
                                 << "Installer download completed" << true;
    QTest::newRow("bad digest") << int(TestWebService::HashMode::Wrong) << false
                                << "Installer download failed" << true;
    QTest::newRow("cancelled") << int(TestWebService::HashMode::Correct) << true << QString()
                               << true;
    // The dialog proposes a file in the home folder instead.
    QTest::newRow("no Downloads folder") << int(TestWebService::HashMode::Correct) << false
                                         << "Installer download completed" << false;
}

// Each row runs with its own home folder, with or without a Downloads folder in it.
void Journeys::updateDownloads()
{
    QFETCH(int, hash);
    QFETCH(bool, cancel);
    QFETCH(QString, outcome);
    QFETCH(bool, downloadsFolder);
    App app;
    const QString home = QDir(app.files()).filePath("home");
    QVERIFY(QDir().mkpath(downloadsFolder ? home + "/Downloads" : home));
    const QByteArray realHome = qgetenv("HOME");
    // HOME is put back on every exit from the test, also after a failed check.
    const auto restoreHome = qScopeGuard([&] { qputenv("HOME", realHome); });
    app.service().setVersion(QStringLiteral("99.0.0"));
    app.service().setHashMode(TestWebService::HashMode(hash));
    // The cancel row gets 200 instead of 20 as the second pacing value; the cancel path needs the
    // download still running after progress first shows.
    app.service().setInstallerPacing(8192, cancel ? 200 : 20);
    PLUG_IN(app, instrument({}, false), false);
    QVERIFY(app.consentGiven(true));
    QVERIFY(app.start());
    QTRY_COMPARE(app.text(QStringLiteral("appInfoLabel")), QStringLiteral("Update available"));
    // HOME is switched only once the update is known; the save dialog opened later must propose
    // its file under this home.
    qputenv("HOME", QFile::encodeName(home));
    QVERIFY(app.click(QStringLiteral("appVersionMouseArea")));
    QTRY_COMPARE(app.topPage(), QStringLiteral("AppInfo"));
    QVERIFY(app.visible(QStringLiteral("updateButton")));

    // The proposed name, saved as it stands.
    const QString target = (downloadsFolder ? home + "/Downloads" : home) +
                           QStringLiteral("/QuorvANTIS_installer.exe");
    QVERIFY(app.click(QStringLiteral("updateButton")));
    QCOMPARE(FileDialogs::shownName(), QStringLiteral("QuorvANTIS_installer"));
    QVERIFY(FileDialogs::press(QStringLiteral("Save")));
    QObject *progress = app.object(QStringLiteral("progressDialog"));
    QTRY_VERIFY(progress->property("visible").toBool());
    QCOMPARE(progress->property("dialogTitle").toString(), QStringLiteral("Downloading..."));
    // Some progress must show before a Cancel click is meaningful.
    QTRY_VERIFY_WITH_TIMEOUT(progress->property("progressValue").toReal() > 0, 10000);

    QObject *ok = app.object(QStringLiteral("okDialog"));
    if (cancel) {
        QVERIFY(app.clickIn(progress, QStringLiteral("cancelButton")));
        QTRY_VERIFY(!progress->property("visible").toBool());
        // A second's wait: no result dialog, no file, and App Info still on top.
        QTest::qWait(1000);
        QVERIFY(!ok->property("visible").toBool());
        QVERIFY(!QFile::exists(target));
        QCOMPARE(app.topPage(), QStringLiteral("AppInfo"));
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(ok->property("visible").toBool(), 20000);
    QTRY_VERIFY(!progress->property("visible").toBool());
    QCOMPARE(ok->property("dialogTitle").toString(), outcome);
    if (TestWebService::HashMode(hash) == TestWebService::HashMode::Correct) {
        // The whole installer, 200 * 1024 = 204800 bytes.
        QCOMPARE(QFileInfo(target).size(), 200 * 1024);
    } else {
        QCOMPARE(ok->property("message").toString(),
                 QStringLiteral("The download was interrupted or corrupted. Please try again."));
        // A wrong digest leaves no installer behind.
        QVERIFY(!QFile::exists(target));
    }
    QVERIFY(app.clickIn(ok, QStringLiteral("okButton")));
    QTRY_VERIFY(!ok->property("visible").toBool());
}

void Journeys::unplugDuringHeaderWalkAndLoad()
{
    App app;
    QJsonArray sessions;
    // Ten sessions at 10:00Z to 19:00Z: "1%1" with i = 9 gives 19:00Z; 400 readings each.
    for (int i = 0; i < 10; ++i)
        sessions.append(fieldSession(QStringLiteral("2026-03-01T1%1:00:00Z").arg(i), 400));
    PLUG_IN(app, instrument(sessions), false);
    QVERIFY(app.consentGiven(false));
    QVERIFY(app.start());
    QTRY_COMPARE(app.topPage(), QStringLiteral("NotConnected"));

    // During the header walk.
    StandInHid::instance().setFrameMs(30);
    app.simulator().replug();
    QTRY_COMPARE_WITH_TIMEOUT(app.secondBanner(), QStringLiteral("Loading headers"), 15000);
    app.simulator().unplug();
    QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("NotConnected"), 15000);
    // Depth 1: only the NotConnected page is left on the stack.
    QCOMPARE(app.depth(), 1);
    QTRY_VERIFY(app.secondBanner().isEmpty());

    // During a session's load.
    StandInHid::instance().setFrameMs(0);
    app.simulator().replug();
    QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("Data"), 15000);
    QTRY_VERIFY_WITH_TIMEOUT(app.item(QStringLiteral("sessionRow9")), 30000);
    // 10 ms frames slow the load of row 5; the unplug comes 100 ms after its data entry exists.
    StandInHid::instance().setFrameMs(10);
    QVERIFY(app.clickRow(5));
    QTRY_VERIFY(
        app.object(QStringLiteral("presenter"))->property("fieldDataEntry").value<QObject *>());
    QTest::qWait(100);
    app.simulator().unplug();
    QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("NotConnected"), 15000);
    QCOMPARE(app.depth(), 1);
    StandInHid::instance().setFrameMs(0);

    // It comes back whole.
    app.simulator().replug();
    QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("Data"), 15000);
    QVERIFY(app.clickRow(5));
    // After the replug the session loads in full: 400 readings, 2 * 399 = 798 vertices.
    QTRY_COMPARE_WITH_TIMEOUT(app.vertices().size(), 2 * 399, 20000);
}

void Journeys::unplugWithPagesOpen()
{
    App app;
    openDataScreen(app, {fieldSession("2026-03-02T10:00:00Z", 3)});
    // Data: a folder dialog open over it.
    for (const QString &page :
         {QStringLiteral("ClearDevice"), QStringLiteral("AppInfo"), QStringLiteral("Data")}) {
        // One page per pass; in the Data pass the bulk folder dialog is opened over the page.
        if (page == QLatin1String("ClearDevice"))
            QVERIFY(app.click(QStringLiteral("clearMemoryButton")));
        else if (page == QLatin1String("AppInfo"))
            QVERIFY(app.click(QStringLiteral("appVersionMouseArea")));
        else
            QVERIFY(app.click(QStringLiteral("bulkCsvButton")) && FileDialogs::shown());
        QTRY_COMPARE(app.topPage(), page);
        app.simulator().unplug();
        QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("NotConnected"), 10000);
        QCOMPARE(app.depth(), 1);
        QVERIFY(app.visible(QStringLiteral("notConnectedPage")));
        // The unplug also closes any modal dialog that was open.
        QTRY_VERIFY(!QApplication::activeModalWidget());
        app.simulator().replug();
        QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("Data"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(app.secondBanner().isEmpty(), 15000);
    }
}

void Journeys::unplugDuringBulkExport()
{
    App app;
    QJsonArray sessions;
    for (int i = 0; i < 4; ++i)
        sessions.append(fieldSession(QStringLiteral("2026-03-01T1%1:00:00Z").arg(i), 400));
    openDataScreen(app, sessions);
    StandInHid::instance().setFrameMs(4);
    const QString folder = app.files();
    QVERIFY(app.click(QStringLiteral("bulkCsvButton")));
    QVERIFY(app.choose(folder));
    // Inside the export's own loop, which starts once the dialog has gone.
    QTimer::singleShot(50, [&app] {
        if (!QTest::qWaitFor([&] { return app.topPage() == QLatin1String("SavingFiles"); }, 5000))
            return;
        QTest::qWait(150);
        app.simulator().unplug();
    });
    QTRY_COMPARE_WITH_TIMEOUT(app.topPage(), QStringLiteral("NotConnected"), 30000);
    QCOMPARE(app.depth(), 1);
    StandInHid::instance().setFrameMs(0);
    // Every file under a final name is whole: heading and all its rows.
    const QStringList written = QDir(folder).entryList(QDir::Files);
    // The unplug came before all four files were written.
    QVERIFY(written.size() < 4);
    for (const QString &name : written) {
        if (!name.endsWith(QLatin1String(".csv")))
            continue;
        // Each CSV present holds its heading and all 2 * 400 - 1 reading and step rows, 800 lines.
        QCOMPARE(lines(app.readFile(folder + '/' + name)), 1 + 2 * 400 - 1);
    }
}

void Journeys::closingWhileExporting_data()
{
    // A bulk run, or three saves: the first waiting for its session's reload
    // from a slow instrument, two queued behind it.
    QTest::addColumn<bool>("bulk");
    // How the instrument's thread ends: the title bar's close button, the
    // window's close request; or the instrument goes: pulled out, rebooted, erased.
    QTest::addColumn<QString>("end");
    // Or Save IMG runs on a page that stopped answering, a CSV save behind it.
    QTest::addColumn<bool>("image");
    // The bulk row closes through the window's title bar close; the others end with the window
    // closed, an unplug, a reboot or an erase.
    QTest::newRow("bulk run, the title bar's close") << true << "windowClose" << false;
    QTest::newRow("three saves, the window closed") << false << "close" << false;
    QTest::newRow("three saves, unplugged") << false << "unplug" << false;
    QTest::newRow("three saves, rebooted") << false << "rebootButton" << false;
    QTest::newRow("three saves, erased") << false << "eraseButton" << false;
    QTest::newRow("an image and a save, unplugged") << false << "unplug" << true;
}

void Journeys::closingWhileExporting()
{
    QFETCH(bool, bulk);
    QFETCH(QString, end);
    QFETCH(bool, image);
    App app;
    QJsonArray sessions;
    for (int i = 0; i < 4; ++i)
        sessions.append(fieldSession(QStringLiteral("2026-03-01T1%1:00:00Z").arg(i), 400));
    openDataScreen(app, sessions, true);
    QQuickWindow *window = app.window();
    const QString files = app.files();
    // Old-style spies count the exporter's failures and completed saves for the three-saves rows.
    QSignalSpy failed(app.object(QStringLiteral("fileExport")), SIGNAL(error(QString)));
    QSignalSpy saved(app.object(QStringLiteral("fileExport")), SIGNAL(dataSaved()));
    QElapsedTimer sinceStop;
    // Only the two closing ends quit the program; the others leave it running on the NotConnected
    // page.
    const bool closing = end == QLatin1String("close") || end == QLatin1String("windowClose");
    // Starts the timer the promptness check reads, then ends the run in the way the row names; the
    // erase first needs the ClearDevice page up.
    const auto stop = [&app, end, &sinceStop] {
        sinceStop.start();
        if (end == QLatin1String("unplug")) {
            app.simulator().unplug();
        } else if (end == QLatin1String("close")) {
            app.window()->close();
        } else if (end == QLatin1String("eraseButton")) {
            app.click(QStringLiteral("clearMemoryButton"));
            ShellTest::waitFor([&] { return app.topPage() == QLatin1String("ClearDevice"); }, 5000);
            app.clickIn(app.item(QStringLiteral("clearDevicePage")), end);
        } else {
            app.click(end);
        }
    };
    // Each notice as it comes into view, and how long it was seen.
    QStringList seen;
    QString shown;
    QHash<QString, qint64> seenFor;
    QElapsedTimer shownSince;
    QTimer watch;
    // Polls every 50 ms: a new non-empty banner is recorded and its timing restarted; seenFor
    // keeps the longest time each text stayed up, so a notice cut short shows a low value.
    connect(&watch, &QTimer::timeout, [&] {
        // Once the window is gone no banner can be read, so it counts as none.
        const QString now = app.window() ? app.banner() : QString();
        // A text coming back after a gap is recorded again, which is how seen.count tells one
        // notice from two.
        if (now != shown && !now.isEmpty()) {
            seen << now;
            shownSince.start();
        }
        if (!now.isEmpty())
            seenFor[now] = std::max(seenFor.value(now), shownSince.elapsed());
        shown = now;
    });
    watch.start(50);
    int queued = -1;
    int resumeRenderer = 0;
    // A renderer left stopped by the image row is woken on any exit from the test.
    const auto resume = qScopeGuard([&] {
        if (resumeRenderer > 0)
            ::kill(resumeRenderer, SIGCONT);
    });
    if (bulk) {
        StandInHid::instance().setFrameMs(4);
        QVERIFY(app.click(QStringLiteral("bulkCsvButton")));
        // The choice starts the export, which runs its own loop; the close
        // request comes from inside it.
        QVERIFY(app.choose(files));
        // Scheduled with the window as context, so it is dropped if the window goes first.
        QTimer::singleShot(50, window, [&app, stop] {
            ShellTest::waitFor([&] { return app.topPage() == QLatin1String("SavingFiles"); }, 5000);
            QTest::qWait(100);
            stop();
        });
    } else if (image) {
        QVERIFY(app.clickRow(2));
        QTRY_VERIFY_WITH_TIMEOUT(app.enabled(QStringLiteral("saveImgButton")), 10000);
        resumeRenderer = rendererPid(app);
        // The renderer is frozen so the image save cannot finish, leaving the CSV save behind it
        // queued.
        QVERIFY(resumeRenderer > 0 && ::kill(resumeRenderer, SIGSTOP) == 0);
        QVERIFY(app.click(QStringLiteral("saveImgButton")));
        QVERIFY(app.choose(files + "/one.png"));
        QVERIFY(app.click(QStringLiteral("saveCsvButton")));
        QVERIFY(app.choose(files + "/two.csv"));
        queued = queuedSaves(app, 1);
        // Ended at once, while one save is still queued.
        stop();
    } else {
        QVERIFY(app.clickRow(2));
        QTRY_VERIFY_WITH_TIMEOUT(app.enabled(QStringLiteral("saveCsvButton")), 10000);
        // 100 ms frames keep one.csv's reload running while two more saves are queued and the run
        // is ended.
        saveSlowly(app, files + "/one.csv", 100, [&] {
            app.click(QStringLiteral("saveTsvButton"));
            app.choose(files + "/two.tsv");
            app.click(QStringLiteral("saveCsvButton"));
            app.choose(files + "/three.csv");
            queued = queuedSaves(app, 2);
            stop();
        });
    }
    // A save that waited for good would end the run on QTest's watchdog.
    if (!closing) {
        // Without a close the program keeps running; the NotConnected page, then half a second
        // more, marks the end of the exports.
        QTRY_VERIFY_WITH_TIMEOUT(app.pagesSeen().contains(QStringLiteral("NotConnected")), 30000);
        QTest::qWait(500);
    } else {
        QTimer guard;
        guard.setSingleShot(true);
        // Should the program not quit within 30 s, exec returns 99 and the comparison fails
        // instead of the run hanging.
        connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        guard.start(30000);
        // The program's own event loop runs until the close makes it quit.
        QCOMPARE(QCoreApplication::exec(), 0);
        // Promptly: the threads end after the step they are in.
        QVERIFY2(sinceStop.elapsed() < 3000, qPrintable(QString::number(sinceStop.elapsed())));
        QVERIFY(!window->isVisible());
        // The window reports the device and both export threads finished.
        QVERIFY(window->property("deviceThreadFinished").toBool());
        QVERIFY(window->property("csvExportedThreadFinished").toBool());
        QVERIFY(window->property("tsvExportedThreadFinished").toBool());
        // Consent and the first-run flag are still stored after the close.
        QCOMPARE(app.config().value("optInForAutoCalCheck"), QJsonValue(true));
        QCOMPARE(app.config().value("firstTimeRun"), QJsonValue(false));
        // The lock is free again: a second start runs.
        app.forget();
        QVERIFY(app.start());
    }
    // Nothing half-written: no part, and every file whole.
    for (const QString &name : QDir(files).entryList(QDir::Files | QDir::Hidden)) {
        QVERIFY2(!name.endsWith(QLatin1String(".part")), qPrintable(name));
        // Every file left holds all 800 lines.
        QCOMPARE(lines(app.readFile(files + '/' + name)), 1 + 2 * 400 - 1);
    }
    if (image) {
        // The dropped save's notice is not cut short by the image's own end.
        const QString dropped = QStringLiteral("1 file not saved: the instrument was disconnected");
        // The image row's notice of the dropped save must have stayed up for at least 1.4 s.
        QTRY_VERIFY2_WITH_TIMEOUT(seenFor.value(dropped) >= 1400, qPrintable(seen.join('|')),
                                  30000);
        QCOMPARE(queued, 1);
    } else if (!bulk) {
        // The running save ends written whole or reported as failed; those
        // queued never start.
        QCOMPARE(queued, 2);
        // The running save ended exactly once, as saved or as failed.
        QCOMPARE(failed.count() + saved.count(), 1);
        // Either one.csv alone or no file at all; the queued two.tsv and three.csv never appear.
        QCOMPARE(QDir(files).entryList(QDir::Files | QDir::Hidden),
                 saved.count() ? QStringList{QStringLiteral("one.csv")} : QStringList());
        // Told once, after or before the running save's own report, both seen.
        const QString dropped =
            QStringLiteral("2 files not saved: the instrument was disconnected");
        const QString report =
            saved.count() ? QStringLiteral("File saved") : QStringLiteral("Error saving file");
        // Banners can only be watched while the program runs, so this runs for the non-closing
        // rows alone; after a close the dropped notice is never seen.
        if (!closing)
            QTRY_VERIFY2_WITH_TIMEOUT(seenFor.value(dropped) >= 1400 &&
                                          seenFor.value(report) >= 1400,
                                      qPrintable(seen.join('|')), 30000);
        QCOMPARE(seen.count(dropped), closing ? 0 : 1);
    }
}

int main(int argc, char *argv[])
{
    // The environment is prepared before anything else starts.
    Startup::prepareEnvironment();
    // QtWebEngineQuick::initialize must run before the application object is created.
    QtWebEngineQuick::initialize();
    // A QApplication rather than a QGuiApplication, since the tests drive widget file dialogs and
    // check QApplication::activeModalWidget.
    QApplication app(argc, argv);
    Journeys test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_journeys.moc"
