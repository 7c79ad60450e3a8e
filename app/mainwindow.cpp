#include "app/mainwindow.h"

#include "app/panelconstants.h"
#include "ui/editorfocus.h"
#include "ui/mainwindowform.h"

#include <QSettings>
#include <QTimer>

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(new Ui::MainWindow)
{
    ui->setupUi(this);
    setFixedSize(width(), height());

    editorFocus = new EditorFocus(this);
    for (QAbstractSpinBox *editor :
         {static_cast<QAbstractSpinBox *>(ui->FrequencySetting),
          static_cast<QAbstractSpinBox *>(ui->Amplitude), static_cast<QAbstractSpinBox *>(ui->PhaseGain),
          static_cast<QAbstractSpinBox *>(ui->TuneVal)})
        editorFocus->watch(editor);

    QSettings settings(Lumatrol::settingsOrganization, Lumatrol::settingsApplication);
    ui->HostIP->setText(settings.value(Lumatrol::hostSettingsKey, Lumatrol::defaultHost).toString());

    // The Ethernet link's own timer, so that the poll timer stays the window's one timer.
    ethernetDeadline = new QTimer(&tcpSocket);
    ethernetDeadline->setSingleShot(true);
    connect(ethernetDeadline, &QTimer::timeout, this, &MainWindow::ethernetDeadlinePassed);

    pollTimer = new QTimer(this);
    serialPort = new QSerialPort(this);

    // Probes the serial ports before the window is first shown.
    FindSerialPorts();

    connect(pollTimer, &QTimer::timeout, this, &MainWindow::SendPeriodicCmd);
}

MainWindow::~MainWindow()
{
    QSettings settings(Lumatrol::settingsOrganization, Lumatrol::settingsApplication);
    settings.setValue(Lumatrol::hostSettingsKey, ui->HostIP->text());

    // No link handler may run on a half-destroyed window.
    tcpSocket.disconnect(this);
    tcpSocket.disconnectFromHost();

    delete ui;
}
