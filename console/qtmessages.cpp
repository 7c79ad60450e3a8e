/*
 * Installs a process-wide Qt message handler that drops everything but fatal messages.
 */
#include "console/qtmessages.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>

namespace Console
{
namespace
{
void onQtMessage(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtFatalMsg)
        return;
    // Qt aborts the program once the handler returns, so this is the last chance to say why.
    std::fprintf(stderr, "%s: internal error: %s\n", qPrintable(QCoreApplication::applicationName()),
                 qPrintable(text));
    std::fflush(stderr);
}
} // namespace

void keepQtMessagesOut()
{
    qInstallMessageHandler(onQtMessage);
}

} // namespace Console
