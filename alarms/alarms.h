#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

// The alarms every program raises by the same rules: the panel, the hub, lumatrolctl and the Tango server.
namespace Alarms
{

enum class Kind {
    OutOfLock,  // in closed loop, the optical level away from its set point for too long
    UnitStatus, // the unit reports a status other than 0
    UnitSilent, // the link is up, but no reading came for too long
    LinkLost,   // the link to the unit went down
};

// As monitoring systems grade them.
enum class Severity { Ok, Warning, Critical };

struct Settings {
    // Out of lock: further than bandV from the set point for longer than delayMs; clear again once closer
    // than bandV - hysteresisV.
    double bandV = 0.10;
    double hysteresisV = 0.02;
    qint64 delayMs = 2000;
    // Silent: no reading for this long while the link is up and the program asks. 0 for a program that does
    // not ask at a pace of its own (the hub asks only what its clients ask) and reports unanswered questions
    // instead.
    qint64 silentMs = 1000;
};

// Out of lock can end only while the hysteresis is narrower than the band.
inline bool lockCanClear(const Settings &settings)
{
    return settings.hysteresisV < settings.bandV;
}

// The settings for a program without a pace of its own (the hub, lumatrolctl's monitor): only a question
// left unanswered makes the unit silent, never time without a question.
inline Settings unpaced(Settings settings)
{
    settings.silentMs = 0;
    return settings;
}

struct Transition {
    Kind kind;
    bool active;   // raised (true) or cleared (false)
    qint64 timeMs; // when, on the clock the caller gives
    QString text;  // one line with the figures: "out of lock: optical 2.31 V, set point 2.50 V"
};

QString kindName(Kind kind); // "out of lock", "unit status", "unit silent", "link lost"
Severity severity(Kind kind);

// Takes what a program learns about the unit, each with its time in milliseconds on one clock of the caller's
// choice, and says when an alarm starts or ends. Time only moves forward; a step back is taken as no time
// passing. Holds no timer: a caller without readings calls tick() now and then, so that the delay and a
// silence run out. Out of lock is judged on live readings only: not while the link is down or the unit is
// silent, nor on a reading older than the silence limit; its delay starts again when readings resume.
class Evaluator
{
public:
    explicit Evaluator(const Settings &settings = Settings()) : limits(settings) {}

    const Settings &settings() const { return limits; }
    // New limits apply from the next event on; what is active stays until they clear it.
    void setSettings(const Settings &settings) { limits = settings; }

    // The unit's settings as its Status reply reports them.
    QVector<Transition> settingsReported(qint64 timeMs, bool closedLoop, double setPointV);
    // One reading: the optical level and the status byte ('0' is OK).
    QVector<Transition> reading(qint64 timeMs, double opticalV, char status);
    QVector<Transition> linkUp(qint64 timeMs);
    QVector<Transition> linkDown(qint64 timeMs, const QString &reason);
    // The link was closed as asked: no alarm, and silence means nothing any more.
    QVector<Transition> linkClosed(qint64 timeMs);
    QVector<Transition> tick(qint64 timeMs);
    // A question to the unit went unanswered: it is silent until the next reading.
    QVector<Transition> unanswered(qint64 timeMs);
    // The program asks again after a pause of its own (the panel's poll, held while a slider is pressed):
    // what it did not ask is no silence, so the silence limit counts from here.
    void pollingResumed(qint64 timeMs);

    bool isActive(Kind kind) const { return active[int(kind)]; }
    bool anyActive() const;
    // The active alarms, one line each, the worst first.
    QStringList activeTexts() const;
    Severity worst() const;

private:
    void raise(QVector<Transition> &out, Kind kind, qint64 timeMs, const QString &text);
    void clear(QVector<Transition> &out, Kind kind, qint64 timeMs, const QString &text);
    void checkLock(QVector<Transition> &out, qint64 timeMs);
    void checkSilence(QVector<Transition> &out, qint64 timeMs);
    bool readingIsLive(qint64 timeMs) const;
    QString lockText(const char *what) const;
    QString outOfLockText(qint64 timeMs) const;

    Settings limits;
    bool active[4] = {false, false, false, false};
    QString activeText[4];

    qint64 now = 0;
    bool linkIsUp = false;
    bool settingsKnown = false;
    bool closedLoop = false;
    double setPointV = 0;
    // A reading has come since the link came up.
    bool readingKnown = false;
    double opticalV = 0;
    qint64 lastReadingMs = 0;
    // Since when the program has asked without a pause: the link up, or its polling resumed.
    qint64 askingSinceMs = 0;
    // Since when the optical level has been outside the band; -1 while it is inside.
    qint64 outsideSinceMs = -1;
};

} // namespace Alarms
