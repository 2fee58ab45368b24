// One keystroke on the Discover screen's Tokens tab for 1,000 wallet tokens, 200 curated
// tokens and 100 trending coins: the tab's lists are derived afresh for the new query, and the
// wallet rows' keyed list follows them (rows that stay are updated in place). Goal: under 4 ms.
// Beside it, the derivation alone.
#include "features/discover/discover_blocks.h"
#include "features/discover/discover_screen.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

using namespace corvane;

QString hexAddress(int i) { return QStringLiteral("0x%1").arg(QString::number(0x100000 + i, 16).rightJustified(40, u'0')); }

QList<TokenModel> walletTokens()
{
    QList<TokenModel> list;
    list.reserve(1000);
    for (int i = 0; i < 1000; ++i) {
        TokenModel t{.address = hexAddress(i), .symbol = QStringLiteral("T%1").arg(i), .name = QStringLiteral("Token number %1").arg(i),
                     .decimals = 6, .balance = BigInt(i % 7 == 0 ? 0 : 1'000'000 * (i + 1))};
        t.priceUsd = 0.5 + (i % 13);
        t.priceChange24h = double((i * 37) % 41) - 20.0;
        list.append(t);
    }
    return list;
}

QList<DiscoveredTokenModel> curatedTokens()
{
    QList<DiscoveredTokenModel> list;
    for (int i = 0; i < 300; ++i) {
        DiscoveredTokenModel t;
        t.chainId = 1;
        t.address = hexAddress(5000 + i);
        t.symbol = QStringLiteral("C%1").arg(i);
        t.name = QStringLiteral("Curated or trending %1").arg(i);
        t.priceUsd = 1.0 + i;
        list.append(t);
    }
    return list;
}

/// The rows the screen gives its wallet list: the token and its texts.
QList<DiscoverTokenTileData> rowsOf(const DiscoverTokensView& view)
{
    QList<DiscoverTokenTileData> rows;
    rows.reserve(view.wallet.size());
    for (const TokenModel& token : view.wallet) {
        DiscoverTokenTileData data;
        data.token = token;
        data.chainId = 1;
        data.chainLabel = QStringLiteral("ETH");
        data.fiatCurrency = QStringLiteral("USD");
        data.changeText = discover_rules::percentText(token.priceChange24h.value_or(0));
        data.hasWatchlistAction = true;
        rows.append(std::move(data));
    }
    return rows;
}

void BM_DeriveTokensTab(benchmark::State& state)
{
    const QList<TokenModel> wallet = walletTokens();
    const QList<DiscoveredTokenModel> curated = curatedTokens();
    DiscoverTokensInputs inputs;
    inputs.visible = &wallet;
    inputs.merged = &curated;
    const QString queries[] = {QStringLiteral("token number 1"), QStringLiteral("token number 12")};
    int i = 0;
    for (auto _ : state) {
        DiscoverTokensView view = discover_screen::deriveTokensView(inputs, queries[++i % 2]);
        benchmark::DoNotOptimize(view);
    }
}

void BM_KeystrokeDeriveAndFollowRows(benchmark::State& state)
{
    const QList<TokenModel> wallet = walletTokens();
    const QList<DiscoveredTokenModel> curated = curatedTokens();
    DiscoverTokensInputs inputs;
    inputs.visible = &wallet;
    inputs.merged = &curated;
    QList<DiscoverTokenTileData> store;
    KeyedWidgetList list([](int) -> QWidget* { return new DiscoverTokenTile; },
                         [&store](QWidget* row, int index) {
                             static_cast<DiscoverTokenTile*>(row)->setData(store.at(index), [] {}, [] {}, [] {});
                         });
    list.resize(860, 2000);
    list.show();
    // Two keystrokes apart: "…1" keeps 111 tokens, "…12" 11 of them.
    const QString queries[] = {QStringLiteral("token number 1"), QStringLiteral("token number 12")};
    auto apply = [&](const QString& query) {
        const DiscoverTokensView view = discover_screen::deriveTokensView(inputs, query);
        store = rowsOf(view);
        QStringList keys;
        keys.reserve(store.size());
        for (const DiscoverTokenTileData& row : store) keys.append(discover_rules::tokenKey(row.token));
        list.setKeys(keys);
    };
    apply(queries[0]);
    for (int i = 0; i < 4; ++i) QCoreApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        apply(queries[++i % 2]);
        QCoreApplication::processEvents();
    }
}

BENCHMARK(BM_DeriveTokensTab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeDeriveAndFollowRows)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
