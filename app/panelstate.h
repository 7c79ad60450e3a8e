#pragma once

#include "protocol/framecollector.h"

#include <QByteArray>
#include <QString>

// State shared by the window's handlers, one instance per process, touched only by the GUI thread.

// Every sender formats its command here before calling SendCommand; readouts also use it as scratch text.
extern QString commandText;
// One-shot: while 1, the next SendCommand sends nothing and clears it. Armed by the Status decoding so that
// controls it moves do not echo their commands back to the unit.
extern int suppressNextCommand;
extern int ethernetConnected;
extern int serialConnected;
// Collects reply frames from whichever link is read.
extern Lumatrol::FrameCollector replyCollector;
// The collector's bytes: the frame being collected, behind what the last decoding left of its frame.
extern QByteArray &rxBuffer;
// The status byte for which the status image was last set by a Meas reply.
extern int lastStatusChar;
// Polls sent since the last Meas reply; from about a second's worth on, the readouts show as stale.
extern int unansweredPolls;
