#pragma once

#include "protocol/replies.h"

#include <QString>
#include <QVector>

namespace Ctl
{

// The readings lumatrolctl check took within its window, each with what it alone would answer, so that the
// verdict rests on the worst of them (a status that comes and goes is seen however the window falls) and the
// state, the text and the figures all come from that one reading.
class CheckWindow
{
public:
    struct Judged {
        Lumatrol::MeasReply meas;
        int code = 0; // the check's exit status for this reading
        QString text; // what the answer says of it
    };

    void add(const Judged &reading) { judged.append(reading); }
    // The last reading judged again, once time has passed after it: it can only get worse.
    void judgeLastAgain(const Judged &reading);

    bool isEmpty() const { return judged.isEmpty(); }
    // The worst reading, the latest of the worst.
    const Judged &verdict() const;
    // The verdict's text, and on how many of the readings it held when not on all.
    QString verdictText() const;

private:
    QVector<Judged> judged;
};

} // namespace Ctl
