/*
 * Converts the home view's stored choices between enums and text, loads and saves them, and
 * formats fiat amounts and ages for display. Two constant tables drive the enum conversions and
 * are indexed by the enumerator's numeric value, so their row order must match the enum
 * declarations. The save methods write the same names that load() parses, which makes those names
 * a storage format. Exceptions from the store stop here: a failed load gives nothing and a failed
 * save is dropped. The formatters keep no state and take the current time as an argument.
 */
#include "features/redesign/home_format.h"

#include "platform/preferences_store.h"
#include "utils/number_format.h"

#include <array>
#include <cmath>

namespace corvane {

namespace {

struct RangeInfo {
    ChartRange range;
    const char* name;
    const char* label;
    int days;
};

// Rows follow the order of ChartRange, because info() uses the enumerator as the index: m3 has
// value 3 and must find its row at index 3. A new enumerator needs a row at the same position.
// Renaming a stored name makes choices saved under the old one parse as nothing.
constexpr std::array<RangeInfo, 6> kRanges{{
    {ChartRange::d1, "d1", "1D", 1},
    {ChartRange::w1, "w1", "1W", 7},
    {ChartRange::m1, "m1", "1M", 30},
    {ChartRange::m3, "m3", "3M", 90},
    {ChartRange::y1, "y1", "1Y", 365},
    {ChartRange::all, "all", "ALL", 1825},
}};

const RangeInfo& info(ChartRange range)
{
    return kRanges[static_cast<std::size_t>(range)];
}

// Same order as AssetSortOrder, since the index is cast to the enum and back: "alpha" sits at
// index 2, the value of AssetSortOrder::alpha.
constexpr std::array<const char*, 4> kSortOrders{"valueDesc", "valueAsc", "alpha", "chain"};

// Age in whole seconds, truncated; a time ahead of now counts as 0.
qint64 ageSeconds(const QDateTime& time, const QDateTime& now)
{
    const qint64 ms = now.toMSecsSinceEpoch() - time.toMSecsSinceEpoch();
    return ms > 0 ? ms / 1000 : 0;
}

// The store is fetched inside the try block, so a failure to get it is swallowed just like a
// failing write.
template <typename Write>
void ignoringFailure(Write write)
{
    try {
        write(PreferencesStore::instance());
    } catch (...) {
        // The choice stays in memory for as long as the shell lives.
    }
}

} // namespace

QString chartRangeName(ChartRange range) { return QString::fromLatin1(info(range).name); }
QString chartRangeLabel(ChartRange range) { return QString::fromLatin1(info(range).label); }
int chartRangeDays(ChartRange range) { return info(range).days; }

std::optional<ChartRange> ChartRangeExt::tryParse(const std::optional<QString>& text)
{
    if (!text || text->trimmed().isEmpty()) return std::nullopt;
    for (const RangeInfo& r : kRanges) {
        if (*text == QLatin1String(r.name)) return r.range;
    }
    return std::nullopt;
}

QString assetSortOrderName(AssetSortOrder order)
{
    return QString::fromLatin1(kSortOrders[static_cast<std::size_t>(order)]);
}

AssetSortOrder parseAssetSortOrder(const std::optional<QString>& text)
{
    if (!text) return AssetSortOrder::valueDesc;
    for (std::size_t i = 0; i < kSortOrders.size(); ++i) {
        if (*text == QLatin1String(kSortOrders[i])) return static_cast<AssetSortOrder>(i);
    }
    return AssetSortOrder::valueDesc;
}

std::optional<HomePrefs> HomePrefs::load()
{
    try {
        const PreferencesStore& store = PreferencesStore::instance();
        const QString range = QString::fromLatin1(chartRangeKey);
        const QString order = QString::fromLatin1(sortOrderKey);
        const QString hidden = QString::fromLatin1(balanceHiddenKey);
        // An empty result can mean a missing key or a value of another type; the contains() checks
        // below tell the two apart.
        const std::optional<QString> rangeText = store.getString(range);
        const std::optional<QString> orderText = store.getString(order);
        const std::optional<bool> hiddenValue = store.getBool(hidden);
        // A value of another type makes the stored choices unreadable as a whole: none applies.
        if ((!rangeText && store.contains(range)) || (!orderText && store.contains(order)) ||
            (!hiddenValue && store.contains(hidden))) {
            return std::nullopt;
        }
        HomePrefs prefs;
        // Stored text that names no range leaves this field empty, while the other two choices
        // still load.
        prefs.chartRange = ChartRangeExt::tryParse(rangeText);
        prefs.sortOrder = parseAssetSortOrder(orderText);
        prefs.balanceHidden = hiddenValue.value_or(false);
        return prefs;
    } catch (...) {
        return std::nullopt;
    }
}

void HomePrefs::saveChartRange(ChartRange range)
{
    ignoringFailure([&](PreferencesStore& store) { store.setString(QString::fromLatin1(chartRangeKey), chartRangeName(range)); });
}

void HomePrefs::saveSortOrder(AssetSortOrder order)
{
    ignoringFailure([&](PreferencesStore& store) { store.setString(QString::fromLatin1(sortOrderKey), assetSortOrderName(order)); });
}

void HomePrefs::saveBalanceHidden(bool hidden)
{
    ignoringFailure([&](PreferencesStore& store) { store.setBool(QString::fromLatin1(balanceHiddenKey), hidden); });
}

QString HomeFormat::fiatSymbol(const QString& currencyCode)
{
    const QString code = currencyCode.trimmed().toUpper();
    if (code.isEmpty() || code == QLatin1String("USD")) return QStringLiteral("$");
    if (code == QLatin1String("EUR")) return QStringLiteral("€");
    if (code == QLatin1String("GBP")) return QStringLiteral("£");
    if (code == QLatin1String("JPY")) return QStringLiteral("¥");
    return code + QLatin1Char(' ');
}

QString HomeFormat::formatFiatFull(double value)
{
    if (!std::isfinite(value)) return QStringLiteral("--");
    return formatFixedExact(value, 2, true);
}

QString HomeFormat::formatFiatStatic(double value)
{
    if (!std::isfinite(value)) return QStringLiteral("--");
    const double a = std::fabs(value);
    // The unit is chosen by magnitude and the signed value is divided, so -2500000 gives "-2.50M".
    if (a >= 1e9) return formatFixedExact(value / 1e9, 2) + QLatin1Char('B');
    if (a >= 1e6) return formatFixedExact(value / 1e6, 2) + QLatin1Char('M');
    if (a >= 1e3) return formatFixedExact(value, 2, true);
    // Tiny non-zero amounts get four decimals, because 0.005 would lose its size at two; zero
    // itself stays "0.00".
    return formatFixedExact(value, a > 0 && a < 0.01 ? 4 : 2);
}

QString HomeFormat::formatLastUpdated(const QDateTime& time, const QDateTime& now)
{
    const qint64 seconds = ageSeconds(time, now);
    const qint64 minutes = seconds / 60;
    if (seconds < 60) return QStringLiteral("just now");
    // Hours are the largest unit and are truncated: 119 minutes give "1h ago", two days give "48h
    // ago".
    if (minutes >= 60) return QString::number(minutes / 60) + QStringLiteral("h ago");
    return QString::number(minutes) + QStringLiteral("m ago");
}

QString HomeFormat::lastUpdatedLabel(const QDateTime& time, const QDateTime& now)
{
    const qint64 seconds = ageSeconds(time, now);
    const qint64 minutes = seconds / 60;
    if (seconds < 30) return QStringLiteral("Updated just now");
    if (seconds < 60) return QStringLiteral("Updated ") + QString::number(seconds) + QStringLiteral("s ago");
    if (minutes >= 60) return QStringLiteral("Updated ") + QString::number(minutes / 60) + QStringLiteral("h ago");
    return QStringLiteral("Updated ") + QString::number(minutes) + QStringLiteral("m ago");
}

} // namespace corvane
