#pragma once

#include <QMainWindow>
#include <QSerialPort>

class QAction;
class QLabel;
class QPushButton;

namespace Lumatrol
{
struct MeasReply;
struct StatusReply;
} // namespace Lumatrol

namespace Panel
{
class EditorFocus;
class PortDiscovery;
class Session;
class TrendWindow;
} // namespace Panel

namespace Ui
{
class MainWindow;
}

// The one window of the panel. It shows what the session reports and hands the operator's actions to it; the
// session holds the links, the poll and everything else of the conversation with the unit. The slots are the
// window's steps by name: the form's by-name wiring reaches the operator's ones (ui/), the session's reports
// reach the others.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The conversation with the unit, for the views beside the window and for lumatrol-driver --record.
    Panel::Session &session() const { return *unitSession; }
    // Opens the trend window (the Trend button, Ctrl+T); made on first use.
    Panel::TrendWindow *openTrend();

private slots:
    void FindSerialPorts();
    void on_SerialRefresh_clicked();
    void SerialError(QSerialPort::SerialPortError error);
    void on_SerialConnect_clicked();
    void socketConnected();
    void socketDisconnected();
    void on_EthernetConnect_clicked();
    void ReadSerData();
    void SendPeriodicCmd();
    void SendCommand();
    void on_AboutBtn_clicked();
    void on_ClearBtn_clicked();
    void on_OpticalPowerSP_valueChanged(int value);
    void on_OpticalPowerSP_sliderPressed();
    void on_OpticalPowerSP_sliderReleased();
    void on_RFLevelSP_valueChanged(int value);
    void on_RFLevelSP_sliderPressed();
    void on_RFLevelSP_sliderReleased();
    void on_PhaseSP_valueChanged(int value);
    void on_PhaseSP_sliderPressed();
    void on_PhaseSP_sliderReleased();
    void on_PropGain_valueChanged(int value);
    void on_PropGain_sliderPressed();
    void on_PropGain_sliderReleased();
    void on_IntGain_valueChanged(int value);
    void on_IntGain_sliderPressed();
    void on_IntGain_sliderReleased();
    void on_TuneCB_clicked();
    void on_CmdBtn_clicked();
    void on_Amplitude_editingFinished();
    void on_FrequencySetting_editingFinished();
    void on_PhaseGain_editingFinished();
    void on_TuneVal_editingFinished();
    void on_OpenLoop_toggled(bool checked);
    void on_ZeroOrder_toggled(bool checked);

private:
    Ui::MainWindow *ui;
    Panel::Session *unitSession;
    Panel::PortDiscovery *discovery;
    // Which editors the operator changed since they took focus.
    Panel::EditorFocus *editorFocus;
    // The status byte for which the status image was last set by a Meas reply.
    int shownStatusByte = 0;
    // The unit left the last polls unanswered.
    bool readoutsStale = false;
    Panel::TrendWindow *trend = nullptr;
    // The Trend button's tip from the form, shown again when no alarm is active.
    QString trendIdleTip;
    QLabel *alarmLine = nullptr;

    void wireSession();
    // What the session reports (ui/replyviews.cpp).
    void showIdentityReply(const QByteArray &identity);
    void applyStatusReply(const Lumatrol::StatusReply &settings);
    void showMeasReply(const Lumatrol::MeasReply &readings);
    void showReadoutsStale(bool stale);
    // No live look without a live link (ui/livelook.cpp).
    bool linkUp() const;
    void showLiveness();
    void enableControls();
    // Keys, wheel and groove clicks on the set-point sliders send as a drag does.
    void wireSliderSteps();
    void showSerialLinkClosed();
    void showReconnecting(QLabel *led, QPushButton *button, const QString &target, int delayMs,
                          const QString &why = QString());
    // The menu bar's entries beside the form (ui/menus.cpp).
    void buildMenus();
    QAction *reconnectAction = nullptr;
    // The Trend button turns red while an alarm is active, and names it in its tool tip.
    void showAlarms();
};
