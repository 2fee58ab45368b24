#pragma once

#include "core/onramp/fiat_provider_adapter.h"
#include "utils/errors.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QString>
#include <QUrl>
#include <optional>

namespace corvane {

/// A page event whose key holds another kind of value than the one it must hold (a number
/// where a text belongs, "data" that is not an object). The caller drops the message.
class TransakEventTypeError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "TypeError"; }
};

/// An order as Transak's hosted page reported it. Only what the page said: it is no proof
/// of payment and is never stored or settled from.
struct TransakOrder {
    QString id;
    QString status;
    QString cryptoCurrency;
    double cryptoAmount = 0;
    QString fiatCurrency;
    double fiatAmount = 0;

    TransakOrder() = default;
    TransakOrder(QString id, QString status, QString cryptoCurrency, double cryptoAmount, QString fiatCurrency,
                 double fiatAmount);

    /// "TransakOrder(id: …, status: …, 50.0 USD -> 0.0142 ETH)".
    QString toString() const;

    bool operator==(const TransakOrder&) const = default;
};

/// Builds the address of Transak's hosted purchase page for one purchase and reads the order
/// events the page posts back. No state beyond its settings, no traffic of its own.
class TransakService {
public:
    static constexpr auto successfulEvent = "TRANSAK_ORDER_SUCCESSFUL";
    static constexpr auto failedEvent = "TRANSAK_ORDER_FAILED";
    static constexpr auto closeEvent = "TRANSAK_WIDGET_CLOSE";

    explicit TransakService(TransakConfig config);

    const TransakConfig& config() const { return m_config; }

    /// The page's host for the settings' environment: the staging host for exactly
    /// "STAGING", the production one otherwise (both from `FiatRampHosts`, no path).
    QUrl baseUrl() const;

    /// The purchase page with its query, a fresh partner order id each call. `fiatAmount`
    /// of 0 or less (or not a number) presets no amount. `fiatCurrency` replaces the
    /// settings' currency when given, so the page charges in the currency the user chose.
    QUrl buildWidgetUrl(const QString& cryptoCurrencyCode, const QString& network, const QString& walletAddress,
                        double fiatAmount, const std::optional<QString>& fiatCurrency = std::nullopt) const;

    /// "HX-<wallet tag>-<epoch ms>-<five random digits>".
    static QString generateOrderId(const QString& walletAddress);

    /// The order of a success or failure event; nothing for any other event, or one without
    /// "data". Throws `TransakEventTypeError` when a text key holds another kind of value.
    static std::optional<TransakOrder> parseOrderEvent(const QJsonObject& event);

    /// A number of the event: numbers as they are, texts parsed as decimal numbers after
    /// trimming; nothing for anything else.
    static std::optional<double> toDouble(const QJsonValue& value);

    /// Form encoding of one query component: unreserved bytes stay, a space becomes "+",
    /// everything else a percent escape with upper-case digits.
    static QByteArray formComponent(const QString& value);

private:
    TransakConfig m_config;
};

} // namespace corvane

Q_DECLARE_METATYPE(corvane::TransakOrder)
