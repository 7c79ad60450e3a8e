// The trend: its column decimation, what the plot draws where (a marker, a gap), the window's record files
// and exports, and the Trend button of the main window with its alarm.

#include "panel/app/panelconstants.h"
#include "panel/session.h"
#include "panel/trend/alarmlimits.h"
#include "panel/trend/markerlabels.h"
#include "panel/trend/trendplot.h"
#include "panel/trend/trendseries.h"
#include "panel/trend/trendwindow.h"
#include "recording/formats.h"
#include "recording/recordfile.h"
#include "tests/support/frames.h"
#include "tests/support/linkedpanel.h"
#include "tests/support/loopback.h"
#include "tests/support/markingtranslator.h"
#include "tests/support/panelfixture.h"
#include "unitlink/memorylink.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Panel;

namespace
{
const qint64 t0 = 1797408000000; // 2026-12-16T08:00:00Z

TrendReading at(qint64 ms, double optical, char status = '0')
{
    return {t0 + ms, float(optical), 50, 90, status};
}

// The values of the points, NaN (a gap) as "gap".
QStringList values(const QVector<QPointF> &points)
{
    QStringList out;
    for (const QPointF &p : points)
        out.append(std::isnan(p.y()) ? QStringLiteral("gap") : QString::number(p.y()));
    return out;
}

// How many pixels of this colour, give or take a little, the picture has within a pixel of column x.
int pixelsOfColour(const QImage &image, int x, const QColor &colour)
{
    int count = 0;
    for (int column = x - 1; column <= x + 1; ++column) {
        for (int y = 0; y < image.height(); ++y) {
            const QColor c = image.pixelColor(column, y);
            const int difference = qAbs(c.red() - colour.red()) + qAbs(c.green() - colour.green()) +
                                   qAbs(c.blue() - colour.blue());
            count += difference < 40;
        }
    }
    return count;
}
// A trend window on a session of in-memory links.
struct ShownTrend {
    Session session{new UnitLink::MemoryLink, new UnitLink::MemoryLink};
    TrendWindow window{&session};
    bool show(const QSize &size = QSize(900, 600))
    {
        window.resize(size);
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};
} // namespace

class TestTrend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(dir.isValid()); }

    // Readings (ms after t0, optical V) into columns of 100 ms, a one-second gap rule.
    void decimation_data()
    {
        QTest::addColumn<QList<QPointF>>("readings");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("values");

        QTest::newRow("fewer readings than columns: every reading")
            << QList<QPointF>{{0, 1.0}, {100, 1.1}, {200, 1.2}} << 100 << QStringList{"1", "1.1", "1.2"};
        QTest::newRow("many readings in one column: its lowest and highest, in the order they came")
            << QList<QPointF>{{0, 1.0}, {10, 1.5}, {20, 0.5}, {30, 1.0}} << 1 << QStringList{"1.5", "0.5"};
        QTest::newRow("a one-reading spike among a thousand survives") << [] {
            QList<QPointF> r;
            for (int i = 0; i < 1000; ++i)
                r.append({double(i), i == 617 ? 4.2 : 2.5});
            return r;
        }() << 1 << QStringList{"2.5", "4.2"};
        QTest::newRow("no line across a time without readings")
            << QList<QPointF>{{0, 1.0}, {100, 1.0}, {5000, 2.0}, {5100, 2.0}} << 100
            << QStringList{"1", "1", "gap", "2", "2"};
        QTest::newRow("a reading stamped before the last is kept at the last one's time")
            << QList<QPointF>{{0, 1.0}, {500, 2.0}, {300, 3.0}, {600, 4.0}} << 1000
            << QStringList{"1", "2", "3", "4"};
    }

    void decimation()
    {
        QFETCH(QList<QPointF>, readings);
        QFETCH(int, columns);
        History history;
        for (const QPointF &r : readings)
            history.addReading(at(qint64(r.x()), r.y()));
        for (int i = 1; i < history.size(); ++i)
            QVERIFY(history.at(i).timeMs >= history.at(i - 1).timeMs);

        const QVector<QPointF> points = columnPoints(history, Quantity::Optical, t0, t0 + 10000, columns);
        QTEST(values(points), "values");
    }

    // A long span is drawn from blocks of readings; it must give exactly the points the readings give one by
    // one, gaps, spikes and columns narrower than a block included.
    void blocksGiveThePointsOfTheReadings_data()
    {
        QTest::addColumn<int>("columns");
        QTest::newRow("wide columns") << 37;
        QTest::newRow("columns of about a block") << 613;
        QTest::newRow("narrow columns") << 4000;
    }

    void blocksGiveThePointsOfTheReadings()
    {
        QFETCH(int, columns);
        History history(5000);
        quint32 noise = 7;
        qint64 ms = 0;
        for (int i = 0; i < 7000; ++i) {
            noise = noise * 1103515245 + 12345;
            ms += (noise >> 16) % 97 == 0 ? 1500 : 100; // now and then a gap
            history.addReading({t0 + ms, float(2.5 + ((noise >> 8) % 100) / 1000.0),
                                qint16((noise >> 20) % 100), qint16(90), '0'});
        }
        const qint64 from = history.firstTimeMs() + 12345, to = history.lastTimeMs() - 6789;
        const ColumnSeries series = columnSeries(history, from, to, columns);

        // The same, reading by reading.
        QVector<QPointF> expected;
        const double msPerColumn = double(to - from) / columns;
        int column = INT_MIN;
        QPointF low, high;
        qint64 previous = 0;
        const auto flush = [&] {
            if (column == INT_MIN)
                return;
            expected.append(low.x() <= high.x() ? low : high);
            if (low != high)
                expected.append(low.x() <= high.x() ? high : low);
        };
        for (int i = qMax(0, history.indexAtOrAfter(from) - 1);
             i < qMin(history.size(), history.indexAtOrAfter(to) + 1); ++i) {
            const TrendReading &r = history.at(i);
            const int c = int(std::floor((r.timeMs - from) / msPerColumn));
            const bool gap = column != INT_MIN && r.timeMs - previous > history.gapMs();
            const QPointF p(double(r.timeMs), r.opticalV);
            if (gap || c != column) {
                flush();
                if (gap)
                    expected.append(QPointF(double(previous + (r.timeMs - previous) / 2), qQNaN()));
                column = c;
                low = high = p;
            } else {
                if (p.y() < low.y())
                    low = p;
                else if (p.y() > high.y())
                    high = p;
            }
            previous = r.timeMs;
        }
        flush();
        QCOMPARE(values(series.optical), values(expected));
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(series.optical[i].x(), expected[i].x());
    }

    // A day of readings draws from a few points per pixel column, whatever the span.
    void aDayDrawsFromAFewPointsPerColumn()
    {
        History history;
        for (int i = 0; i < History::dayOfReadings; ++i)
            history.addReading(at(i * 100LL, 2.5 + (i % 7) * 0.01));
        history.addReading(at(History::dayOfReadings * 100LL, 2.5));
        QCOMPARE(history.size(), History::dayOfReadings);
        const QVector<QPointF> points =
            columnPoints(history, Quantity::Optical, t0, t0 + 24 * 3600 * 1000, 800);
        QVERIFY2(points.size() <= 2 * 800 + 2, qPrintable(QString::number(points.size())));
        QVERIFY(history.readingBytes() < 40 * 1024 * 1024);
    }

    // Drawn offscreen: a marker stands where the setting was sent, and no line crosses the gap.
    void markerAndGapAreWhereTheReadingsSay()
    {
        History history;
        for (int i = 0; i <= 200; ++i) {
            if (i < 80 || i > 120)
                history.addReading(at(i * 100LL, 2.5 + (i % 2) * 0.2));
        }
        history.addEvent({t0 + 15000, TrendEvent::Kind::Setting, QStringLiteral("OpticalSP 310")});
        TrendPlot plot;
        plot.resize(1000, 600);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.draw(history, t0, t0 + 20000, t0 + 20000);
        // In the widget's own pixels, whatever the screen's scale.
        QImage image = plot.grab().toImage();
        image = image.scaled(plot.size());

        // The plots' canvases span the same columns; find the top one's to map times to pixels.
        QWidget *canvas = plot.findChildren<QWidget *>(QStringLiteral("QwtPlotCanvas")).value(0);
        QVERIFY(canvas);
        const QPoint origin = canvas->mapTo(&plot, QPoint(0, 0));
        // ms after t0 to the picture's column.
        const auto column = [&](qint64 ms) { return origin.x() + int(ms * canvas->width() / 20000); };
        const QColor reading(0x1f, 0x4e, 0x9c), marker(0x60, 0x60, 0x60);
        QVERIFY2(pixelsOfColour(image, column(15000), marker) > 50,
                 qPrintable(QString::number(pixelsOfColour(image, column(15000), marker))));
        QCOMPARE(pixelsOfColour(image, column(10000), reading), 0);
        QVERIFY(pixelsOfColour(image, column(5000), reading) > 0);
        QVERIFY(pixelsOfColour(image, column(17000), reading) > 0);
    }

    // Markers carry short words: the setting's name and value in the operator's units, what became of the
    // link, the alarm's kind; the event's own text stays for the tool tip.
    void markerWords_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        const auto row = [](const char *name, TrendEvent::Kind kind, const char *text, const char *word) {
            QTest::newRow(name) << int(kind) << text << word;
        };
        using K = TrendEvent::Kind;
        row("optical set point in volts", K::Setting, "OpticalSP 310", "optical 3.10 V");
        row("proportional gain", K::Setting, "setpropgain 85", "prop gain 85 %");
        row("RF gain", K::Setting, "RFGain 40", "RF gain 40 %");
        row("frequency", K::Setting, "SetFreq 123.456000", "frequency 123.456 MHz");
        row("phase gain in percent", K::Setting, "PhaseGain 123", "phase gain 12.3 %");
        row("tune off", K::Setting, "Tune 0", "tune off");
        row("open loop", K::Setting, "SetLoop o", "open loop");
        row("first order", K::Setting, "SetBeam 1", "first order");
        row("link lost", K::LinkDown, "Ethernet down: the remote host closed the connection", "link lost");
        row("disconnected", K::LinkDown, "USB closed", "disconnected");
        row("reconnected", K::LinkUp, "Ethernet reconnected", "reconnected");
        row("connected", K::LinkUp, "Ethernet up", "connected");
        row("status", K::StatusChange, "status 0 -> 2", "status 2");
        row("alarm", K::AlarmStart, "out of lock: optical 1.26 V, set point 2.50 V", "out of lock");
    }

    void markerWords()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QTEST(markerLabel({t0, TrendEvent::Kind(kind), text}), "word");
    }

    // Markers close together never cover one another: their words stack in rows inside the plot, and those
    // that find no room are still named by the tool tip at their line.
    void markerWordsNeverOverlap()
    {
        History history;
        for (int i = 0; i <= 600; ++i)
            history.addReading(at(i * 100LL, 2.5));
        for (int i = 0; i < 12; ++i)
            history.addEvent({t0 + 30000 + i * 200, TrendEvent::Kind::Setting,
                              QStringLiteral("OpticalSP %1").arg(250 + i)});
        history.addEvent({t0 + 59900, TrendEvent::Kind::LinkDown, QStringLiteral("Ethernet down: reset")});
        TrendPlot plot;
        plot.resize(800, 500);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.draw(history, t0, t0 + 60000, t0 + 60000);
        QWidget *canvas = plot.findChildren<QWidget *>(QStringLiteral("QwtPlotCanvas")).value(0);
        QVERIFY(canvas);
        canvas->grab(); // draws the labels

        const QVector<QRectF> &placed = plot.labels().placed();
        QCOMPARE(placed.size(), 13);
        int shown = 0;
        for (int i = 0; i < placed.size(); ++i) {
            if (placed[i].isEmpty())
                continue;
            ++shown;
            QVERIFY2(QRectF(canvas->rect()).contains(placed[i]), qPrintable(QString::number(i)));
            for (int j = 0; j < i; ++j)
                QVERIFY2(!placed[i].intersects(placed[j]),
                         qPrintable(QStringLiteral("%1 and %2").arg(i).arg(j)));
        }
        QVERIFY(shown >= MarkerLabels::maxRows);
        QVERIFY2(!placed.last().isEmpty(), "the marker at the right edge lost its word");
        // The last of the crowd found no room; the tool tip at its line names it.
        QVERIFY(placed[11].isEmpty());
        const int x = int((30000 + 11 * 200) * canvas->width() / 60000.0);
        QVERIFY2(plot.eventsNear(x).contains(QLatin1String("OpticalSP 261")), qPrintable(plot.eventsNear(x)));
    }

    // The button and the line under the plot say whether the trend follows the present; a zoom shows its
    // span in the span box, which Live then keeps; a span from the box replaces it.
    void liveOrPausedAndTheSpanOfAZoom()
    {
        ShownTrend trend;
        QVERIFY(trend.show());
        TrendWindow &window = trend.window;
        auto *live = child<QPushButton>(&window, "liveButton");
        auto *spanBox = child<QComboBox>(&window, "spanBox");
        auto *line = child<QLabel>(&window, "sourceLine");
        QCOMPARE(live->text(), QStringLiteral("Live"));
        QCOMPARE(line->text(), QStringLiteral("Live"));

        QWidget *canvas = window.plot()->findChildren<QWidget *>(QStringLiteral("QwtPlotCanvas")).value(0);
        const QPoint middle = canvas->rect().center();
        QWheelEvent zoomIn(middle, canvas->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(canvas, &zoomIn);
        QVERIFY(!window.isLive());
        QCOMPARE(live->text(), QStringLiteral("Paused"));
        QVERIFY2(line->text().startsWith(QLatin1String("Paused: ")), qPrintable(line->text()));
        QCOMPARE(spanBox->currentText(), QStringLiteral("48 s"));
        QCOMPARE(window.spanMs(), qint64(48000));

        live->click();
        QVERIFY(window.isLive());
        QCOMPARE(live->text(), QStringLiteral("Live"));
        QCOMPARE(spanBox->currentText(), QStringLiteral("48 s"));
        QCOMPARE(window.plot()->toMs() - window.plot()->fromMs(), qint64(48000));

        spanBox->setCurrentIndex(1);
        QCOMPARE(spanBox->currentText(), QStringLiteral("10 min"));
        QCOMPARE(spanBox->count(), 5);
        QCOMPARE(window.spanMs(), qint64(600000));
    }

    // Two minutes of readings in an 8 h or 24 h span would be a sliver at the plot's edge: until the
    // readings fill the span, the live trend starts at the first of them, and says so.
    void longSpanStartsAtTheFirstReading_data()
    {
        QTest::addColumn<qint64>("span");
        QTest::newRow("8 h") << qint64(8 * 3600 * 1000);
        QTest::newRow("24 h") << qint64(24 * 3600 * 1000);
    }

    void longSpanStartsAtTheFirstReading()
    {
        QFETCH(qint64, span);
        ShownTrend trend;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        History &history = const_cast<History &>(trend.session.watch().history());
        for (int i = 0; i < 1200; ++i)
            history.addReading({now - 120000 + i * 100, 2.5f, 50, 90, '0'});
        QVERIFY(trend.show());
        TrendWindow &window = trend.window;
        window.setSpanMs(span);

        const qint64 shown = window.plot()->toMs() - window.plot()->fromMs();
        QVERIFY2(shown >= 120000 && shown < 150000, qPrintable(QString::number(shown)));
        QVERIFY(window.plot()->fromMs() <= now - 120000);
        QCOMPARE(child<QLabel>(&window, "sourceLine")->text(),
                 QStringLiteral("Live: the readings so far, until they fill the span"));
    }

    // The exported picture says what it shows: a header with the time range above the plots, whose axes
    // carry the units and whose legends tell measured from set point.
    void exportedPictureCarriesItsRangeAndLegend()
    {
        ShownTrend trend;
        QVERIFY(trend.show());
        TrendWindow &window = trend.window;
        const QString path = dir.filePath(QStringLiteral("trend.png"));
        QString error;
        QVERIFY2(window.exportPng(path, &error), qPrintable(error));
        QImage picture(path);
        QVERIFY(!picture.isNull());
        picture = picture.scaled(picture.size() / picture.devicePixelRatio());
        const int plotHeight = window.plot()->height();
        QVERIFY(picture.height() > plotHeight + 2 * window.fontMetrics().height());
        // The header's text is drawn in black on white, above the plots.
        int dark = 0;
        for (int y = 0; y < picture.height() - plotHeight; ++y)
            for (int x = 0; x < picture.width(); ++x)
                dark += qGray(picture.pixel(x, y)) < 100;
        QVERIFY(dark > 100);
        // The set point's line is drawn in the legends even with no set point known.
        int setPointPixels = 0;
        for (int x = 1; x + 1 < picture.width(); x += 3)
            setPointPixels += pixelsOfColour(picture, x, QColor(0xe0, 0x7b, 0x00));
        QVERIFY(setPointPixels > 0);
    }

    // A record file of an earlier run, shown the same way; foreign columns are refused with a clear message,
    // and the shown span exports back to the record's columns.
    void recordFilesOpenAndExport()
    {
        ShownTrend trend;
        QVERIFY(trend.show());
        TrendWindow &window = trend.window;

        const QString run = dir.filePath(QStringLiteral("run.csv"));
        QByteArray records = Recording::headerLine(Recording::Format::Csv);
        for (int i = 0; i < 50; ++i) {
            Recording::Reading r;
            r.timeNs = (t0 + i * 1000) * 1000000;
            r.opticalV = 2.5;
            r.rfLevelPct = 60;
            r.phaseDeg = 90;
            r.status = i < 25 ? '0' : '2';
            records += Recording::csvLine(r);
        }
        writeFile(run, records);
        QString error;
        QVERIFY2(readRecord(window, run, &error), qPrintable(error));
        QCOMPARE(window.shown().size(), 50);
        QVERIFY(!window.isLive());
        // Readings a second apart, as lumatrolctl monitor --interval 1000 writes them, are no gaps.
        QCOMPARE(values(columnPoints(window.shown(), Quantity::Optical, t0, t0 + 49000, 900)).count("gap"),
                 0);

        const QString exported = dir.filePath(QStringLiteral("shown.csv"));
        QVERIFY2(window.exportCsv(exported, &error), qPrintable(error));
        Recording::RecordFile back;
        QVERIFY(Recording::readRecordFile(exported, &back, &error));
        QCOMPARE(back.readings.size(), 50);
        QCOMPARE(back.readings.last().status, '2');
        QVERIFY(window.exportPng(dir.filePath(QStringLiteral("shown.png")), &error));
        QVERIFY(QImage(dir.filePath(QStringLiteral("shown.png"))).width() > 100);

        const QString foreign = dir.filePath(QStringLiteral("foreign.csv"));
        writeFile(foreign, "time,voltage\n2026-12-16T08:00:00.000Z,1\n");
        QVERIFY(!readRecord(window, foreign, &error));
        QVERIFY2(
            error.startsWith(QLatin1String("foreign.csv: not a record file: its columns are time,voltage")),
            qPrintable(error));
        QCOMPARE(window.shown().size(), 50);

        window.setLive(true);
        QCOMPARE(window.shown().size(), trend.session.watch().history().size());
    }

    // Files a careless or hostile world offers to Open record. Each is refused at once, in one printable line
    // that says what it is, or shown with a note of what was left out or changed; either way the window
    // keeps its width and the panel never waits on the file (a FIFO without a writer would hang open()).
    void hostileRecordFiles_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("readings"); // -1: refused
        QTest::addColumn<QString>("says");

        const int header = int(Recording::headerLine(Recording::Format::Csv).size());
#ifdef Q_OS_UNIX // Windows has no FIFOs and no /dev/zero
        QTest::newRow("a FIFO without a writer is refused without waiting for one")
            << fifo() << -1 << "a FIFO (named pipe), not a record file";
        QTest::newRow("an endless device is refused, not read")
            << "/dev/zero" << -1 << "zero: a character device, not a record file";
#endif
        QTest::newRow("a directory is refused") << dir.path() << -1 << "a directory, not a record file";
        QTest::newRow("5 MB of random bytes are refused in printable words")
            << file("random.csv", randomBytes(5 * 1024 * 1024)) << -1
            << "random.csv: not a record file: its first line is not text";
#ifdef Q_OS_UNIX // nor file names with control characters
        QTest::newRow("a name of control characters is shown printable")
            << file("bad\x01\x1b[31mname.csv", randomBytes(1000)) << -1 << "bad??[31mname.csv: not a record";
#endif
        QTest::newRow("one infinite optical level is a gap, with a note")
            << file("inf.csv", run(600, 300, "inf")) << 600
            << "1 readings with an optical level that is not a number";
        QTest::newRow("one of 1e308 V is a gap, with a note")
            << file("huge.csv", run(600, 300, "1e308")) << 600 << "beyond +-1000 V are shown as gaps";
        QTest::newRow("a reading stamped in 2199 before the run is left out, the run kept at its times")
            << file("2199.csv", run(0) + "2199-01-01T00:00:00.000Z,2.5,60,90,0\n" + run(600).mid(header))
            << 600
            << "1 records stamped before 2000 or after tomorrow are left out (the first at "
               "2199-01-01T00:00:00.000Z)";
        QTest::newRow("readings out of time order are shown at their own times")
            << file("stepped.csv", run(300) + run(300).mid(header)) << 600
            << "299 records stamped before one above them are shown at their own times";
    }

    void hostileRecordFiles()
    {
        QFETCH(QString, path);
        QFETCH(int, readings);
        QFETCH(QString, says);
        ShownTrend trend;
        QVERIFY(trend.show());
        TrendWindow &window = trend.window;

        QString text;
        QCOMPARE(readRecord(window, path, &text), readings >= 0);
        QVERIFY2(text.contains(says), qPrintable(text));
        for (const QChar c : text)
            QVERIFY2(c.isPrint(), qPrintable(text));
        QCOMPARE(window.width(), 900);
        QTest::qWait(0);
        QCOMPARE(window.width(), 900);
        QLabel *sourceLine = window.findChild<QLabel *>(QStringLiteral("sourceLine"));
        QCOMPARE(sourceLine->toolTip(), text);
        QVERIFY(sourceLine->fontMetrics().horizontalAdvance(sourceLine->text()) <= sourceLine->width());
        if (readings < 0) {
            QCOMPARE(&window.shown(), &trend.session.watch().history());
            return;
        }

        // Each reading at its own time, in time order: the export writes them so.
        const History &shown = window.shown();
        QCOMPARE(shown.size(), readings);
        const bool twice = path.endsWith(QLatin1String("stepped.csv")); // every time in it twice
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(shown.at(i).timeMs, t0 + (twice ? i / 2 : i) * 1000);
        const QString exported = dir.filePath(QStringLiteral("exported.csv"));
        QString error;
        QVERIFY2(window.exportCsv(exported, &error), qPrintable(error));
        Recording::RecordFile back;
        QVERIFY2(Recording::readRecordFile(exported, &back, &error), qPrintable(error));
        QCOMPARE(back.readings.size(), readings);
        QCOMPARE(back.readings.last().timeNs, shown.at(readings - 1).timeMs * 1000000);

        // The optical plot draws its line, whatever one reading held.
        QWidget *canvas = window.plot()->findChildren<QWidget *>(QStringLiteral("QwtPlotCanvas")).value(0);
        QVERIFY(canvas);
        const QImage image = canvas->grab().toImage().scaled(canvas->size());
        int drawn = 0;
        for (int x = 1; x < image.width() - 1; x += 3)
            drawn += pixelsOfColour(image, x, QColor(0x1f, 0x4e, 0x9c)) > 0;
        QVERIFY2(drawn > image.width() / 3 / 2, qPrintable(QString::number(drawn)));
    }

    // A long read shows its progress and can be cancelled; the trend then stays as it was.
    void readingARecordCanBeCancelled()
    {
        ShownTrend trend;
        QVERIFY(trend.show());
        TrendWindow &window = trend.window;
        const QString path = file("long.csv", run(300000));
        QSignalSpy read(&window, &TrendWindow::recordRead);
        QString error;
        QVERIFY2(window.openRecord(path, &error), qPrintable(error));
        QVERIFY(window.isReadingRecord());
        auto *progress = window.findChild<QProgressDialog *>();
        QVERIFY(progress);
        QVERIFY(progress->labelText().contains(QLatin1String("long.csv")));
        QPushButton *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
        cancel->click();
        QVERIFY(read.wait());
        QCOMPARE(read.first().at(0).toBool(), false);
        QCOMPARE(read.first().at(1).toString(), QStringLiteral("long.csv: cancelled"));
        QCOMPARE(&window.shown(), &trend.session.watch().history());
        QVERIFY(!window.isReadingRecord());
        QVERIFY(!progress->isVisible());
    }

    // A hub's JSON lines record shows what the live trend showed: the status span and its changes, and each
    // alarm record as its start and end with the span between, drawn where the record says. The run: a
    // reading a second for 10 s, status 2 from 2 s to 4 s, out of lock from 6 s to 8 s.
    void recordShowsStatusAndAlarms()
    {
        const QString run = QStringLiteral(HUB_RUN);
        ShownTrend trend;
        QVERIFY(trend.show(QSize(1000, 700)));
        TrendWindow &window = trend.window;
        QString error;
        QVERIFY2(readRecord(window, run, &error), qPrintable(error));
        const History &shown = window.shown();
        QCOMPARE(shown.size(), 11);

        // What the live trend would have shown for these readings and alarms.
        const QStringList kinds{"setting",      "link up",       "link down",   "unit silent",
                                "unit answers", "status change", "alarm start", "alarm end"};
        QStringList events;
        for (const TrendEvent &e : shown.events())
            events.append(
                QStringLiteral("%1 s %2: %3").arg((e.timeMs - t0) / 1000).arg(kinds[int(e.kind)], e.text));
        QCOMPARE(events, (QStringList{"2 s status change: status 0 -> 2", "4 s status change: status 2 -> 0",
                                      "6 s alarm start: out of lock: optical 1.26 V, set point 2.50 V",
                                      "8 s alarm end: back in lock: optical 2.50 V, set point 2.50 V"}));
        QStringList spans;
        for (const TrendSpan &s : shown.spans())
            spans.append(QStringLiteral("%1 %2-%3 s: %4")
                             .arg(s.kind == TrendSpan::Kind::Alarm ? "alarm" : "status")
                             .arg((s.startMs - t0) / 1000)
                             .arg((s.endMs - t0) / 1000)
                             .arg(s.text));
        QCOMPARE(spans, (QStringList{"status 2-4 s: status 2",
                                     "alarm 6-8 s: out of lock: optical 1.26 V, set point 2.50 V"}));

        // The window shows the record from its first reading to its last: the alarm's span is shaded there.
        TrendPlot *plot = window.plot();
        const QImage image = plot->grab().toImage().scaled(plot->size());
        QWidget *canvas = plot->findChildren<QWidget *>(QStringLiteral("QwtPlotCanvas")).value(0);
        QVERIFY(canvas);
        const QPoint origin = canvas->mapTo(plot, QPoint(0, 0));
        const auto column = [&](qint64 ms) { return origin.x() + int(ms * canvas->width() / 10000); };
        const QColor alarmShade(248, 211, 211); // the alarm span's red over the white canvas
        QVERIFY2(pixelsOfColour(image, column(7000), alarmShade) > 100,
                 qPrintable(QString::number(pixelsOfColour(image, column(7000), alarmShade))));
        QCOMPARE(pixelsOfColour(image, column(5000), alarmShade), 0);
        QCOMPARE(pixelsOfColour(image, column(3000), alarmShade), 0);
    }

    // The one addition to the form: the Trend button, beside the Beam Control box, as large as About. It
    // opens the trend (so does Ctrl+T), and turns red with the alarm in its tool tip while one is active.
    void trendButtonShowsTheAlarm()
    {
        {
            QSettings settings(Panel::settingsOrganization, Panel::settingsApplication);
            settings.setValue(QStringLiteral("Alarms/DelayMs"), 0);
        }
        LinkedPanel panel(Loopback::trend[0]);
        MainWindow *window = panel.window.get();
        auto *trendButton = child<QPushButton>(window, "TrendBtn");
        QCOMPARE(trendButton->geometry().size(), child<QPushButton>(window, "AboutBtn")->geometry().size());
        QCOMPARE(trendButton->geometry().topLeft(), QPoint(800, 230));
        const QString idleTip = trendButton->toolTip();
        QVERIFY(panel.showAndLink());

        panel.unit.sendFrame(Example::status);
        window->session().poll();
        panel.unit.sendFrame("Meas, 0, 100, 067, 090");
        QVERIFY(panel.settle());
        QVERIFY2(
            trendButton->toolTip().startsWith(QLatin1String("out of lock: optical 1.00 V, set point 2.50 V")),
            qPrintable(trendButton->toolTip()));
        QVERIFY(trendButton->styleSheet().contains(QLatin1String("background-color")));
        QVERIFY(child<QPlainTextEdit>(window, "DebugOut")->toPlainText().contains("Alarm: out of lock"));

        QTest::keyClick(window, Qt::Key_T, Qt::ControlModifier);
        TrendWindow *trend = window->findChild<TrendWindow *>();
        QVERIFY(trend && trend->isVisible());
        QVERIFY(child<QLabel>(trend, "alarmLine")->text().startsWith(QLatin1String("Alarm: out of lock")));

        window->session().poll();
        panel.unit.sendFrame(Example::meas);
        QVERIFY(panel.settle());
        QCOMPARE(trendButton->toolTip(), idleTip);
        QCOMPARE(trendButton->styleSheet(), QString());
        QCOMPARE(child<QLabel>(trend, "alarmLine")->text(), QStringLiteral("No alarm"));
    }

    // Each window's Trend button comes back to its own tip: a window opened after a translation came shows
    // the translated one when its alarm ends.
    void trendButtonComesBackToItsOwnWindowsTip()
    {
        const auto loseAndRegainTheLink = [](MainWindow *window) {
            UnitWatch &watch = window->session().watch();
            watch.linkDown(QStringLiteral("Ethernet"), QStringLiteral("cable pulled"), true);
            QCOMPARE(child<QPushButton>(window, "TrendBtn")->toolTip(),
                     QStringLiteral("link lost: cable pulled"));
            watch.linkUp(QStringLiteral("Ethernet"), true);
        };
        auto first = makePanel();
        const QString firstTip = child<QPushButton>(first.get(), "TrendBtn")->toolTip();
        loseAndRegainTheLink(first.get());
        QCOMPARE(child<QPushButton>(first.get(), "TrendBtn")->toolTip(), firstTip);

        const MarkingTranslator translation("MainWindow", firstTip);
        auto second = makePanel();
        QCOMPARE(child<QPushButton>(second.get(), "TrendBtn")->toolTip(),
                 MarkingTranslator::marked(firstTip));
        loseAndRegainTheLink(second.get());
        QCOMPARE(child<QPushButton>(second.get(), "TrendBtn")->toolTip(),
                 MarkingTranslator::marked(firstTip));
    }

    // The warning appearing in the shown dialog, however long, makes room for itself: the explanation and
    // the three fields keep the height they need.
    void alarmLimitsMakeRoomForTheirWarning_data()
    {
        QTest::addColumn<int>("repeats");
        QTest::newRow("the warning as written") << 1;
        QTest::newRow("a warning four times as long") << 4;
    }

    void alarmLimitsMakeRoomForTheirWarning()
    {
        QFETCH(int, repeats);
        AlarmLimits dialog{Alarms::Settings()};
        auto *warning = child<QLabel>(&dialog, "hysteresisProblem");
        QStringList text;
        for (int i = 0; i < repeats; ++i)
            text.append(warning->text());
        warning->setText(text.join(QLatin1Char(' ')));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        child<QDoubleSpinBox>(&dialog, "hysteresis")
            ->setValue(child<QDoubleSpinBox>(&dialog, "band")->value());
        QVERIFY(!warning->isHidden());
        QApplication::processEvents();

        for (const char *name : {"explanation", "hysteresisProblem"}) {
            auto *label = child<QLabel>(&dialog, name);
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), name);
        }
        for (const char *name : {"band", "hysteresis", "delay"}) {
            auto *field = child<QDoubleSpinBox>(&dialog, name);
            QVERIFY2(field->height() >= field->minimumSizeHint().height(), name);
        }
    }

    // Out of lock must be able to end: the limits dialog takes no hysteresis as wide as the band, and one
    // stored so gives way to the default, or to none where the band is narrower still.
    void alarmLimitsKeepTheHysteresisNarrowerThanTheBand_data()
    {
        QTest::addColumn<double>("band");
        QTest::addColumn<double>("hysteresis");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<double>("storedHysteresis");

        QTest::newRow("narrower than the band") << 0.10 << 0.09 << true << 0.09;
        QTest::newRow("none, in the narrowest band") << 0.01 << 0.0 << true << 0.0;
        QTest::newRow("as wide as the band") << 0.10 << 0.10 << false << 0.02;
        QTest::newRow("wider than the band") << 0.05 << 0.20 << false << 0.02;
        QTest::newRow("wider than a band narrower than the default") << 0.01 << 0.05 << false << 0.0;
    }

    void alarmLimitsKeepTheHysteresisNarrowerThanTheBand()
    {
        QFETCH(double, band);
        QFETCH(double, hysteresis);
        QFETCH(bool, accepted);
        // The limits stored here must not reach the suites' next run.
        struct ForgetLimits {
            ~ForgetLimits()
            {
                QSettings(settingsOrganization, settingsApplication).remove(QStringLiteral("Alarms"));
            }
        } forget;
        AlarmLimits dialog{Alarms::Settings()};
        child<QDoubleSpinBox>(&dialog, "band")->setValue(band);
        child<QDoubleSpinBox>(&dialog, "hysteresis")->setValue(hysteresis);
        QCOMPARE(child<QDialogButtonBox>(&dialog, "buttons")->button(QDialogButtonBox::Ok)->isEnabled(),
                 accepted);
        QCOMPARE(child<QLabel>(&dialog, "hysteresisProblem")->isHidden(), accepted);

        Alarms::Settings settings;
        settings.bandV = band;
        settings.hysteresisV = hysteresis;
        storeAlarmSettings(settings);
        QCOMPARE(storedAlarmSettings().bandV, band);
        QTEST(storedAlarmSettings().hysteresisV, "storedHysteresis");
    }

