#pragma once

#include <QString>
#include <QUrl>
#include <chrono>

namespace corvane {

/// A bridge aggregator's quote API as the bridge service knows it: where it is and how long a
/// request to it may take. The system makes no bridge quotes, so no request goes out.
class BridgeQuoteSource {
public:
    static constexpr std::chrono::milliseconds kTimeout{10000};

    virtual ~BridgeQuoteSource() = default;

    /// "LI.FI" or "Mayan".
    virtual QString name() const = 0;
    /// The API root requests would be made under (the host and the API's version path).
    const QUrl& baseUrl() const { return m_baseUrl; }
    /// The connection and receive time-out of each request.
    std::chrono::milliseconds connectTimeout() const { return kTimeout; }
    std::chrono::milliseconds receiveTimeout() const { return kTimeout; }

protected:
    /// `host` (scheme and authority, overridable for tests) joined with `versionPath`.
    BridgeQuoteSource(const QUrl& host, const QString& versionPath);

private:
    QUrl m_baseUrl;
};

} // namespace corvane
