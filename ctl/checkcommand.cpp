#include "ctl/checkcommand.h"

#include "ctl/exitcodes.h"
#include "ctl/unitsession.h"
#include "protocol/commands.h"
#include "recording/reading.h"

#include <QDateTime>

namespace Ctl
{

namespace
{
// The panel's pace, and at least this many readings whatever the delay.
constexpr int pollMs = 100;
// Matters for short delays: with a delay of 0 the time condition alone could be met by the second
// reading.
constexpr int minimumReadings = 3;

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString stateName(int code)
{
    switch (code) {
    case ExitCode::CheckCode::ok:
        return QStringLiteral("OK");
    case ExitCode::CheckCode::warning:
        return QStringLiteral("WARNING");
    case ExitCode::CheckCode::critical:
        return QStringLiteral("CRITICAL");
    default:
        return QStringLiteral("UNKNOWN");
    }
}
} // namespace

CheckCommand::CheckCommand(const Alarms::Settings &settings, const CheckOptions &thresholds,
                           UnitSession *session, QObject *parent)
    : CommandRun(session, parent), alarms(settings), thresholds(thresholds)
{
    if (!this->thresholds.warning && !this->thresholds.critical)
        this->thresholds.warning = ThresholdRange::upTo(settings.bandV);
    pollTimer.setSingleShot(true);
    connect(&pollTimer, &QTimer::timeout, this, &CheckCommand::poll);
}

void CheckCommand::start()
{
    connect(session, &UnitSession::failed, this, [this](int exitCode, const QString &message) {
        // Whatever keeps the unit from answering is what a monitoring system must hear of.
        answer(exitCode == ExitCode::incompleteReply ? ExitCode::CheckCode::unknown
                                                     : ExitCode::CheckCode::critical,
               message);
    });
    connect(session, &UnitSession::opened, this, [this] {
        alarms.linkUp(nowMs());
        session->ask(Lumatrol::Command::identify(), Lumatrol::ReplyKind::Identity);
    });
    connect(session, &UnitSession::replied, this, [this](const QByteArray &frame) { replied(frame); });
    session->open();
}

void CheckCommand::replied(const QByteArray &frame)
{
    switch (step) {
    case Step::Identity:
        unit = Recording::unitFromIdentity(Lumatrol::identityText(frame));
        step = Step::Settings;
        session->ask(Lumatrol::Command::status(), Lumatrol::ReplyKind::Status);
        return;
    case Step::Settings: {
        bool tookSetPoints = false;
        alarms.statusReply(nowMs(), Lumatrol::decodeStatusReply(frame), &tookSetPoints);
        if (!tookSetPoints) {
            answer(ExitCode::CheckCode::unknown, QStringLiteral("the unit's Status reply was cut short"));
            return;
        }
        step = Step::Readings;
        watching.start();
        poll();
        return;
    }
    case Step::Readings: {
        const Lumatrol::MeasReply meas = Lumatrol::decodeMeasReply(frame);
        if (!Alarms::UnitAlarms::isWholeReading(meas)) {
            answer(ExitCode::CheckCode::unknown, QStringLiteral("the unit's Meas reply was cut short"));
            return;
        }
        last = meas;
        ++readings;
        alarms.measReply(nowMs(), meas);
        window.add(judged(meas));
        if (readings >= minimumReadings && watching.elapsed() >= alarms.settings().delayMs + pollMs)
            verdict();
        else
            pollTimer.start(pollMs);
        return;
    }
    }
}

void CheckCommand::poll()
{
    session->ask(Lumatrol::Command::meas(), Lumatrol::ReplyKind::Meas);
}

void CheckCommand::verdict()
{
    // A delay or a silence may have run out since the last reading.
    alarms.tick(nowMs());
    window.judgeLastAgain(judged(last));
    const CheckWindow::Judged &worst = window.verdict();
    QString text = window.verdictText();
    if (!unit.isEmpty())
        text += QStringLiteral(", ") + unit;
    answer(worst.code, text, figures(worst.meas));
}

CheckWindow::Judged CheckCommand::judged(const Lumatrol::MeasReply &meas) const
{
    CheckWindow::Judged reading{meas, ExitCode::CheckCode::ok, QString()};
    if (alarms.worst() == Alarms::Severity::Critical)
        reading.code = ExitCode::CheckCode::critical;
    else if (alarms.worst() == Alarms::Severity::Warning)
        reading.code = ExitCode::CheckCode::warning;
    QStringList texts = alarms.activeTexts();
    const double optical = meas.optical / 100.0;
    const double setPoint = alarms.setPoints().opticalV();
    // Judged on the deviation as the figures print it, as a monitoring system compares it.
    const double deviation = QString::asprintf("%.2f", qAbs(optical - setPoint)).toDouble();
    QString deviationText;
    const int deviationCode = alarms.setPoints().closedLoop() ? judgeDeviation(deviation, &deviationText) : 0;
    // Out of lock already says the deviation is too large.
    if (deviationCode != ExitCode::CheckCode::ok && !alarms.isActive(Alarms::Kind::OutOfLock)) {
        reading.code = qMax(reading.code, deviationCode);
        texts.append(deviationText);
    }
    if (!texts.isEmpty())
        reading.text = texts.join(QStringLiteral("; "));
    else if (alarms.setPoints().closedLoop())
        reading.text = QString::asprintf("optical %.2f V at its set point %.2f V", optical, setPoint);
    else
        reading.text = QString::asprintf("open loop, optical %.2f V", optical);
    return reading;
}

QString CheckCommand::figures(const Lumatrol::MeasReply &meas) const
{
    const double optical = meas.optical / 100.0;
    const double setPoint = alarms.setPoints().opticalV();
    // The thresholds the state was judged by, and no other: the deviation's in closed loop only (in open loop
    // the set point is not held), -c's only when given (without it, a deviation is at worst a warning until
    // it lasts long enough to be out of lock), and a status other than 0 is a warning.
    const bool closed = alarms.setPoints().closedLoop();
    const QString warning = closed && thresholds.warning ? thresholds.warning->text : QString();
    const QString critical = closed && thresholds.critical ? thresholds.critical->text : QString();
    return QString::asprintf("optical=%.2fV;;;0;5 set_point=%.2fV;;;0;5 ", optical, setPoint) +
           QString::asprintf("deviation=%.2fV;", qAbs(optical - setPoint)) + warning + QLatin1Char(';') +
           critical +
           QString::asprintf(";0; rf_level=%d%%;;;0;100 phase=%d;;;0;180 status_ok=%d;1:;;0;1", meas.rfLevel,
                             meas.phase, meas.status == '0' ? 1 : 0);
}

int CheckCommand::judgeDeviation(double deviation, QString *text) const
{
    const QString what = QString::asprintf("deviation %.2f V", deviation);
    if (thresholds.critical && thresholds.critical->alerts(deviation)) {
        *text = what + QStringLiteral(" outside the critical range %1").arg(thresholds.critical->text);
        return ExitCode::CheckCode::critical;
    }
    if (thresholds.warning && thresholds.warning->alerts(deviation)) {
        *text = what + QStringLiteral(" outside the warning range %1").arg(thresholds.warning->text);
        return ExitCode::CheckCode::warning;
    }
    return ExitCode::CheckCode::ok;
}

void CheckCommand::answer(int code, const QString &text, const QString &figures)
{
    if (finishing)
        return;
    pollTimer.stop();
    // One line, as monitoring systems read it; the text holds no "|" of its own.
    QString line = QStringLiteral("LUMATROL %1 - %2")
                       .arg(stateName(code), QString(text).replace(QLatin1Char('|'), QLatin1Char('/')));
    if (!figures.isEmpty())
        line += QStringLiteral(" | ") + figures;
    if (printOrFail(line + QLatin1Char('\n'), ExitCode::CheckCode::unknown))
        finish(code);
}

} // namespace Ctl
