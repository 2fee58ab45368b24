#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

namespace corvane {

/// One row of the home asset list: a token row of wallet state or a balance of another
/// chain. Read by the tab frame, the charts, the Discover tab, the asset overlay and the tiles.
struct ShellAsset {
    QString symbol;               ///< trimmed, upper case
    QString name;
    QString chainKey;             ///< "eth", "btc", "sol", "sui", "trx"
    QString glyph;
    QColor color;
    double amount = 0;            ///< whole units
    double fiatValue = 0;         ///< in the wallet's fiat currency
    double change24h = 0;         ///< percent
    std::optional<QString> contract{};
    bool isNative = false;
    bool hasPrice = false;
    bool isStablecoinEstimate = false;

    bool operator==(const ShellAsset&) const = default;
};

/// The rows of one build with the key they were made for.
struct ShellAssetRows {
    /// Changes whenever the rows may differ; part of the visible-rows key.
    QString memoKey;
    QList<ShellAsset> rows;
};

} // namespace corvane
