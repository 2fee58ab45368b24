#pragma once

#include "core/chain_registry.h"
#include "core/non_evm/non_evm_retry_executor.h"
#include "core/price/price_api_hosts.h"
#include "core/price_service.h"
#include "features/send/send_asset_loader.h"
#include "support/local_http_server.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>

namespace corvane::test {

/// One loopback node per chain family, each under its own path, and a price service that
/// knows no prices: everything the send wizard's asset load reads. The balances, token rows
/// and failures are plain members that a test sets before the load.
class SendChainStandIns {
public:
    QString weiHex = QStringLiteral("0x0");
    qint64 lamports = 0;
    qint64 btcFundedSats = 0;
    QString suiMist = QStringLiteral("0");
    qint64 sun = 0;
    /// Parsed SPL token accounts, as getTokenAccountsByOwner lists them.
    QJsonArray splAccounts;
    /// The SPL query answers with a JSON-RPC error.
    bool splFails = false;
    /// TRC-20 maps {contract: raw balance}, and each contract's metadata.
    QJsonArray trc20;
    QHash<QString, QJsonObject> trc20Metadata;
    /// The first TRC-20 list answer comes this late (a slow first load).
    int trc20FirstDelayMs = 0;
    /// suix_getAllBalances rows and each coin type's metadata.
    QJsonArray suiBalances;
    QHash<QString, QJsonObject> suiMetadata;

    LocalHttpServer nodes;
    LocalHttpServer prices;

