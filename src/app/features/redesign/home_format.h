#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace corvane {

/// Range of the home portfolio chart, in chip order.
enum class ChartRange { d1, w1, m1, m3, y1, all };

/// The value's name as stored ("d1", "m3", ...).
QString chartRangeName(ChartRange range);
/// The chip label: "1D", "1W", "1M", "3M", "1Y" or "ALL".
QString chartRangeLabel(ChartRange range);
/// The span in days: 1, 7, 30, 90, 365 or 1825.
int chartRangeDays(ChartRange range);

struct ChartRangeExt {
    /// The value whose name equals the text exactly (case-sensitive, untrimmed); nothing for no
    /// text, a blank text or any other text.
    static std::optional<ChartRange> tryParse(const std::optional<QString>& text);
};

/// Sort order of the home asset list.
enum class AssetSortOrder { valueDesc, valueAsc, alpha, chain };

QString assetSortOrderName(AssetSortOrder order);
/// The value whose name equals the text; `valueDesc` for anything else.
AssetSortOrder parseAssetSortOrder(const std::optional<QString>& text);

/// The three choices the home view keeps across launches.
struct HomePrefs {
    static constexpr const char* chartRangeKey = "portfolio.chart.range";
    static constexpr const char* sortOrderKey = "asset_list.sort_order";
    static constexpr const char* balanceHiddenKey = "portfolio.balance_hidden";

    /// Nothing when none is stored or the stored text names no range: the shown range stays.
    std::optional<ChartRange> chartRange;
    AssetSortOrder sortOrder = AssetSortOrder::valueDesc;
    bool balanceHidden = false;

    /// Reads the installed preferences store; nothing when it cannot be read or a key holds a
    /// value of another type.
    static std::optional<HomePrefs> load();
    /// Writers of the user's choices; a failing write is ignored (the choice stays in memory).
    static void saveChartRange(ChartRange range);
    static void saveSortOrder(AssetSortOrder order);
    static void saveBalanceHidden(bool hidden);
};

/// The small fiat and age formats the home, discover and asset screens share.
struct HomeFormat {
    /// "$", "€", "£" or "¥" for USD, EUR, GBP and JPY (trimmed, any case); another code
    /// followed by one blank; "$" for an empty code.
    static QString fiatSymbol(const QString& currencyCode);
    /// Two decimals with "," grouping; "--" for a value that is not finite.
    static QString formatFiatFull(double value);
    /// Compact amount without a symbol: "1.23B", "2.50M", "1,234.50", "12.30", "0.0050";
    /// "--" for a value that is not finite.
    static QString formatFiatStatic(double value);
    /// "just now" under a minute (and for a time ahead), else "<m>m ago" or "<h>h ago".
    static QString formatLastUpdated(const QDateTime& time, const QDateTime& now);
    /// "Updated just now" under 30 s, "Updated <s>s ago" under a minute, else minutes or hours.
    static QString lastUpdatedLabel(const QDateTime& time, const QDateTime& now);
};

} // namespace corvane
