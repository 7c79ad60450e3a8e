#pragma once

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>

// A fuzz input is a run of deliveries: one length byte L, then L bytes (fewer at the end of the input). L = 0
// is a delivery that brings nothing, which the reader must take in its stride too.
inline QList<QByteArray> splitIntoPieces(const uint8_t *data, size_t size)
{
    QList<QByteArray> pieces;
    size_t at = 0;
    while (at < size) {
        const size_t length = qMin<size_t>(data[at], size - at - 1);
        pieces.append(QByteArray(reinterpret_cast<const char *>(data + at + 1), int(length)));
        at += 1 + length;
    }
    return pieces;
}
