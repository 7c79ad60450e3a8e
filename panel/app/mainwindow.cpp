#include "panel/app/mainwindow.h"

#include "panel/app/panelconstants.h"
#include "panel/link/portdiscovery.h"
#include "panel/session.h"
#include "panel/trend/alarmlimits.h"
#include "panel/trend/markerlabels.h"
#include "panel/trend/trendwindow.h"
#include "panel/ui/editorfocus.h"
#include "panel/ui/mainwindowform.h"
#include "panel/ui/slidersteps.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QShortcut>

namespace
{
constexpr int messageBeforeAlarmMs = 10000;
// Long enough to be read after looking back from the optics to the screen.
constexpr int refusalMessageMs = 15000;

// The form shows the indicators as 31 px copies. A label scales its picture to its size in device pixels, so
// a scaled screen needs the copy drawn at twice that size, and beyond twice the original. (The buttons' icons
// find their @2x copies by themselves.)
QPixmap indicatorForScaledScreen(const QString &name, qreal scale)
{
    return QPixmap(scale > 2 ? QStringLiteral(":/images/") + name
                             : QStringLiteral(":/images/small/") + QString(name).replace(".png", "@2x.png"));
}
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), unitSession(new Panel::Session(this)),
      discovery(new Panel::PortDiscovery(unitSession, this))
{
    ui->setupUi(this);
    trendIdleTip = ui->TrendBtn->toolTip();
    setFixedSize(width(), height());
    // The form's tool bar holds no action and would show only its handle, taking the rows that the captions
    // need above the status bar once the menu bar holds menus.
    ui->mainToolBar->hide();
    // Nothing to resize: the window's size is fixed.
    ui->statusBar->setSizeGripEnabled(false);
    const qreal scale = qApp->devicePixelRatio();
    if (scale > 1) {
        const QPixmap grey = indicatorForScaledScreen(QStringLiteral("LED_Grey.png"), scale);
        ui->USBLED->setPixmap(grey);
        ui->TCPLED->setPixmap(grey);
        ui->SysStatusLED->setPixmap(indicatorForScaledScreen(QStringLiteral("OK.png"), scale));
    }

    editorFocus = new Panel::EditorFocus(this);
    editorFocus->watch(ui->FrequencySetting, ui->label_5->text());
    editorFocus->watch(ui->Amplitude, ui->label_7->text());
    editorFocus->watch(ui->PhaseGain, ui->label_8->text());
    editorFocus->watch(ui->TuneVal, ui->TuneCB->text());
    connect(editorFocus, &Panel::EditorFocus::refused, ui->statusBar,
            [this](const QString &text) { ui->statusBar->showMessage(text); });

    QSettings settings(Panel::settingsOrganization, Panel::settingsApplication);
    ui->HostIP->setText(settings.value(Panel::hostSettingsKey, Panel::defaultHost).toString());

    unitSession->setReconnect(settings.value(Panel::reconnectSettingsKey, true).toBool());

    // The active alarms in the status bar, beneath any passing message.
    alarmLine = new QLabel(ui->statusBar);
    alarmLine->setObjectName(QStringLiteral("alarmLine"));
    alarmLine->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold"));
    ui->statusBar->addWidget(alarmLine, 1);

    unitSession->watch().setAlarmSettings(Panel::storedAlarmSettings());
    wireSession();
    wireSliderSteps();
    buildMenus();
    showLiveness();
    // The trend is no slot of the form's: the window's slots are the panel's own.
    connect(ui->TrendBtn, &QPushButton::clicked, this, &MainWindow::openTrend);
    new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_T), this, [this] { openTrend(); });
    // Probes the serial ports before the window is first shown.
    FindSerialPorts();
}

MainWindow::~MainWindow()
{
    QSettings settings(Panel::settingsOrganization, Panel::settingsApplication);
    settings.setValue(Panel::hostSettingsKey, ui->HostIP->text());
    settings.setValue(Panel::reconnectSettingsKey, unitSession->reconnects());

    // No handler may run on a half-destroyed window; the session's links close with it.
    unitSession->disconnect(this);
    discovery->disconnect(this);
    unitSession->disconnectEthernet();

    delete ui;
}

