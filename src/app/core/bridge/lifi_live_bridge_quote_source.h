#pragma once

#include "core/bridge/bridge_quote_source.h"

namespace corvane {

/// The LI.FI quote API under its "/v1" path.
class LifiLiveBridgeQuoteSource : public BridgeQuoteSource {
public:
    static inline const QUrl kDefaultHost{QStringLiteral("https://li.quest")};

    explicit LifiLiveBridgeQuoteSource(const QUrl& host = kDefaultHost)
        : BridgeQuoteSource(host, QStringLiteral("/v1"))
    {
    }
    QString name() const override { return QStringLiteral("LI.FI"); }
};

} // namespace corvane
