#pragma once

#include "core/price_service.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <list>
#include <unordered_map>

namespace corvane {

/// The price lines of the home shell: the portfolio chart (25 values over the selected range),
/// the asset-row sparklines (12 values over 7 days) and the asset detail chart (25 values).
/// A series is plain values, oldest first; fewer than two values draw no chart.
struct PortfolioSeries {
    static constexpr int kPortfolioPoints = 25;
    static constexpr int kSparklinePoints = 12;
    static constexpr int kAssetChartPoints = 25;
    static constexpr int kMaxChartHoldings = 6;
    static constexpr double kMinChartHoldingValue = 0.5;
    static constexpr int kFetchWorkers = 2;
    static constexpr int kFetchPauseMs = 140;
    static constexpr int kSparklineStaggerMs = 80;
    static constexpr int kAssetChartCacheLimit = 13;

    /// One holding of the portfolio chart: its amount in coins and its price history.
    struct Holding {
        double amount = 0;
        PriceChart history;
    };

    /// The summed value of the holdings over the window in which every holding with more than
    /// one point has history, at 25 evenly spaced times; values that are not finite or below
    /// zero are left out. Empty when fewer than two values remain.
    static QList<double> buildPortfolioSeries(const QList<Holding>& holdings);

    /// The history's value at `timeMs`: the end values outside it, a straight line between
    /// the neighbouring points inside it, 0 for an empty history.
    static double interpolatePrice(const PriceChart& history, qint64 timeMs);

    /// The history's finite values above 0, reduced to `count` evenly picked ones (the first
    /// and the last always kept) when there are more.
    static QList<double> toSeries(const PriceChart& history, int count);

    /// Days of an asset period chip: "1H" and "1D" 1, "1W" 7, "1M" 30, "1Y" 365, "All" 1825;
    /// anything else 7.
    static int daysForAssetPeriod(const QString& period);

    /// Fetches one history per item with two workers sharing one index, each pausing 140 ms
    /// after every request; a failed request gives an empty history. Results in item order.
    static QCoro::Task<QList<PriceChart>> fetchPriceSeries(int count, std::function<QCoro::Task<PriceChart>(int)> fetch);
};

/// Cached values by key in insertion order, holding at most `limit`: a new key beyond it
/// evicts the oldest.
template <typename V>
class InsertionOrderedCache {
public:
    explicit InsertionOrderedCache(int limit) : m_limit(limit) {}

    /// The cached value, or the one `make` gives, stored under `key`.
    template <typename Make>
    V& getOrCreate(const QString& key, Make make)
    {
        if (auto found = m_index.find(key); found != m_index.end()) return found->second->second;
        if (static_cast<int>(m_entries.size()) >= m_limit) {
            m_index.erase(m_entries.front().first);
            m_entries.pop_front();
        }
        m_entries.emplace_back(key, make());
        m_index.emplace(key, std::prev(m_entries.end()));
        return m_entries.back().second;
    }
    bool contains(const QString& key) const { return m_index.count(key) != 0; }
    int size() const { return static_cast<int>(m_entries.size()); }
    void clear()
    {
        m_index.clear();
        m_entries.clear();
    }

private:
    struct Hash {
        std::size_t operator()(const QString& key) const { return qHash(key); }
    };
    int m_limit;
    std::list<std::pair<QString, V>> m_entries;
    std::unordered_map<QString, typename std::list<std::pair<QString, V>>::iterator, Hash> m_index;
};

} // namespace corvane
