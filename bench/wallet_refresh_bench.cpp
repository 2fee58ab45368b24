// What a user waits for when the wallet refreshes: one full refresh of wallet state (native
// balance, tracked tokens and prices of the current account) beside one request to the slowest
// endpoint that refresh waits on, both in the same iteration. Every node and price source is a
// loopback server answering after a set delay (CORVANE_BENCH_NODE_DELAY_MS and
// CORVANE_BENCH_PRICE_DELAY_MS, 50 ms each by default): 25 EVM networks with a few tokens each,
// the Bitcoin, Solana, Sui and Tron nodes, and the price hosts. The ratio refresh / floor is
// the counter that matters (goal: at most 1.2).
//
// Two cases: the price answers still cached from the last refresh (a poll within the price
// cache's lifetime), and the price cache emptied before each refresh (a poll after it). The
// first refresh of the run, with nothing cached, is reported as a counter of its own.
#include "bench_summary.h"
#include "core/chain_registry.h"
#include "core/chains.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/price/price_api_hosts.h"
#include "core/price_service.h"
#include "core/rpc_service.h"
#include "platform/clock.h"
#include "platform/local_authentication.h"
#include "platform/preferences_store.h"
#include "platform/secure_store.h"
#include "state/wallet_provider.h"
#include "support/await.h"
#include "support/local_http_server.h"
#include "support/memory_preferences_store.h"
#include "support/memory_secure_store.h"
#include "support/scripted_local_authentication.h"
#include "support/send_chain_stand_ins.h"
#include "support/wallet_provider_refresh_test_access.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace corvane;
using namespace corvane::test;

constexpr int kChains = 25;
constexpr int kTokensPerChain = 3;
const QString kOwner = QStringLiteral("0x5A0b54D5dc17e0AadC383d2db43B0a0D3E029c4c");

int envMs(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value >= 0 ? value : fallback;
}

QString hex(qint64 value)
{
    return QStringLiteral("0x") + QString::number(value, 16);
}

QString word(qint64 value)
{
    return QString::number(value, 16).rightJustified(64, u'0');
}

// An ABI-encoded string return value.
QString abiString(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    QString data = QString::fromLatin1(bytes.toHex());
    const qsizetype padded = (data.size() + 63) / 64 * 64;
    data = data.leftJustified(padded, u'0');
    return QStringLiteral("0x") + word(32) + word(bytes.size()) + data;
}