void MainWindow::wireSession()
{
    using Panel::Session;
    connect(unitSession, &Session::ethernetUp, this, &MainWindow::socketConnected);
    connect(unitSession, &Session::ethernetDown, this, &MainWindow::socketDisconnected);
    for (auto linkChange : {&Session::ethernetUp, &Session::ethernetDown, &Session::serialUp,
                            &Session::serialClosed, &Session::serialLost})
        connect(unitSession, linkChange, this, &MainWindow::showLiveness);
    connect(unitSession, &Session::serialUp, this, [this] {
        ui->SerialConnect->setText(tr("Disconnect"));
        ui->statusBar->clearMessage();
    });
    connect(unitSession, &Session::serialClosed, this, &MainWindow::showSerialLinkClosed);
    // A device that went away is the one serial error the window shows.
    connect(unitSession, &Session::serialLost, this, [this] { SerialError(QSerialPort::ResourceError); });
    connect(unitSession, &Session::ethernetReconnecting, this, [this](const QString &host, int delayMs) {
        showReconnecting(ui->TCPLED, ui->EthernetConnect, host, delayMs, unitSession->ethernetSilenceHint());
    });
    connect(unitSession, &Session::serialReconnecting, this, [this](const QString &port, int delayMs) {
        showReconnecting(ui->USBLED, ui->SerialConnect, port, delayMs);
    });

    connect(unitSession, &Session::identityReceived, this, &MainWindow::showIdentityReply);
    connect(unitSession, &Session::statusReceived, this, &MainWindow::applyStatusReply);
    connect(unitSession, &Session::measReceived, this, &MainWindow::showMeasReply);
    connect(unitSession, &Session::readoutsStale, this, &MainWindow::showReadoutsStale);
    connect(unitSession, &Session::alarmChanged, this, [this](const Alarms::Transition &transition) {
        // A new alarm shows once the message on show has had its time.
        if (transition.active && !ui->statusBar->currentMessage().isEmpty())
            ui->statusBar->showMessage(ui->statusBar->currentMessage(), messageBeforeAlarmMs);
        showAlarms();
    });

    connect(unitSession, &Session::logLine, ui->DebugOut, &QPlainTextEdit::appendPlainText);
    connect(unitSession, &Session::hint, ui->statusBar, &QStatusBar::showMessage);
    connect(unitSession, &Session::settingRefused, this,
            [this](const QString &command, const QString &reason) {
                const QString setting = Panel::markerLabel({0, Panel::TrendEvent::Kind::Setting, command});
                ui->statusBar->showMessage(tr("Not set (%1): %2").arg(setting, reason), refusalMessageMs);
            });
    connect(discovery, &Panel::PortDiscovery::logLine, ui->DebugOut, &QPlainTextEdit::appendPlainText);
    connect(discovery, &Panel::PortDiscovery::hint, ui->statusBar,
            [this](const QString &text) { ui->statusBar->showMessage(text); });
}

void MainWindow::wireSliderSteps()
{
    const struct {
        QSlider *slider;
        void (MainWindow::*pressed)();
        void (MainWindow::*released)();
    } sliders[] = {
        {ui->OpticalPowerSP, &MainWindow::on_OpticalPowerSP_sliderPressed,
         &MainWindow::on_OpticalPowerSP_sliderReleased},
        {ui->RFLevelSP, &MainWindow::on_RFLevelSP_sliderPressed, &MainWindow::on_RFLevelSP_sliderReleased},
        {ui->PhaseSP, &MainWindow::on_PhaseSP_sliderPressed, &MainWindow::on_PhaseSP_sliderReleased},
        {ui->PropGain, &MainWindow::on_PropGain_sliderPressed, &MainWindow::on_PropGain_sliderReleased},
        {ui->IntGain, &MainWindow::on_IntGain_sliderPressed, &MainWindow::on_IntGain_sliderReleased},
    };
    for (const auto &s : sliders) {
        auto *steps = new Panel::SliderSteps(s.slider);
        connect(steps, &Panel::SliderSteps::began, this, s.pressed);
        connect(steps, &Panel::SliderSteps::ended, this, s.released);
    }
}

Panel::TrendWindow *MainWindow::openTrend()
{
    if (!trend)
        trend = new Panel::TrendWindow(unitSession, this);
    trend->show();
    trend->raise();
    trend->activateWindow();
    return trend;
}

void MainWindow::showAlarms()
{
    const QStringList active = unitSession->watch().alarms().activeTexts();
    ui->TrendBtn->setToolTip(active.isEmpty() ? trendIdleTip : active.join(QLatin1Char('\n')));
    alarmLine->setText(active.isEmpty() ? QString() : tr("Alarm: %1").arg(active.join(QStringLiteral("; "))));
    alarmLine->setToolTip(active.join(QLatin1Char('\n')));
    ui->TrendBtn->setStyleSheet(active.isEmpty() ? QString()
                                                 : QStringLiteral("QPushButton { background-color: #d02020; "
                                                                  "color: white; border-radius: 3px; }"));
}
