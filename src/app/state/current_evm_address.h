#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace corvane {

/// What a screen reads of wallet state's current EVM account: its 20-byte address, or nothing
/// when no EVM account is loaded. The provider graph hands in wallet state's accessor; until
/// wallet state exists the default answers nothing.
using CurrentEvmAddress = std::function<std::optional<QByteArray>()>;

/// The accessor that answers "no EVM account loaded".
inline CurrentEvmAddress noEvmAccountLoaded()
{
    return [] { return std::optional<QByteArray>(); };
}

/// "0x" and 40 lower-case hexadecimal digits, or the empty text when there is no 20-byte
/// address.
inline QString evmAddressText(const std::optional<QByteArray>& address)
{
    if (!address || address->size() != 20) return {};
    return QStringLiteral("0x") + QString::fromLatin1(address->toHex());
}

} // namespace corvane
