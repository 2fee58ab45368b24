#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace corvane::browser {

/// The channels the page providers post on.
inline const QString kEthereumChannel = QStringLiteral("EthereumChannel");
inline const QString kWalletBridgeChannel = QStringLiteral("WalletBridge");
inline const QString kWalletConnectChannel = QStringLiteral("WalletConnectChannel");

/// What the wallet tells a page about itself; each address is empty unless the site may
/// learn it.
struct PageWalletState {
    std::optional<QString> address;
    qint64 chainId = 1;
    std::optional<QString> solanaAddress;
};

/// "0x" and lower-case hexadecimal digits without leading zeros; "0x0" for 0.
QString toHex(quint64 value);

/// The record pushed to pages: "address", "chainId", "chainHex", "solanaAddress".
QJsonObject walletStatePayload(const PageWalletState& state);

/// The page scripts, as injected into every main-frame document.
QString ethereumProviderScript();
/// The Solana provider with `address` (a Base58 address, or none) as its selected address.
QString solanaProviderScript(const std::optional<QString>& address);
QString walletConnectInterceptorScript();

/// One request a page provider posted: an id that is a number and a method that is text;
/// anything else is no request.
struct PageRequest {
    qint64 id = 0;
    QString method;
    QJsonValue params;
};
std::optional<PageRequest> parsePageRequest(const QString& text);

} // namespace corvane::browser
