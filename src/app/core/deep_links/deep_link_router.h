#pragma once

#include "core/multichain/payment_uri_parser.h"

#include <QString>
#include <QUrl>
#include <optional>

namespace corvane {

enum class DeepLinkRouteKind { unknown, walletConnect, send, transaction, token, referral };

/// What an opened link asks for.
struct DeepLinkRouteResult {
    DeepLinkRouteKind kind = DeepLinkRouteKind::unknown;
    std::optional<QString> txHash{};
    std::optional<qint64> chainId{};
    std::optional<QString> tokenAddress{};
    std::optional<PaymentUriParseResult> payment{};
    std::optional<QString> walletConnectUri{};
    std::optional<QString> referralCode{};

    static DeepLinkRouteResult walletConnect(QString uri);
    static DeepLinkRouteResult referral(QString code);
    static DeepLinkRouteResult send(PaymentUriParseResult payment);
    static DeepLinkRouteResult transaction(QString txHash, std::optional<qint64> chainId);
    static DeepLinkRouteResult token(QString tokenAddress, std::optional<qint64> chainId);
    static const DeepLinkRouteResult unknownRoute;

    bool operator==(const DeepLinkRouteResult&) const = default;
};

/// Classifies opened links by a fixed grammar: "wc:" pairing links, payment URIs of the
/// schemes ethereum, bitcoin and solana, and the program's own "app://" links (hosts tx,
/// token, send, wallet-connect and ref; "corvaneevm://" is the same as "app://").
class DeepLinkRouter {
public:
    /// Never fails: anything it does not recognise is unknown.
    static DeepLinkRouteResult resolve(const QUrl& uri);

    /// An amount of an app send link, in whole units, as atomic units at 18 decimals (every
    /// chain alike); none unless it is a plain decimal number above zero.
    static std::optional<BigInt> parseAmountToAtomicUnits(const QString& text);
    /// The chain id of a chain name (ethereum, polygon, …, in any letter case), or none.
    static std::optional<qint64> chainNameToId(const QString& name);
    /// Decimal digits with an optional sign, or hexadecimal digits after "0x"; none otherwise
    /// (also beyond 64 bits).
    static std::optional<qint64> parseChainInteger(const QString& text);
};

} // namespace corvane
