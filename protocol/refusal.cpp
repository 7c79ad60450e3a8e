#include "protocol/refusal.h"

#include "protocol/replies.h"

namespace Lumatrol
{

namespace
{
const QByteArray keyword = QByteArrayLiteral("Refused ");
const QByteArray separator = QByteArrayLiteral(": ");
} // namespace

QByteArray refusalFrame(const QByteArray &command, const QString &reason)
{
    return QByteArray(1, '\0') + keyword + command + separator + reason.toLatin1() + '\xff';
}

std::optional<Refusal> refusal(const QByteArray &frame)
{
    QByteArray text = frame.mid(replyTextStart(frame));
    if (text.endsWith('\xff'))
        text.chop(1);
    const int split = text.indexOf(separator, keyword.size());
    if (!text.startsWith(keyword) || split < 0)
        return std::nullopt;
    return Refusal{printableText(text.mid(keyword.size(), split - keyword.size())),
                   printableText(text.mid(split + separator.size()))};
}

} // namespace Lumatrol
