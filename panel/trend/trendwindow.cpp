#include "panel/trend/trendwindow.h"

#include "panel/app/panelconstants.h"
#include "panel/session.h"
#include "panel/trend/alarmlimits.h"
#include "panel/trend/recordloader.h"
#include "panel/trend/trendplot.h"
#include "recording/formats.h"

#include "ui_trendwindow.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QSaveFile>
#include <QSettings>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace Panel
{

namespace
{
// The spans of the span box, in its order; a zoom adds its own length behind them.
const qint64 spans[] = {60 * 1000, 10 * 60 * 1000, 3600 * 1000, 8 * 3600 * 1000, 24 * 3600 * 1000};
constexpr int presetCount = int(std::size(spans));

QString utcOffset(const QDateTime &time)
{
    const int minutes = time.offsetFromUtc() / 60;
    return QString::asprintf("UTC%c%02d:%02d", minutes < 0 ? '-' : '+', qAbs(minutes) / 60,
                             qAbs(minutes) % 60);
}

// A span's length as the span box writes it: "45 s", "2.5 min", "3 h".
QString spanText(qint64 ms)
{
    // One decimal below ten, where it matters ("2.5 min"), none above.
    const auto number = [](double value) {
        const double tenths = std::round(value * 10) / 10;
        return tenths < 10 && tenths != std::floor(tenths) ? QString::number(tenths, 'f', 1)
                                                           : QString::number(qRound(value));
    };
    if (ms < 2 * 60 * 1000)
        return QObject::tr("%1 s").arg(number(ms / 1000.0));
    if (ms < 2 * 3600 * 1000)
        return QObject::tr("%1 min").arg(number(ms / 60000.0));
    return QObject::tr("%1 h").arg(number(ms / 3600000.0));
}
const QString geometryKey = QStringLiteral("Trend/Geometry");

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A file's name as the window may show it: control characters and other unprintable ones as "?", and a
// name longer than a line of the window cut in its middle.
QString printableName(const QString &path)
{
    QString name = QFileInfo(path).fileName();
    for (QChar &c : name) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    constexpr int shown = 60;
    if (name.size() > shown)
        name = name.left(shown / 2 - 1) + QStringLiteral("...") + name.right(shown / 2 - 2);
    return name;
}
} // namespace

TrendWindow::TrendWindow(Session *session, QWidget *parent)
    : QWidget(parent, Qt::Window), ui(new Ui::TrendWindow), session(session), loader(new RecordLoader(this))
{
    ui->setupUi(this);
    // However long the line, the window keeps its width: the line shows what fits, its tool tip all of it.
    ui->sourceLine->setSizePolicy(QSizePolicy::Ignored, ui->sourceLine->sizePolicy().verticalPolicy());
    ui->sourceLine->setMinimumWidth(1);
    connect(loader, &RecordLoader::finished, this, &TrendWindow::recordFinished);
    restoreGeometry(QSettings(settingsOrganization, settingsApplication).value(geometryKey).toByteArray());

    connect(ui->spanBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int index) {
        // A span chosen from the list replaces the one a zoom left.
        if (index < presetCount && ui->spanBox->count() > presetCount) {
            const QSignalBlocker quiet(ui->spanBox);
            ui->spanBox->removeItem(presetCount);
        }
        if (!isLive())
            pausedFrom = pausedTo - spanMs();
        redraw();
        showState();
    });
    connect(ui->liveButton, &QPushButton::clicked, this, &TrendWindow::setLive);
    connect(ui->plot, &TrendPlot::spanMoved, this, [this](qint64 from, qint64 to) {
        ui->liveButton->setChecked(false);
        showSpan(from, to);
    });
    connect(ui->openButton, &QPushButton::clicked, this, &TrendWindow::chooseRecord);
    connect(ui->exportPngButton, &QPushButton::clicked, this, [this] { chooseExport(true); });
    connect(ui->exportCsvButton, &QPushButton::clicked, this, [this] { chooseExport(false); });
    connect(ui->limitsButton, &QPushButton::clicked, this, &TrendWindow::editAlarmLimits);
    connect(session, &Session::alarmChanged, this, &TrendWindow::showAlarms);

    // The present moves on even without readings (a silent unit shows as a growing gap): redrawn once a
    // second for the short spans (15 pixels of a minute), and once a pixel's time for the long ones, so the
    // trend costs its panel little; an alarm shows at once.
    connect(&redrawTimer, &QTimer::timeout, this, &TrendWindow::redrawIfChanged);
    connect(session, &Session::alarmChanged, this, &TrendWindow::redrawIfChanged);
    showAlarms();
    showState();
}

