#pragma once

#include "core/bridge/bridge_quote_source.h"

namespace corvane {

/// The Mayan quote API under its "/v3" path.
class MayanLiveBridgeQuoteSource : public BridgeQuoteSource {
public:
    static inline const QUrl kDefaultHost{QStringLiteral("https://price-api.mayan.finance")};

    explicit MayanLiveBridgeQuoteSource(const QUrl& host = kDefaultHost)
        : BridgeQuoteSource(host, QStringLiteral("/v3"))
    {
    }
    QString name() const override { return QStringLiteral("Mayan"); }
};

} // namespace corvane
