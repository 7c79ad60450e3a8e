#pragma once

#include <QByteArray>
#include <QVector>

namespace Sim
{

// Splits a byte stream into command lines ended by LF (a CR before it is dropped).
// Holds at most maxLength bytes: a longer line is reported as dropped and skipped up to its LF.
class LineReader
{
public:
    static constexpr int maxLength = 256;

    struct Line {
        QByteArray text;
        bool tooLong = false;
    };

    QVector<Line> feed(const QByteArray &bytes);
    int pendingSize() const { return pending.size(); }

private:
    QByteArray pending;
    bool discarding = false;
};

} // namespace Sim
