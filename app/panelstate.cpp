/*
 * Defines the panel's shared state; rxBuffer must stay below replyCollector, whose buffer it
 * refers to.
 */
#include "app/panelstate.h"

QString commandText;
int suppressNextCommand = 0;
int ethernetConnected = 0;
int serialConnected = 0;
Lumatrol::FrameCollector replyCollector;
QByteArray &rxBuffer = replyCollector.buffer();
int lastStatusChar = 0;
int unansweredPolls = 0;
