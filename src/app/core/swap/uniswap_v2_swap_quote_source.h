#pragma once

#include "core/swap/live_quote_support.h"
#include "core/swap/swap_quote_service.h"

#include <QHash>
#include <QStringList>
#include <memory>

namespace corvane {

/// One Uniswap-V2-style router on one chain.
struct UniswapV2Config {
    QString routerAddress{};
    QString wrappedNativeAddress{};  ///< stands for the native coin and is the hop of two-hop paths
    QString rpcUrl{};
    qint64 chainId = 0;
    std::optional<QString> factoryAddress{};  ///< absent or empty: every pair counts as existing
    QString dexName{};
    QStringList nativeSymbols{};  ///< letter case ignored

    bool operator==(const UniswapV2Config&) const = default;
};

/// Most path entries a getAmountsOut answer is read for: real paths have two or three.
inline constexpr int kMaxAmountsOutEntries = 8;

/// Contract-ABI call data of the router functions, "0x" and lower-case hex words.
QString encodeGetAmountsOut(const BigInt& amountIn, const QStringList& path);
QString encodeSwapExactTokensForTokens(const BigInt& amountIn, const BigInt& minOut, const QStringList& path,
                                       const QString& recipient, qint64 deadline);
QString encodeSwapExactETHForTokens(const BigInt& minOut, const QStringList& path, const QString& recipient, qint64 deadline);
QString encodeSwapExactTokensForETH(const BigInt& amountIn, const BigInt& minOut, const QStringList& path,
                                    const QString& recipient, qint64 deadline);
/// The uint256[] of a getAmountsOut result; empty for anything too short, a zero length or
/// an offset or length word that points past the text. At most `kMaxAmountsOutEntries`; the
/// list ends at the end of the text or at the first word that is not hexadecimal.
QList<BigInt> decodeAmountsOut(const QString& result);
/// round(percent × 100), within 0..10000.
int slippageBpsFromPct(double slippagePct);

/// Executable quotes straight from one router over `eth_call`, without any aggregator.
/// Network, node and decoding problems give no quote; only configuration and input throw.
class UniswapV2SwapQuoteSource : public SwapQuoteSource {
public:
    /// Client and limits: 10 s a call, answers up to 1 MiB.
    LiveQuoteHttp http;

    explicit UniswapV2SwapQuoteSource(UniswapV2Config config, HttpClient* httpClient = nullptr);
    const UniswapV2Config& config() const { return m_config; }

    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;
    /// True without a factory, or when the factory knows a pair (or could not be asked).
    QCoro::Task<bool> pairExists(QString tokenA, QString tokenB);
    /// The router call that swaps `amountIn` for at least `minOut` to `recipient`.
    static QString buildSwapCalldata(const BigInt& amountIn, const BigInt& minOut, qint64 deadline, bool soldIsNative,
                                     bool boughtIsNative, const QStringList& path, const QString& recipient);

private:
    UniswapV2Config m_config;
};

/// Where the chain-aware source's built-in chains are asked, by chain id. A setting, so a
/// test can point them at a local node.
struct UniswapV2RpcEndpoints {
    QHash<qint64, QString> byChain{
        {250, QStringLiteral("https://rpc.ftm.tools")},
        {100, QStringLiteral("https://rpc.gnosischain.com")},
        {42220, QStringLiteral("https://forno.celo.org")},
        {1284, QStringLiteral("https://rpc.api.moonbeam.network")},
    };

    static const UniswapV2RpcEndpoints& current();
    static void setCurrent(const UniswapV2RpcEndpoints& endpoints);
    static void reset();
};

/// Router quotes on the four chains with a built-in router; each chain's source is made on
/// first use and kept.
class UniswapV2ChainAwareSwapQuoteSource : public SwapQuoteSource {
public:
    explicit UniswapV2ChainAwareSwapQuoteSource(HttpClient* httpClient = nullptr);
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;
    /// The built-in configuration of `chainId`, with the current endpoint; none off the table.
    static std::optional<UniswapV2Config> configFor(qint64 chainId);

private:
    HttpClient* m_client;
    QHash<qint64, std::shared_ptr<UniswapV2SwapQuoteSource>> m_sources;
};

/// Router quotes on the operator's EVM chains: the configured router, or the first
/// well-known router that answers on the chain. What was found, nothing included, is kept
/// for the life of the source, so a chain without a router is probed once.
class EvmAnyChainAutoSwapSource : public SwapQuoteSource {
public:
    struct DiscoveredRouter {
        QString routerAddress;
        QString wrappedNativeAddress;
        std::optional<QString> factoryAddress;
    };

    /// Client and limits of the probing calls: 6 s a call, answers up to 1 MiB.
    LiveQuoteHttp http;

    explicit EvmAnyChainAutoSwapSource(HttpClient* httpClient = nullptr);
    QCoro::Task<QList<SwapQuoteModel>> loadQuotes(SwapQuoteRequest request) override;

    static const QStringList& candidateRouters();

private:
    struct State {
        QHash<qint64, std::optional<DiscoveredRouter>> discovered;
        QHash<qint64, std::shared_ptr<UniswapV2SwapQuoteSource>> sources;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace corvane