    SendChainStandIns()
    {
        nodes.route("POST", QStringLiteral("/eth"), [this](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object();
            if (call.value(QLatin1String("method")).toString() != QLatin1String("eth_getBalance")) {
                return rpcError(call.value(QLatin1String("id")), -32601, QStringLiteral("Method not found"));
            }
            return rpcResult(call.value(QLatin1String("id")), weiHex);
        });
        nodes.route("POST", QStringLiteral("/sol"), [this](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object();
            const QString method = call.value(QLatin1String("method")).toString();
            const QJsonValue id = call.value(QLatin1String("id"));
            const QJsonObject context{{QStringLiteral("slot"), 1}};
            if (method == QLatin1String("getBalance")) {
                return rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), lamports}});
            }
            if (method == QLatin1String("getTokenAccountsByOwner")) {
                if (splFails) return rpcError(id, -32005, QStringLiteral("Node is behind"));
                return rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), splAccounts}});
            }
            return rpcError(id, -32601, QStringLiteral("Method not found"));
        });
        nodes.route("GET", QStringLiteral("/btc/address/*"), [this](const RecordedRequest&) {
            const QJsonObject stats{{QStringLiteral("funded_txo_sum"), btcFundedSats}, {QStringLiteral("spent_txo_sum"), 0}};
            return json(QJsonObject{{QStringLiteral("chain_stats"), stats},
                                    {QStringLiteral("mempool_stats"), QJsonObject{}}});
        });
        nodes.route("POST", QStringLiteral("/sui"), [this](const RecordedRequest& r) {
            const QJsonObject call = QJsonDocument::fromJson(r.body).object();
            const QString method = call.value(QLatin1String("method")).toString();
            const QJsonValue id = call.value(QLatin1String("id"));
            if (method == QLatin1String("suix_getBalance")) {
                return rpcResult(id, QJsonObject{{QStringLiteral("coinType"), QStringLiteral("0x2::sui::SUI")},
                                                 {QStringLiteral("totalBalance"), suiMist}});
            }
            if (method == QLatin1String("suix_getAllBalances")) return rpcResult(id, suiBalances);
            if (method == QLatin1String("suix_getCoinMetadata")) {
                const QString type = call.value(QLatin1String("params")).toArray().at(0).toString();
                return rpcResult(id, suiMetadata.value(type));
            }
            return rpcError(id, -32601, QStringLiteral("Method not found"));
        });
        nodes.route("POST", QStringLiteral("/tron/wallet/getaccount"),
                    [this](const RecordedRequest&) { return json(QJsonObject{{QStringLiteral("balance"), sun}}); });
        nodes.route("GET", QStringLiteral("/tron/v1/accounts/*"), [this](const RecordedRequest&) {
            ScriptedResponse response = json(QJsonObject{
                {QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("trc20"), trc20}}}}});
            if (trc20Lists.fetch_add(1) == 0) response.delayMs = trc20FirstDelayMs;
            return response;
        });
        nodes.route("GET", QStringLiteral("/tron/v1/contracts/*"), [this](const RecordedRequest& r) {
            const QString contract = r.path.section(u'/', -1);
            return json(QJsonObject{{QStringLiteral("data"), QJsonArray{trc20Metadata.value(contract)}}});
        });
        prices.route("GET", QStringLiteral("/*"), ScriptedResponse::json("{}"));
    }

    /// Points the chain registry, the retry pauses and the price hosts here.
    void install()
    {
        ChainRegistry::resetInstanceForTests();
        ChainRegistry& registry = ChainRegistry::instance();
        registry.setBuiltInEndpoints(ChainFamily::solana, {url("/sol"), {}});
        registry.setBuiltInEndpoints(ChainFamily::bitcoin, {url("/btc"), {}});
        registry.setBuiltInEndpoints(ChainFamily::sui, {url("/sui"), {}});
        registry.setBuiltInEndpoints(ChainFamily::tron, {url("/tron"), {}});
        NonEvmRetryExecutor::setPauseForTests([](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; });
        PriceService::resetSharedStateForTests();
        PriceApiHosts hosts;
        hosts.coinGeckoPublic = prices.url();
        hosts.coinGeckoPaid = prices.url();
        hosts.jupiter = prices.url();
        hosts.dexScreener = prices.url();
        hosts.birdeye = prices.url();
        hosts.binance = prices.url();
        PriceApiHosts::setCurrent(hosts);
    }

    void uninstall()
    {
        PriceApiHosts::reset();
        PriceService::resetSharedStateForTests();
        NonEvmRetryExecutor::setPauseForTests(nullptr);
        ChainRegistry::resetInstanceForTests();
    }

    SendAssetLoader::Options loaderOptions() const
    {
        SendAssetLoader::Options options;
        options.balanceEndpoints = {{url("/eth")}, {url("/sol")}, {url("/btc")}, {url("/sui")}, {url("/tron")}};
        options.nodeTimeout = std::chrono::milliseconds(3000);
        return options;
    }

    QString url(const char* path) const { return nodes.url(QString::fromLatin1(path)).toString(); }

    static ScriptedResponse json(const QJsonObject& object)
    {
        return ScriptedResponse::json(QJsonDocument(object).toJson(QJsonDocument::Compact));
    }
    static ScriptedResponse rpcResult(const QJsonValue& id, const QJsonValue& value)
    {
        return json(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                                {QStringLiteral("result"), value}});
    }
    static ScriptedResponse rpcError(const QJsonValue& id, int code, const QString& message)
    {
        return json(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")}, {QStringLiteral("id"), id},
                                {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                      {QStringLiteral("message"), message}}}});
    }

    /// One parsed SPL token account of `mint` holding `amount` atomic units.
    static QJsonObject splAccount(const QString& pubkey, const QString& mint, const QString& amount, int decimals)
    {
        const QJsonObject tokenAmount{{QStringLiteral("amount"), amount}, {QStringLiteral("decimals"), decimals},
                                      {QStringLiteral("uiAmountString"), amount}};
        const QJsonObject info{{QStringLiteral("mint"), mint}, {QStringLiteral("tokenAmount"), tokenAmount}};
        const QJsonObject parsed{{QStringLiteral("info"), info}, {QStringLiteral("type"), QStringLiteral("account")}};
        return QJsonObject{
            {QStringLiteral("pubkey"), pubkey},
            {QStringLiteral("account"), QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("parsed"), parsed}}}}}};
    }

private:
    std::atomic<int> trc20Lists{0};
};

} // namespace corvane::test
