// Answers of the price and chart services (CoinGecko, Jupiter, DexScreener, Birdeye,
// Binance) and the chart copies kept in the preferences store.
#include "core/price/composite_price_service.h"
#include "core/price_service.h"
#include "platform/preferences_store.h"
#include "support/fuzz_support.h"

#include <QHash>
#include <QVariant>
#include <cmath>
#include <memory>

using namespace corvane;

namespace {

// Preferences in memory, enough for the chart copies.
class MemoryPreferences : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override { return typed<QString>(key); }
    std::optional<bool> getBool(const QString& key) const override { return typed<bool>(key); }
    std::optional<qint64> getInt(const QString& key) const override { return typed<qint64>(key); }
    std::optional<double> getDouble(const QString& key) const override { return typed<double>(key); }
    std::optional<QStringList> getStringList(const QString& key) const override { return typed<QStringList>(key); }
    void setString(const QString& key, const QString& value) override { m_values.insert(key, value); }
    void setBool(const QString& key, bool value) override { m_values.insert(key, value); }
    // Stored under the qint64 meta type, which getInt compares against; a value kept as a plain
    // int would not be found again.
    void setInt(const QString& key, qint64 value) override { m_values.insert(key, QVariant::fromValue(value)); }
    void setDouble(const QString& key, double value) override { m_values.insert(key, value); }
    void setStringList(const QString& key, const QStringList& value) override { m_values.insert(key, value); }
    void remove(const QString& key) override { m_values.remove(key); }
    bool contains(const QString& key) const override { return m_values.contains(key); }
    QStringList keys() const override { return m_values.keys(); }
    void clear() override { m_values.clear(); }

private:
    // Only the exact stored type matches. QVariant would otherwise convert, so a string "5" could
    // come back from getInt as 5; here that read gives nullopt, as does a missing key.
    template <typename T>
    std::optional<T> typed(const QString& key) const
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.cend() || it->metaType() != QMetaType::fromType<T>()) return std::nullopt;
        return it->value<T>();
    }
    // One map serves all types, so setting a key again replaces its value even when the type
    // differs, and the getter of the former type then finds nothing.
    QHash<QString, QVariant> m_values;
};

// Takes the chart as the service returned it and checks only what storage would keep of it, so an
// empty chart passes if nothing is added to it.
void checkChart(const PriceChart& chart)
{
    const PriceChart stored = PriceService::sanitizeChartPointsForStorage(chart);
    fuzz::check(stored.size() <= PriceService::kMaxStoredChartPoints, "a stored chart beyond its point limit");
    for (const PricePoint& point : stored) fuzz::check(std::isfinite(point.value) && point.value > 0, "a stored point without a price");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    fuzz::initialize(argc, argv, 65536);
    return 0;
}

