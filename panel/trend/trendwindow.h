#pragma once

#include "panel/telemetry/history.h"

#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace Ui
{
class TrendWindow;
}

namespace Panel
{

class RecordLoader;
class Session;
class TrendPlot;

// The readings over time, in a window of its own: the last minute to the last day of the session's history,
// following the present or paused to look back, with the alarms active now in a line above the plot. It can
// also show a record file of an earlier run the same way, and export what it shows as PNG or CSV.
class TrendWindow : public QWidget
{
    Q_OBJECT

public:
    explicit TrendWindow(Session *session, QWidget *parent = nullptr);
    ~TrendWindow() override;

    // Following the present (true), or paused on a span of the past.
    void setLive(bool live);
    bool isLive() const;
    // 1 min, 10 min, 1 h, 8 h or 24 h; spanMs() is also the length a zoom left.
    void setSpanMs(qint64 ms);
    qint64 spanMs() const;

    // Starts reading a record file, in the background, to show it instead of the session once it is read;
    // false, with *error, when it cannot be opened or is no file at all. recordRead() follows a true.
    bool openRecord(const QString &path, QString *error);
    bool isReadingRecord() const;
    // Stops reading the record: the trend stays as it was.
    void cancelRecord();
    bool exportPng(const QString &path, QString *error);
    // The readings shown, in the columns of the record files.
    bool exportCsv(const QString &path, QString *error);

    TrendPlot *plot() const;
    // The history shown: the session's, or the record file's.
    const History &shown() const;

signals:
    // A record file was read and is shown (ok), or was refused or cancelled; text is the line the window
    // shows.
    void recordRead(bool ok, const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void redraw();
    void redrawIfChanged();
    void showSpan(qint64 fromMs, qint64 toMs);
    void showAlarms();
    void showState();
    void showSpanLength(qint64 ms);
    void say(const QString &text, bool problem = false);
    void chooseRecord();
    void recordFinished(bool ok);
    void chooseExport(bool png);
    void editAlarmLimits();

    Ui::TrendWindow *ui;
    Session *session;
    std::unique_ptr<History> file; // the record file shown, if any
    QString fileName;
    QString recordPath; // the record being read
    RecordLoader *loader;
    QProgressDialog *progress = nullptr;
    QString sourceText; // the source line in full; the window shows as much as fits
    bool sourceIsProblem = false;
    QTimer redrawTimer;
    qint64 pausedFrom = 0;
    qint64 pausedTo = 0;
    qint64 zoomedSpanMs = 0;
    // Live, the readings have not yet filled the span: it starts at the first of them.
    bool startsAtFirstReading = false;
    int drawnSize = -1;
    qint64 drawnLastMs = -1;
};

} // namespace Panel
