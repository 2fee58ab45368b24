#pragma once

// Small helpers shared by the crypto and codec tests: vectors are written as hex text.

#include "core/encoding/hex_codec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <string>

namespace corvane::test {

/// Bytes of a hex literal (blanks allowed for readability in tables).
inline QByteArray hexBytes(const char* hex)
{
    QString text = QString::fromLatin1(hex);
    text.remove(QLatin1Char(' '));
    return HexCodec::decode(text);
}

/// Lower-case hex of bytes, as std::string for readable gtest failures.
inline std::string hexOf(QByteArrayView bytes) { return HexCodec::encode(bytes).toStdString(); }

/// `count` copies of one byte.
inline QByteArray repeated(char byte, qsizetype count) { return QByteArray(count, byte); }

} // namespace corvane::test
