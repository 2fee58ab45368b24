#pragma once

#include "utils/errors.h"

#include <QByteArrayView>

#include <limits>

namespace corvane::detail {

/// A pointer for OpenSSL, which refuses null even for empty inputs.
inline const unsigned char* bytesOf(QByteArrayView data) noexcept
{
    static const unsigned char empty = 0;
    return data.isEmpty() ? &empty : reinterpret_cast<const unsigned char*>(data.data());
}

/// The size as the `int` that older OpenSSL entry points take.
inline int intSize(QByteArrayView data)
{
    if (data.size() > std::numeric_limits<int>::max()) throw InvalidArgumentError(QStringLiteral("Input is too large"));
    return static_cast<int>(data.size());
}

} // namespace corvane::detail
