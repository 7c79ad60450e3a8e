#include "panel/ui/panelfonts.h"

#include <QApplication>
#include <QFont>
#include <QFontInfo>

namespace Panel
{

namespace
{
// fontconfig maps Arial onto a metric-compatible font (Liberation Sans from fonts-liberation2 on Debian).
const QString formFamily = QStringLiteral("Arial");
// Qt's own default on X11; the form's buttons and group titles were sized for text this small.
constexpr int formPointSize = 9;
} // namespace

void usePanelFontResolution()
{
    // Qt reads this once, when it sets up the screens. An operator's own setting stays in force.
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
}

void useLocalTimeZoneOnce()
{
    // Windows has no zone file: its C library asks the system by itself.
#ifndef Q_OS_WIN
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
#endif
}

void usePanelFonts()
{
    QFont font = QApplication::font();
    font.setFamily(formFamily);
    font.setPointSize(formPointSize);
    QApplication::setFont(font);

    // The About texts name the Windows dialog and typewriter fonts. Without stand-ins the dialog text falls
    // back to the system's default sans, wide enough to push the licence notice past its label, and the
    // licence loses its fixed pitch. A substitute must be a family that exists here: the one that fontconfig
    // gives for the metric-compatible name.
    QFont::insertSubstitution(QStringLiteral("MS Shell Dlg 2"), QFontInfo(font).family());
    const QString typewriter = QFontInfo(QFont(QStringLiteral("Courier New"))).family();
    QFont::insertSubstitution(QStringLiteral("Courier New"), typewriter);
    QFont::insertSubstitution(QStringLiteral("courier"), typewriter);
}

} // namespace Panel
