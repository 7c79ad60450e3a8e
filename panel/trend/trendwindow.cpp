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
#include <QSaveFile>
#include <QSettings>

#include <algorithm>

namespace Panel
{

namespace
{
// The spans of the span box, in its order.
const qint64 spans[] = {60 * 1000, 10 * 60 * 1000, 3600 * 1000, 8 * 3600 * 1000, 24 * 3600 * 1000};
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

    connect(ui->spanBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        if (!isLive())
            pausedFrom = pausedTo - spanMs();
        redraw();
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
}

TrendWindow::~TrendWindow()
{
    delete ui;
}

TrendPlot *TrendWindow::plot() const
{
    return ui->plot;
}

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
    say(file ? fileName : tr("Live"));
    redraw();
}

qint64 TrendWindow::spanMs() const
{
    return spans[qBound(0, ui->spanBox->currentIndex(), int(std::size(spans)) - 1)];
}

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
    redraw();
}

void TrendWindow::redraw()
{
    redrawTimer.setInterval(int(qMax<qint64>(1000, spanMs() / qMax(1, ui->plot->width()))));
    const History &history = shown();
    const qint64 present = file ? history.lastTimeMs() : nowMs();
    qint64 from = pausedFrom, to = pausedTo;
    if (isLive()) {
        to = present;
        from = present - spanMs();
    }
    ui->plot->draw(history, from, to, present);
    drawnSize = history.size();
    drawnLastMs = history.lastTimeMs();
}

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
    say(tr("Record %1: %n readings", nullptr, file->size()).arg(fileName));
    showSpan(file->firstTimeMs(), qMax(file->lastTimeMs(), file->firstTimeMs() + 1000));
    emit recordRead(true, sourceText);
}

bool TrendWindow::exportPng(const QString &path, QString *error)
{
    if (ui->plot->grab().save(path, "PNG"))
        return true;
    *error = tr("%1: cannot write the picture").arg(path);
    return false;
}

bool TrendWindow::exportCsv(const QString &path, QString *error)
{
    const History &history = shown();
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, out.errorString());
        return false;
    }
    out.write(Recording::headerLine(Recording::Format::Csv));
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
    storeAlarmSettings(dialog.settings());
    session->watch().setAlarmSettings(dialog.settings());
}

void TrendWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    redraw();
    redrawTimer.start();
}

void TrendWindow::hideEvent(QHideEvent *event)
{
    redrawTimer.stop();
    QSettings(settingsOrganization, settingsApplication).setValue(geometryKey, saveGeometry());
    QWidget::hideEvent(event);
}

} // namespace Panel
