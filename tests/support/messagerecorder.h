#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records what Qt prints while it lives, e.g. a warning about writing to a closed socket or a slot that
// connectSlotsByName could not match. Messages are passed on to the previous handler unless told otherwise.
class MessageRecorder
{
public:
    explicit MessageRecorder(bool passOn = true) : passOn(passOn)
    {
        active() = this;
        previous = qInstallMessageHandler(&record);
    }
    ~MessageRecorder()
    {
        qInstallMessageHandler(previous);
        active() = nullptr;
    }
    MessageRecorder(const MessageRecorder &) = delete;
    MessageRecorder &operator=(const MessageRecorder &) = delete;

    QStringList messages() const { return all; }
    QStringList warnings() const { return warningsOnly; }

private:
    static MessageRecorder *&active()
    {
        static MessageRecorder *recorder = nullptr;
        return recorder;
    }

    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        MessageRecorder *recorder = active();
        recorder->all.append(text);
        if (type == QtWarningMsg)
            recorder->warningsOnly.append(text);
        if (recorder->passOn && recorder->previous)
            recorder->previous(type, context, text);
    }

    bool passOn;
    QtMessageHandler previous = nullptr;
    QStringList all;
    QStringList warningsOnly;
};