QByteArray compact(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                           : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

// One EVM network's node: answers the reads of a balance load, and "method not found" for
// anything else, as a node with a restricted method set does.
class EvmNode {
public:
    EvmNode(qint64 chainId, int delayMs) : m_chainId(chainId), m_delayMs(delayMs)
    {
        m_server.route("POST", QStringLiteral("/"), [this](const RecordedRequest& r) {
            const QJsonDocument doc = QJsonDocument::fromJson(r.body);
            QJsonValue answer;
            if (doc.isArray()) {
                QJsonArray answers;
                for (const QJsonValue& call : doc.array()) answers.append(answerTo(call.toObject()));
                answer = answers;
            } else {
                answer = answerTo(doc.object());
            }
            ScriptedResponse response = ScriptedResponse::json(compact(answer));
            response.delayMs = m_delayMs;
            return response;
        });
    }
    QString url() const { return m_server.url(QStringLiteral("/")).toString(); }
    qint64 chainId() const { return m_chainId; }

private:
    QJsonObject answerTo(const QJsonObject& call) const
    {
        const QJsonValue id = call.value(QLatin1String("id"));
        const QString method = call.value(QLatin1String("method")).toString();
        const QJsonArray params = call.value(QLatin1String("params")).toArray();
        auto result = [&](const QJsonValue& value) {
            return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                               {QStringLiteral("result"), value}};
        };
        if (method == QLatin1String("eth_chainId")) return result(hex(m_chainId));
        if (method == QLatin1String("eth_blockNumber")) return result(hex(1000));
        if (method == QLatin1String("eth_getBalance")) return result(QStringLiteral("0xde0b6b3a7640000"));
        if (method == QLatin1String("eth_gasPrice") || method == QLatin1String("eth_maxPriorityFeePerGas"))
            return result(hex(1'000'000'000));
        if (method == QLatin1String("eth_call")) {
            const QString data = params.at(0).toObject().value(QLatin1String("data")).toString();
            const QString selector = data.left(10);
            if (selector == QLatin1String("0x70a08231")) return result(QStringLiteral("0x") + word(2'500'000));
            if (selector == QLatin1String("0x313ce567")) return result(QStringLiteral("0x") + word(6));
            if (selector == QLatin1String("0x95d89b41")) return result(abiString(QStringLiteral("TOK")));
            if (selector == QLatin1String("0x06fdde03")) return result(abiString(QStringLiteral("Bench Token")));
            return result(QStringLiteral("0x"));
        }
        return QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                           {QStringLiteral("error"),
                            QJsonObject{{QStringLiteral("code"), -32601}, {QStringLiteral("message"), QStringLiteral("Method not found")}}}};
    }

    qint64 m_chainId;
    int m_delayMs;
    LocalHttpServer m_server;
};

// The price hosts: every coin and token asked for has a price, so no fallback source is asked.
class PriceHost {
public:
    explicit PriceHost(int delayMs) : m_delayMs(delayMs)
    {
        // Routes added later take precedence; anything else finds nothing, as a source that
        // does not list the token.
        m_server.route("GET", QStringLiteral("/*"), [this](const RecordedRequest&) { return delayed(QJsonObject{}); });
        m_server.route("GET", QStringLiteral("/api/v3/simple/price"), [this](const RecordedRequest& r) {
            const QString currency = r.query.queryItemValue(QStringLiteral("vs_currencies"));
            QJsonObject body;
            for (const QString& coin : r.query.queryItemValue(QStringLiteral("ids"), QUrl::FullyDecoded).split(u','))
                body.insert(coin, QJsonObject{{currency, 3000.0}, {currency + QStringLiteral("_24h_change"), 1.5}});
            return delayed(body);
        });
        m_server.route("GET", QStringLiteral("/api/v3/simple/token_price/*"), [this](const RecordedRequest& r) {
            const QString currency = r.query.queryItemValue(QStringLiteral("vs_currencies"));
            QJsonObject body;
            for (const QString& address :
                 r.query.queryItemValue(QStringLiteral("contract_addresses"), QUrl::FullyDecoded).split(u','))
                body.insert(address, QJsonObject{{currency, 1.0}, {currency + QStringLiteral("_24h_change"), 0.1}});
            return delayed(body);
        });
        m_server.route("GET", QStringLiteral("/api/v3/coins/*"), [this](const RecordedRequest&) {
            QJsonArray points;
            for (int i = 0; i < 31; ++i) points.append(QJsonArray{1'700'000'000'000.0 + 86'400'000.0 * i, 2900.0 + i});
            return delayed(QJsonObject{{QStringLiteral("prices"), points}});
        });
    }
    QUrl url() const { return m_server.url(); }

private:
    ScriptedResponse delayed(const QJsonObject& body) const
    {
        ScriptedResponse response = ScriptedResponse::json(compact(body));
        response.delayMs = m_delayMs;
        return response;
    }
    int m_delayMs;
    LocalHttpServer m_server;
};

QCoro::Task<void> noLoad()
{
    co_return;
}

struct World {
    int nodeDelayMs = envMs("CORVANE_BENCH_NODE_DELAY_MS", 50);
    int priceDelayMs = envMs("CORVANE_BENCH_PRICE_DELAY_MS", 50);
    SendChainStandIns nonEvm;
    PriceHost prices{priceDelayMs};
    std::vector<std::unique_ptr<EvmNode>> nodes;
    std::unique_ptr<WalletProvider> wallet;
    std::shared_ptr<RpcService> floorClient;
    double firstRefreshMs = 0;

    World()
    {
        auto prefs = std::make_shared<MemoryPreferencesStore>();
        // The endpoints were just checked: no health probe of the built-in hosts starts.
        prefs->setInt(QString::fromLatin1(ChainRegistry::lastValidatedAtKey), Clock::instance().nowMs());
        PreferencesStore::install(prefs);
        SecureStore::install(std::make_shared<MemorySecureStore>());
        LocalAuthentication::install(std::make_shared<ScriptedLocalAuthentication>());
        nonEvm.install();
        PriceApiHosts hosts;
        hosts.coinGeckoPublic = prices.url();
        hosts.coinGeckoPaid = prices.url();
        hosts.jupiter = prices.url();
        hosts.dexScreener = prices.url();
        hosts.birdeye = prices.url();
        hosts.binance = prices.url();
        PriceApiHosts::setCurrent(hosts);

        // The built-in EVM networks first (their ids have prices and default tokens), then
        // networks of the user's own up to 25.
        QList<ChainModel> chains;
        for (const ChainModel& chain : Chains::builtIn())
            if (chain.chainFamily == ChainFamily::evm && chains.size() < kChains) chains.append(chain);
        for (qint64 id = 900'001; chains.size() < kChains; ++id) {
            ChainModel chain;
            chain.chainId = id;
            chain.name = QStringLiteral("Bench %1").arg(id);
            chain.symbol = QStringLiteral("BEN");
            chains.append(chain);
        }

        WalletProvider::Options options;
        options.rpcTuning = [](RpcService& rpc) {
            rpc.readRetryPolicy = {1, std::chrono::milliseconds(1), std::chrono::milliseconds(1), 0.0};
        };
        // The awaited part of a refresh is the balance load (native, tokens, prices). The
        // history, approval, NFT and discovery loads a full pass starts are not waited for and
        // talk to explorers and indexers outside the set-up; they are left out.
        options.guardedLoadHook = [](QString label, std::function<QCoro::Task<void>()> load) -> QCoro::Task<void> {
            if (label != QLatin1String("balances")) return noLoad();
            return load();
        };
        wallet = std::make_unique<WalletProvider>(std::move(options));
        while (wallet->isBootstrapping()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);

        QMap<qint64, QStringList> tracked;
        for (const ChainModel& base : chains) {
            nodes.push_back(std::make_unique<EvmNode>(base.chainId, nodeDelayMs));
            ChainModel chain = base;
            chain.rpcUrl = nodes.back()->url();
            chain.rpcUrls.clear();
            await(wallet->addOrUpdateCustomNetwork(chain));
            QStringList tokens;
            for (int t = 0; t < kTokensPerChain; ++t)
                tokens.append(QStringLiteral("0x%1").arg(QString::number(0x7000 + t, 16).rightJustified(40, u'0')));
            tracked.insert(chain.chainId, tokens);
        }
        await(wallet->preferences().saveTrackedTokenAddresses(tracked));
        await(wallet->switchChainModel(wallet->chainModelForChainId(chains.first().chainId)));
        WalletProviderRefreshTestAccess{*wallet}.unlockAs(kOwner);
        floorClient = std::make_shared<RpcService>(nodes.front()->url());

        QElapsedTimer timer;
        timer.start();
        await(wallet->refreshWalletData());
        firstRefreshMs = double(timer.nsecsElapsed()) / 1e6;
    }
    ~World()
    {
        wallet.reset();
        nonEvm.uninstall();
        PriceApiHosts::reset();
        LocalAuthentication::install(nullptr);
        SecureStore::install(nullptr);
        PreferencesStore::install(nullptr);
    }

    double floorMs()
    {
        QElapsedTimer timer;
        timer.start();
        const QJsonValue result = await(floorClient->rawRequest(QStringLiteral("eth_getBalance"), {kOwner, QStringLiteral("latest")}));
        benchmark::DoNotOptimize(result);
        return double(timer.nsecsElapsed()) / 1e6;
    }
    double refreshMs()
    {
        QElapsedTimer timer;
        timer.start();
        await(wallet->refreshWalletData());
        return double(timer.nsecsElapsed()) / 1e6;
    }
};

// Made by the first benchmark, gone before the application object is.
std::unique_ptr<World> g_world;

World& world()
{
    if (!g_world) g_world = std::make_unique<World>();
    return *g_world;
}

void BM_FullRefreshBesideSlowestRequest(benchmark::State& state)
{
    World& w = world();
    const bool coldPrices = state.range(0) != 0;
    double refreshTotal = 0;
    double floorTotal = 0;
    for (auto _ : state) {
        if (coldPrices) PriceService::resetSharedStateForTests();
        const double refresh = w.refreshMs();
        const double floor = w.floorMs();
        refreshTotal += refresh;
        floorTotal += floor;
        state.SetIterationTime(refresh / 1e3);
    }
    const double n = double(state.iterations());
    state.counters["measured_ms"] = refreshTotal / n;
    state.counters["floor_ms"] = floorTotal / n;
    state.counters["ratio"] = refreshTotal / floorTotal;
    state.counters["aim_ratio"] = 1.2;
    state.counters["first_refresh_ms"] = w.firstRefreshMs;
    state.counters["rows"] = double(w.wallet->tokens().size());
    state.counters["priced"] = w.wallet->nativePrice() > 0 ? 1 : 0;
    state.SetLabel(coldPrices ? "price cache empty" : "price cache warm");
}
BENCHMARK(BM_FullRefreshBesideSlowestRequest)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int status = corvane::bench::runBenchmarks(argc, argv);
    g_world.reset();
    return status;
}
