#pragma once

// Small read-only probes into a running panel for the shell, link and polling suites.

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QSettings>
#include <QTimer>

// How many of the lines equal text followed by CR LF.
inline int countLines(const QList<QByteArray> &lines, const QByteArray &text)
{
    return int(lines.count(text + "\r\n"));
}

// The picture a label holds; null when it holds none.
inline QImage shownImage(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return label->pixmap(Qt::ReturnByValue).toImage();
#else
    return label->pixmap() ? label->pixmap()->toImage() : QImage();
#endif
}

// What a label draws, in device pixels. The window shows its start-up pictures from copies drawn at the size
// shown, so the picture a label holds may be a copy: the same picture draws the same pixels either way. Drawn
// by a stand-in label of the same size, so that probing never lays out or paints the window itself.
inline QImage labelDrawing(const QLabel *label, const QPixmap &picture)
{
    QLabel standIn;
    standIn.resize(label->size());
    standIn.setScaledContents(label->hasScaledContents());
    standIn.setPixmap(picture);
    return standIn.grab().toImage();
}

inline QImage labelDrawing(const QLabel *label)
{
#if QT_VERSION >= QT_VERSION_CHECK(5, 15, 0)
    return labelDrawing(label, label->pixmap(Qt::ReturnByValue));
#else
    return labelDrawing(label, label->pixmap() ? *label->pixmap() : QPixmap());
#endif
}

// What `label` draws when it shows the picture at `path` instead.
inline QImage labelDrawing(const QLabel *label, const QString &path)
{
    return labelDrawing(label, QPixmap(path));
}

// Whether the window's label `name` (an LED, the status image) draws the picture at `path`.
inline bool ledShows(const QObject *window, const char *name, const char *path)
{
    const auto *label = window->findChild<const QLabel *>(QLatin1String(name));
    return label && labelDrawing(label) == labelDrawing(label, QLatin1String(path));
}

// Number of connections to a signal given as "clicked()"; QObject keeps the count protected.
struct SignalProbe : QObject {
    using QObject::receivers;
};

inline int receiverCount(const QObject *sender, const QByteArray &signal)
{
    int (QObject::*count)(const char *) const = &SignalProbe::receivers;
    return (sender->*count)(QByteArray("2" + signal).constData());
}

// True when the panel's settings file lies under a temporary XDG_CONFIG_HOME, so a suite can never write the
// operator's own settings (ctest sets it; a suite run by hand without it refuses to build a window).
inline bool settingsAreIsolated(const char *organization, const char *application)
{
#ifdef Q_OS_WIN
    // Windows keeps them in the registry: the suites run under Wine, in a prefix made for the one run.
    Q_UNUSED(organization);
    Q_UNUSED(application);
    return qEnvironmentVariable("WINEPREFIX").contains(QLatin1String("lumatrol-wine-tests"));
#else
    const QByteArray configHome = qgetenv("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        return false;
    const QString file = QSettings(QLatin1String(organization), QLatin1String(application)).fileName();
    return QDir::cleanPath(file).startsWith(QDir::cleanPath(QString::fromLocal8Bit(configHome)) + '/');
#endif
}