// First byte: which reader. The rest: answer bodies separated by NUL bytes, handed out in
// the order the requests are made (the last one again when they run out). For the candles
// CoinGecko fails; for the chart copy, the first body is the stored entry and every
// request fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The selector byte must exist before data[0] is read. A one-byte input is still valid:
    // split() gives one empty body for it, so the list of bodies is never empty.
    if (size < 1 || size > 65536) return 0;
    const int reader = data[0] % 7;
    const QList<QByteArray> bodies = fuzz::bytes(data + 1, size - 1).split('\0');
    // Shared because the lambda's own captures are const; through the pointer, it and any copy of
    // it advance the same count.
    auto next = std::make_shared<qsizetype>(0);
    HttpClient::install(std::make_shared<fuzz::ScriptedHttpClient>([bodies, next, reader](const HttpRequest& request) {
        HttpResponse response;
        // The stored chart copy is read when every request fails; the candles when CoinGecko's does.
        const bool coinGeckoChart = request.url.path().contains(QLatin1String("market_chart"));
        // A failed request gets no body and does not use one up, so for reader 5 the first body
        // goes to the first request whose path lacks market_chart.
        response.status = reader == 6 || (reader == 5 && coinGeckoChart) ? 500 : 200;
        // With two bodies, the requests get indexes 0, 1, 1 and so on: the count keeps growing,
        // and the minimum holds it at the last body.
        if (response.status == 200) response.body = bodies.at(std::min((*next)++, bodies.size() - 1));
        return response;
    }));
    auto prefs = std::make_shared<MemoryPreferences>();
    PreferencesStore::install(prefs);
    // Caches and the cool-down are process-wide; each input must be read afresh.
    PriceService::resetSharedStateForTests();
    PriceService prices;
    const QString uni = QStringLiteral("0x1f9840a85d5af5bf1d1762f925bdaddc4201f984");

    // Nothing is caught around these calls, so an exception that leaves a reader ends the run just
    // as a failed check does.
    switch (reader) {
    case 0: {
        const PriceSnapshotMap map = fuzz::await(prices.getNativePriceSnapshots(
            {ChainModel{.chainId = 1, .coingeckoId = QStringLiteral("ethereum")}}, QStringLiteral("usd")));
        fuzz::check(map.size() <= 1, "a snapshot for a coin that was not asked");
        break;
    }
    case 1: {
        QList<TokenModel> tokens;
        for (int i = 0; i < 3; ++i) {
            // Pads the number to 40 hex digits, so the three tokens have distinct, full-length
            // addresses ending in 1, 2 and 3.
            tokens.append(TokenModel{.address = QStringLiteral("0x%1").arg(i + 1, 40, 16, QLatin1Char('0'))});
        }
        fuzz::await(prices.getTokenPriceSnapshots(1, tokens, QStringLiteral("usd")));
        break;
    }
    case 2: {
        const PriceSnapshotMap map = fuzz::await(prices.getTokenPriceSnapshots(
            101, {TokenModel{.address = QStringLiteral("So11111111111111111111111111111111111111112")}}, QStringLiteral("usd")));
        for (const TokenPriceSnapshot& snapshot : map) {
            // The price is tested for presence before it is dereferenced. An empty map passes, but
            // an entry without a price does not.
            fuzz::check(snapshot.price && std::isfinite(*snapshot.price) && *snapshot.price > 0, "a Solana price that is none");
        }
        break;
    }
    case 3:
        checkChart(fuzz::await(prices.getNativePriceChart(QStringLiteral("ethereum"), 30, QStringLiteral("usd"))));
        break;
    case 4: {
        CompositePriceService composite;
        const QHash<QString, double> found = fuzz::await(composite.getPrices(
            {PriceRequest{uni, uni, std::nullopt, QStringLiteral("1")},
             PriceRequest{QStringLiteral("m"), std::nullopt, QStringLiteral("Mint"), QStringLiteral("solana")}}));
        for (double price : found) fuzz::check(std::isfinite(price) && price > 0, "a fallback price that is none");
        break;
    }
    case 5: {
        // The same call as reader 3, but the market_chart request now gets status 500, so points
        // can come only from requests on other paths.
        checkChart(fuzz::await(prices.getNativePriceChart(QStringLiteral("bitcoin"), 30, QStringLiteral("usd"))));
        break;
    }
    default: {
        // The key's parts have to agree with the chart call below (Base is chain 8453, then the
        // address, 7 days and usd). If one side changes alone, the stored body is no longer read.
        const QString key = QStringLiteral("chart:token:base:") + uni + QStringLiteral(":7:usd");
        prefs->setString(QStringLiteral("wallet.price_cache.chart.entry.v1.") + key, QString::fromUtf8(bodies.first()));
        // The index lists the key without the entry prefix.
        prefs->setStringList(QStringLiteral("wallet.price_cache.chart.index.v1"), {key});
        const PriceChart chart = fuzz::await(prices.getTokenPriceChart(8453, uni, 7, QStringLiteral("usd")));
        // Every request fails here, so any points come from the stored entry. It yields either no
        // chart or at least two points.
        fuzz::check(chart.isEmpty() || chart.size() >= 2, "a chart copy of one point");
        checkChart(chart);
        break;
    }
    }
    // The cases end in break rather than return so that this is reached and the process-wide store
    // and client do not outlast their input.
    PreferencesStore::install(nullptr);
    HttpClient::install(nullptr);
    return 0;
}