TrendWindow::~TrendWindow()
{
    delete ui;
}

TrendPlot *TrendWindow::plot() const
{
    return ui->plot;
}

// The reference to a record lasts only until `file` is reset or replaced, so fetch it anew after
// either.
const History &TrendWindow::shown() const
{
    return file ? *file : session->watch().history();
}

bool TrendWindow::isLive() const
{
    return ui->liveButton->isChecked();
}

void TrendWindow::setLive(bool live)
{
    ui->liveButton->setChecked(live);
    if (live && file) {
        // Back to the unit.
        file.reset();
        fileName.clear();
    }
    if (!live) {
        pausedFrom = ui->plot->fromMs();
        pausedTo = ui->plot->toMs();
    }
    if (live)
        showSpanLength(spanMs());
    redraw();
    showState();
}

// The button and the line under the plot say whether the trend follows the present.
void TrendWindow::showState()
{
    const bool live = isLive();
    ui->liveButton->setText(live || file ? tr("Live") : tr("Paused"));
    ui->liveButton->setToolTip(live   ? tr("Following the present: drag or zoom the plot to look back")
                               : file ? tr("Back to the unit's readings, following the present")
                                      : tr("Paused on the past: click to follow the present again"));
    if (file) {
        say(tr("Record %1: %n readings", nullptr, file->size()).arg(fileName));
        return;
    }
    if (live) {
        say(startsAtFirstReading ? tr("Live: the readings so far, until they fill the span") : tr("Live"));
        return;
    }
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(pausedFrom);
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(pausedTo);
    say(tr("Paused: %1 to %2. Live follows the present again.")
            .arg(from.toString(QStringLiteral("hh:mm:ss")), to.toString(QStringLiteral("hh:mm:ss"))));
}

// The span box shows the span on view: one of its own, or the length a zoom made.
void TrendWindow::showSpanLength(qint64 ms)
{
    const QSignalBlocker quiet(ui->spanBox);
    const auto preset = std::find(std::begin(spans), std::end(spans), ms);
    if (preset != std::end(spans)) {
        if (ui->spanBox->count() > presetCount)
            ui->spanBox->removeItem(presetCount);
        ui->spanBox->setCurrentIndex(int(preset - std::begin(spans)));
        return;
    }
    zoomedSpanMs = ms;
    if (ui->spanBox->count() == presetCount)
        ui->spanBox->addItem(QString());
    ui->spanBox->setItemText(presetCount, spanText(ms));
    ui->spanBox->setCurrentIndex(presetCount);
}

qint64 TrendWindow::spanMs() const
{
    const int index = ui->spanBox->currentIndex();
    return index >= presetCount ? zoomedSpanMs : spans[qMax(0, index)];
}

// A length that is not in the table leaves the box as it is.
void TrendWindow::setSpanMs(qint64 ms)
{
    const auto chosen = std::find(std::begin(spans), std::end(spans), ms);
    if (chosen != std::end(spans))
        ui->spanBox->setCurrentIndex(int(chosen - std::begin(spans)));
}

void TrendWindow::showSpan(qint64 fromMs, qint64 toMs)
{
    pausedFrom = fromMs;
    pausedTo = toMs;
    showSpanLength(toMs - fromMs);
    redraw();
    showState();
}

