#pragma once

#include <QMainWindow>
#include <QSerialPort>
#include <QTcpSocket>

class EditorFocus;
class QLabel;
class QPushButton;
class QTimer;

namespace Lumatrol
{
struct MeasReply;
struct StatusReply;
} // namespace Lumatrol

namespace Recording
{
class Recorder;
}

namespace Ui
{
class MainWindow;
}

// The one window of the panel. Slot bodies live with the subsystem that owns them: link/, telemetry/, ui/.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Every Meas reading the window shows is also handed to this recorder (lumatrol-driver --record).
    void recordReadings(Recording::Recorder *recorder) { readingRecorder = recorder; }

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
    QTcpSocket tcpSocket;
    Ui::MainWindow *ui;
    QSerialPort *serialPort;
    QTimer *pollTimer;
    // Which editors the operator changed since they took focus (ui/).
    EditorFocus *editorFocus;
    // Ends a connection attempt that hangs, or a disconnection held up by bytes the unit does not read.
    QTimer *ethernetDeadline;
    Recording::Recorder *readingRecorder = nullptr;

    // Commands and links (link/).
    void sendCommandText(const QString &command);
    void writeToEthernet(const QByteArray &line);
    void ethernetDeadlinePassed();
    void startSession(QPushButton *connectButton);
    QByteArray probeForIdentity();
    void showSerialLinkClosed();

    // Readouts (ui/), replies and polling (telemetry/).
    void showReadout(QLabel *label, const QString &text);
    void resumePolling();
    void collectFrames(QIODevice *source);
    void routeFrame();
    void showIdentityReply(const QByteArray &identity);
    void applyStatusReply(const Lumatrol::StatusReply &settings);
    void showMeasReply(const Lumatrol::MeasReply &readings);
    void notePollSent();
    void noteMeasReply();
    void showReadoutsStale(bool stale);
    void recordReading(const Lumatrol::MeasReply &readings);
};