private:
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    }

    QString file(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir.filePath(name);
        writeFile(path, bytes);
        return path;
    }

#ifdef Q_OS_UNIX
    QString fifo()
    {
        const QString path = dir.filePath(QStringLiteral("no-writer.fifo"));
        if (!QFile::exists(path))
            mkfifo(QFile::encodeName(path).constData(), 0600);
        return path;
    }
#endif

    static QByteArray randomBytes(int size)
    {
        QRandomGenerator random(33);
        QByteArray bytes(size, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        return bytes;
    }

    // A CSV record of a reading a second from t0, optical 2.5 V but the reading at `odd`, which holds
    // oddValue.
    static QByteArray run(int readings, int odd = -1, const QByteArray &oddValue = QByteArray())
    {
        QByteArray bytes = Recording::headerLine(Recording::Format::Csv);
        for (int i = 0; i < readings; ++i) {
            Recording::Reading r;
            r.timeNs = (t0 + i * 1000) * 1000000;
            r.opticalV = 2.5 + (i % 10) * 0.01;
            r.rfLevelPct = 60;
            r.phaseDeg = 90;
            r.status = '0';
            QByteArray line = Recording::csvLine(r);
            if (i == odd) {
                QList<QByteArray> fields = line.split(',');
                fields[1] = oddValue;
                line = fields.join(',');
            }
            bytes += line;
        }
        return bytes;
    }

    // Opens the record and waits until it is read: true when it is shown; *text is the window's line.
    static bool readRecord(TrendWindow &window, const QString &path, QString *text)
    {
        QSignalSpy read(&window, &TrendWindow::recordRead);
        if (!window.openRecord(path, text))
            return false;
        if (!read.wait(20000)) {
            *text = QStringLiteral("not read within 20 s");
            return false;
        }
        *text = read.first().at(1).toString();
        return read.first().at(0).toBool();
    }

    QTemporaryDir dir;
};

QTEST_MAIN(TestTrend)
#include "tst_trend.moc"