void TrendWindow::redraw()
{
    redrawTimer.setInterval(int(qMax<qint64>(1000, spanMs() / qMax(1, ui->plot->width()))));
    const History &history = shown();
    const qint64 present = file ? history.lastTimeMs() : nowMs();
    qint64 from = pausedFrom, to = pausedTo;
    const bool startedAtFirstReading = startsAtFirstReading;
    startsAtFirstReading = false;
    if (isLive()) {
        to = present;
        from = present - spanMs();
        // Two minutes of readings in an 8 h span would be a sliver at the right edge: until the readings
        // fill the span, it starts at the first of them (with a little room), never under a minute.
        if (history.size() > 0 && history.firstTimeMs() > from) {
            const qint64 room = (present - history.firstTimeMs()) / 20;
            from = qMin(history.firstTimeMs() - room, present - spans[0]);
            startsAtFirstReading = from > present - spanMs();
        }
    }
    ui->plot->draw(history, from, to, present);
    if (startsAtFirstReading != startedAtFirstReading)
        showState();
    drawnSize = history.size();
    drawnLastMs = history.lastTimeMs();
}

// Live redraws each time, because the span moves with the clock. Paused on 10:00 to 10:10 with a
// reading of 10:12 already drawn, later readings fall past the span and are skipped.
void TrendWindow::redrawIfChanged()
{
    // Nothing to see on a minimised window.
    if (isMinimized())
        return;
    // Paused on the past, only new readings inside the shown span change the picture.
    if (isLive() ||
        (shown().size() != drawnSize && shown().lastTimeMs() >= pausedFrom && drawnLastMs <= pausedTo))
        redraw();
}

void TrendWindow::showAlarms()
{
    const QStringList active = session->watch().alarms().activeTexts();
    if (active.isEmpty()) {
        ui->alarmLine->setText(tr("No alarm"));
        ui->alarmLine->setStyleSheet(QString());
        return;
    }
    ui->alarmLine->setText(tr("Alarm: %1").arg(active.join(QStringLiteral("; "))));
    ui->alarmLine->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
}

void TrendWindow::say(const QString &text, bool problem)
{
    sourceText = text;
    sourceIsProblem = problem;
    ui->sourceLine->setToolTip(text);
    ui->sourceLine->setText(
        ui->sourceLine->fontMetrics().elidedText(text, Qt::ElideRight, qMax(1, ui->sourceLine->width())));
    ui->sourceLine->setStyleSheet(problem ? QStringLiteral("color: #c00000") : QString());
}

void TrendWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (!sourceText.isEmpty())
        say(sourceText, sourceIsProblem);
}

bool TrendWindow::openRecord(const QString &path, QString *error)
{
    if (!loader->start(path, error)) {
        *error = QStringLiteral("%1: %2").arg(printableName(path), *error);
        say(*error, true);
        return false;
    }
    recordPath = path;
    if (!progress) {
        progress = new QProgressDialog(this);
        progress->setWindowModality(Qt::WindowModal);
        progress->setRange(0, 1000);
        progress->setMinimumDuration(300);
        progress->setAutoClose(false);
        progress->setAutoReset(false);
        connect(loader, &RecordLoader::progress, progress, &QProgressDialog::setValue);
        connect(progress, &QProgressDialog::canceled, loader, &RecordLoader::cancel);
    }
    progress->setLabelText(tr("Reading %1").arg(printableName(path)));
    progress->setValue(0);
    say(tr("Reading %1").arg(printableName(path)));
    return true;
}

bool TrendWindow::isReadingRecord() const
{
    return loader->isReading();
}

void TrendWindow::cancelRecord()
{
    loader->cancel();
}

void TrendWindow::recordFinished(bool ok)
{
    progress->reset();
    progress->hide();
    if (!ok) {
        const QString text = QStringLiteral("%1: %2").arg(printableName(recordPath), loader->error());
        say(text, true);
        emit recordRead(false, text);
        return;
    }
    file = loader->takeHistory();
    fileName =
        printableName(recordPath) +
        (loader->unit().isEmpty() ? QString() : QStringLiteral(", ") + loader->unit()) +
        (loader->note().isEmpty() ? QString() : QStringLiteral(" (") + loader->note() + QLatin1Char(')'));
    ui->liveButton->setChecked(false);
    showSpan(file->firstTimeMs(), qMax(file->lastTimeMs(), file->firstTimeMs() + 1000));
    emit recordRead(true, sourceText);
}

