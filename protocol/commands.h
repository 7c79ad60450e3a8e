#pragma once

#include <QByteArray>
#include <QString>

// The command lines the unit understands, without their CR LF. Set points travel as integers in the unit of
// their control (hundredths of a volt, percent, degrees); numbers use "." as decimal point whatever the
// locale.
namespace Lumatrol::Command
{

QString identify(); // "?"
QString status();   // "Status"
QString meas();     // "Meas"

QString opticalSetPoint(int hundredthsOfVolt); // "OpticalSP 250"
QString rfSetPoint(int percent);               // closed loop: "RFSP 75"
QString rfGain(int percent);                   // open loop: "RFGain 40"
QString phase(int degrees);                    // "SetPhase 90"
QString propGain(int percent);                 // "setpropgain 50"
QString intGain(int percent);                  // "setintgain 20"
QString frequency(double megahertz);           // "SetFreq 80.000000"
QString amplitude(int value);                  // "SetAmp 512"
QString phaseGain(double percent);             // tenths of a percent: "PhaseGain 125"
QString tune(int percent);                     // "Tune 10"
QString tuneOff();                             // "Tune 0"
QString loop(bool open);                       // "SetLoop o" or "SetLoop c"
QString beam(bool zeroOrder);                  // "SetBeam 0" or "SetBeam 1"

// The line as it goes on the wire: the text in UTF-8, ended by CR LF.
QByteArray line(const QString &command);
// The panel's way with its shared command text: the CR LF is appended to the text itself, so a text sent
// again without being formatted anew goes out with a second CR LF behind the first. Gives the line as it goes
// on the wire, cut at a NUL (command texts hold none; the panel stops at one all the same).
QByteArray panelLine(QString &commandText);

} // namespace Lumatrol::Command
