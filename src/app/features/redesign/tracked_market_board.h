#pragma once

#include "core/price_service.h"
#include "features/redesign/shell_asset.h"
#include "models/token_model.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvane {

class CorvaneRedesignShell;

/// One spotlight symbol the user does not hold, with its live price when one is known.
struct TrackedAssetData {
    QString symbol;
    QString name;
    QString chainKey;
    QColor color;
    QString glyph;
    /// Present only when finite and above zero.
    std::optional<double> price;
    /// Present only when finite.
    std::optional<double> change24h;

    bool hasLivePrice() const;
    /// A home row of amount 0 and value 0 that the asset overlay can show.
    ShellAsset toShellAsset() const;
    bool operator==(const TrackedAssetData&) const = default;
};

using TrackedAssetList = std::shared_ptr<const QList<TrackedAssetData>>;

/// What the tracked list is computed from.
struct TrackedAssetInputs {
    QStringList spotlightSymbols;
    QList<ShellAsset> assets;
    QList<TokenModel> visibleTokens;
    QMap<QString, TokenPriceSnapshot> snapshots;
};

namespace tracked_market_board {

/// The text that changes whenever the tracked list may change (at six decimals of a price
/// and three of a change).
QString signature(const TrackedAssetInputs& inputs);
/// The spotlight symbols not held, in spotlight order, priced from the first visible token
/// row of the symbol, else from its market snapshot.
QList<TrackedAssetData> build(const TrackedAssetInputs& inputs);

enum class Segment { tokens, watchlist };

/// The value at the right of a board row: the text and whether it draws in grey.
struct ValueText {
    QString text;
    bool muted = false;
    bool operator==(const ValueText&) const = default;
};
ValueText valueText(bool showFiat, Segment segment, const ShellAsset& row, const TrackedAssetData* tracked,
                    const QString& fiatSymbol);

/// "+1.25%" for zero and above, "-3.10%" below.
QString changeText(double change);

} // namespace tracked_market_board

/// The tracked list of a shell, remembered under its signature; it lives on the shell, so
/// a cache reset of the shell reaches it too.
class TrackedAssetsMemo : public QObject {
    Q_OBJECT
public:
    /// The shell's memo, made on first use.
    static TrackedAssetsMemo& of(CorvaneRedesignShell& shell);

    /// The tracked list for `inputs`: the very same list object while the signature holds.
    TrackedAssetList get(const TrackedAssetInputs& inputs);
    void clear();
    int computeCount() const { return m_computeCount; }

private:
    using QObject::QObject;

    std::optional<QString> m_key;
    TrackedAssetList m_list;
    int m_computeCount = 0;
};

/// The inputs of the tracked list as the shell holds them now, over `assets`.
TrackedAssetInputs trackedInputsOf(CorvaneRedesignShell& shell, const QList<ShellAsset>& assets);

/// Opens a board row: the token detail when a visible token row has its symbol, otherwise
/// the shell's asset overlay with the row.
void openTrackedTokenDetail(CorvaneRedesignShell& shell, const ShellAsset& asset);

} // namespace corvane
