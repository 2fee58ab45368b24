#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

namespace corvane {

/// One platform fee charged by an executed swap, as the swap screen reports it.
struct SwapFeeEvent {
    int chainId = 0;
    QString chainName;
    QString dex;        ///< the quote source
    QString feeAsset;   ///< symbol of the asset the fee was taken in
    int feeBps = 0;
    double feeUsd = 0;
    double swapUsd = 0;
    QString fromToken;  ///< symbol of the token swapped from
};

/// Sends fee events to the operator's callable back-end function "recordFeeEvent" over HTTPS.
/// Behind the availability gate: with it shut, nothing is sent and the answer is false.
class AdminOpsService {
public:
    static AdminOpsService& instance();

    /// Whether the operator's function recorded the event. False (never an exception) when the
    /// gate is shut, no ID token is available, the event cannot be encoded (a fee or amount
    /// that is not a finite number), the request fails or times out, or the function answers
    /// anything but success.
    QCoro::Task<bool> recordFeeEvent(SwapFeeEvent fee);

    /// The function's URL: the functions base ("https://<region>-<project>.cloudfunctions.net"
    /// from the build's options unless overridden) followed by "/recordFeeEvent".
    QUrl functionUrl() const;
    /// Points the service at another functions host (tests use a local server).
    void setFunctionsBaseUrl(QUrl base) { m_baseUrl = std::move(base); }

    std::chrono::milliseconds timeout{30000};

    /// Test hook: back to the build's URL and time-out.
    static void resetForTesting();

private:
    AdminOpsService() = default;
    /// The callable-function protocol: POST {"data": …} with a bearer token; the answer's
    /// "result" object, or {"success": result == true}; nothing for any failure.
    QCoro::Task<std::optional<QJsonObject>> callFunction(QString idToken, QByteArray dataJson);

    QUrl m_baseUrl;
};

} // namespace corvane