// The picture says what it shows: the time range with its time zone, where the readings come from, and
// (on the plots themselves) the units and which line is which.
bool TrendWindow::exportPng(const QString &path, QString *error)
{
    const QPixmap plotPicture = ui->plot->grab();
    const qreal scale = plotPicture.devicePixelRatio();
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(ui->plot->fromMs());
    const QDateTime to = QDateTime::fromMSecsSinceEpoch(ui->plot->toMs());
    const QString format = QStringLiteral("yyyy-MM-dd hh:mm:ss");
    const QStringList header{
        tr("Lumatrol trend, %1 to %2 (local time, %3)")
            .arg(from.toString(format),
                 to.toString(from.date() == to.date() ? QStringLiteral("hh:mm:ss") : format),
                 utcOffset(from)),
        file ? tr("Record %1").arg(fileName) : tr("Readings of the panel's session")};
    const QFontMetrics metrics(font());
    const int headerHeight = header.size() * metrics.lineSpacing() + metrics.lineSpacing() / 2;
    const QSize logical(plotPicture.width() / scale, plotPicture.height() / scale + headerHeight);
    QImage picture(logical * scale, QImage::Format_RGB32);
    picture.setDevicePixelRatio(scale);
    picture.fill(Qt::white);
    {
        QPainter painter(&picture);
        painter.setFont(font());
        painter.setPen(Qt::black);
        for (int line = 0; line < header.size(); ++line)
            painter.drawText(
                QPoint(metrics.averageCharWidth(), metrics.ascent() + line * metrics.lineSpacing()),
                header[line]);
        painter.drawPixmap(QPoint(0, headerHeight), plotPicture);
    }
    if (picture.save(path, "PNG"))
        return true;
    *error = tr("%1: cannot write the picture").arg(path);
    return false;
}

bool TrendWindow::exportCsv(const QString &path, QString *error)
{
    const History &history = shown();
    // QSaveFile replaces the target only on commit(), which also fails if an earlier write did, so
    // the writes go unchecked.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, out.errorString());
        return false;
    }
    out.write(Recording::headerLine(Recording::Format::Csv));
    // The end index is exclusive; the added millisecond keeps a reading exactly at toMs() in the
    // export.
    const int end = history.indexAtOrAfter(ui->plot->toMs() + 1);
    for (int i = history.indexAtOrAfter(ui->plot->fromMs()); i < end; ++i) {
        const TrendReading &r = history.at(i);
        Recording::Reading reading;
        reading.timeNs = r.timeMs * 1000000;
        reading.opticalV = r.opticalV;
        reading.rfLevelPct = r.rfLevelPct;
        reading.phaseDeg = r.phaseDeg;
        reading.status = r.status;
        out.write(Recording::csvLine(reading));
    }
    if (!out.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, out.errorString());
        return false;
    }
    return true;
}

void TrendWindow::chooseRecord()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Open a record"), QString(),
                                                      tr("Records (*.csv *.jsonl);;All files (*)"));
    QString error;
    // openRecord() puts its own failure on the source line, so `error` is not used further.
    if (!path.isEmpty())
        openRecord(path, &error);
}

void TrendWindow::chooseExport(bool png)
{
    const QString path = QFileDialog::getSaveFileName(
        this, png ? tr("Export the trend as PNG") : tr("Export the readings as CSV"),
        png ? QStringLiteral("trend.png") : QStringLiteral("trend.csv"),
        png ? tr("PNG pictures (*.png)") : tr("CSV files (*.csv)"));
    if (path.isEmpty())
        return;
    QString error;
    // The export functions only fill `error`, so the outcome is shown here.
    if (png ? exportPng(path, &error) : exportCsv(path, &error))
        say(tr("Exported to %1").arg(path));
    else
        say(error, true);
}

void TrendWindow::editAlarmLimits()
{
    AlarmLimits dialog(session->watch().alarms().settings(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Stored for later runs, then handed to the running watch; cancelling changes neither.
    storeAlarmSettings(dialog.settings());
    session->watch().setAlarmSettings(dialog.settings());
}

void TrendWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Catches up on what came while hidden, and sets the interval that start() then uses.
    redraw();
    redrawTimer.start();
}

void TrendWindow::hideEvent(QHideEvent *event)
{
    redrawTimer.stop();
    // Closing hides the window too, so the geometry is also kept then.
    QSettings(settingsOrganization, settingsApplication).setValue(geometryKey, saveGeometry());
    QWidget::hideEvent(event);
}

} // namespace Panel
