#include "app/panelstate.h"

QString commandText;
int suppressNextCommand = 0;
int ethernetConnected = 0;
int serialConnected = 0;
QByteArray rxBuffer;
int lastStatusChar = 0;
