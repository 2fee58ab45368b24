/*
 * Loads the native coin balances of five chains at once, prices them in one currency and returns
 * them in a fixed order. `loadBalances` takes young entries from a memory cache that is filled
 * from the preferences store, starts a read for each other coin, and merges in prices requested
 * alongside. Each read resolves the wallet's address from a stored key, the phrase or the given
 * EVM address, then asks a chain client; its failures become unavailable entries, so one chain
 * cannot spoil the rest. Cache and services sit in a shared state that a suspended load keeps
 * alive.
 */
#include "core/portfolio/home_multichain_balance_aggregator.h"

#include "core/bitcoin/btc_rpc_service.h"
#include "core/bitcoin/btc_wallet_service.h"
#include "core/chain_registry.h"
#include "core/chains.h"
#include "core/crypto/secret_text.h"
#include "core/rpc_service.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_token_service.h"
#include "core/solana/solana_wallet_service.h"
#include "core/sui/sui_asset_service.h"
#include "core/sui/sui_rpc_service.h"
#include "core/sui/sui_wallet_service.h"
#include "core/tron/tron_rpc_service.h"
#include "core/tron/tron_token_service.h"
#include "core/tron/tron_wallet_service.h"
#include "core/vault_service.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

namespace corvane {

namespace {

// Shown when a coin's read ends without an amount and without an exception, as it does when no
// address was found.
const QString kWalletNotInitialized = QStringLiteral("Wallet not initialized");

QString failureText(const std::exception& error)
{
    const auto* appError = dynamic_cast<const AppError*>(&error);
    QString text = appError ? appError->message() : QString::fromUtf8(error.what());
    // The result must not be empty: `readCoin` takes an empty failure text for success.
    if (text.trimmed().isEmpty()) text = QStringLiteral("Balance unavailable");
    if (text.size() > HomeMultiChainBalanceAggregator::kMaxErrorChars) {
        // Three characters are given up for the dots, so the whole text is exactly
        // `kMaxErrorChars` long.
        text = text.left(HomeMultiChainBalanceAggregator::kMaxErrorChars - 3) + QStringLiteral("...");
    }
    return text;
}

const HomeMultiChainBalanceAggregator::Coin* coinOf(const QString& symbol)
{
    for (const auto& coin : HomeMultiChainBalanceAggregator::coins()) {
        // Points into the static table of `coins()`, so it stays valid for the life of the
        // program.
        if (coin.symbol == symbol) return &coin;
    }
    return nullptr;
}

QStringList endpointsFor(const HomeMultiChainBalanceAggregator::Endpoints& endpoints, ChainFamily family)
{
    switch (family) {
    // The only EVM coin in `coins()` is ETH, so the family maps to the Ethereum list.
    case ChainFamily::evm: return endpoints.ethereum;
    case ChainFamily::solana: return endpoints.solana;
    case ChainFamily::bitcoin: return endpoints.bitcoin;
    case ChainFamily::sui: return endpoints.sui;
    case ChainFamily::tron: return endpoints.tron;
    case ChainFamily::monero: break;
    }
    return {};
}

/// The primary endpoint and its fallbacks: the set list as it is, else the registry's.
std::pair<QString, QStringList> nonEvmEndpoints(const QStringList& configured, ChainFamily family)
{
    // A set list of a, b, c gives a as primary and b, c as fallbacks; the registry is then not
    // consulted, even if there is just one entry.
    if (!configured.isEmpty()) return {configured.first(), configured.mid(1)};
    const ChainRegistry& registry = ChainRegistry::instance();
    const QString primary = registry.rpcUrl(family);
    return {primary, registry.rpcFallbackUrls(family, primary)};
}

/// A balance a chain client gave as a display number; garbage never shows as a balance.
double checkedAmount(double amount, const char* chain)
{
    // NaN compares false with 0, so the finiteness test is what catches it.
    if (!std::isfinite(amount) || amount < 0) {
        throw FormatError(QStringLiteral("Invalid %1 balance response").arg(QLatin1String(chain)));
    }
    return amount;
}

// What one coin's read needs, handed over by value so that the read does not depend on the frame
// of `loadBalances`. `endpoints` already belongs to the coin's family and may be empty, which
// means the defaults.
struct ReadContext {
    std::shared_ptr<VaultService> vault;
    int accountIndex = 0;
    std::optional<QString> evmAddress;
    std::optional<SecretBytes> mnemonic;
    QStringList endpoints;
    std::chrono::milliseconds timeout{15000};
};

// One coroutine per family: the endpoint pair and the clients are plain locals of each, never
// held across an await inside a switch case.

QCoro::Task<std::optional<double>> readEvmAmount(QStringList endpoints, QString address)
{
    const QStringList urls = endpoints.isEmpty() ? HomeMultiChainBalanceAggregator::defaultEthereumRpcUrls() : endpoints;
    if (urls.isEmpty()) throw StateError(QStringLiteral("No Ethereum RPC endpoint"));
    auto rpc = std::make_shared<RpcService>(urls.first(), urls.mid(1), RpcService::Options{qint64(1), {}});
    // The failure is set aside so that `dispose` runs once whether the read succeeded or threw; it
    // is rethrown afterwards, before `wei` is looked at.
    std::exception_ptr failure;
    BigInt wei;
    try {
        QCoro::Task<BigInt> reading = rpc->getBalance(address);
        wei = co_await std::move(reading);
    } catch (...) {
        failure = std::current_exception();
    }
    rpc->dispose();
    if (failure) std::rethrow_exception(failure);
    if (wei < 0) throw FormatError(QStringLiteral("Invalid Ethereum balance response"));
    // One ETH is 10^18 wei, so 1'500'000'000'000'000'000 wei stands for 1.5.
    co_return approximateAtomicUnits(wei, 18);
}

QCoro::Task<std::optional<double>> readSolanaAmount(QStringList endpoints, std::chrono::milliseconds timeout,
                                                    QString address)
{
    const std::pair<QString, QStringList> urls = nonEvmEndpoints(endpoints, ChainFamily::solana);
    // Declared before the service built on it, so it is destroyed after that service. Both live in
    // the coroutine frame until the read is done.
    SolanaRpcService rpc(urls.first, urls.second);
    rpc.timeout = timeout;
    SolanaTokenService service(rpc);
    auto reading = service.loadSolBalance(address);
    const double amount = co_await std::move(reading);
    co_return checkedAmount(amount, "Solana");
}

QCoro::Task<std::optional<double>> readBitcoinAmount(QStringList endpoints, std::chrono::milliseconds timeout,
                                                     QString address)
{
    const std::pair<QString, QStringList> urls = nonEvmEndpoints(endpoints, ChainFamily::bitcoin);
    BtcRpcService rpc(urls.first, urls.second, timeout);
    auto reading = rpc.getAddressSummary(address);
    const QJsonObject summary = co_await std::move(reading);
    // This client returns a JSON summary, not a display number, so the checks happen in
    // `bitcoinBalanceSats` and not in `checkedAmount`.
    const qint64 sats = HomeMultiChainBalanceAggregator::bitcoinBalanceSats(summary);
    // One BTC is 10^8 satoshi: 150'000'000 becomes 1.5.
    co_return approximateAtomicUnits(BigInt(sats), 8);
}

QCoro::Task<std::optional<double>> readSuiAmount(QStringList endpoints, std::chrono::milliseconds timeout,
                                                 QString address)
{
    const std::pair<QString, QStringList> urls = nonEvmEndpoints(endpoints, ChainFamily::sui);
    SuiRpcService rpc(urls.first, urls.second);
    // Set before the request is started, so that it can apply to it.
    rpc.setTimeout(timeout);
    const SuiAssetService service(rpc);
    auto reading = service.loadSuiBalance(address);
    const double amount = co_await std::move(reading);
    co_return checkedAmount(amount, "Sui");
}

QCoro::Task<std::optional<double>> readTronAmount(QStringList endpoints, std::chrono::milliseconds timeout,
                                                  QString address)
{
    const std::pair<QString, QStringList> urls = nonEvmEndpoints(endpoints, ChainFamily::tron);
    TronRpcService rpc(urls.first, urls.second);
    rpc.setTimeout(timeout);
    TronTokenService service(rpc);
    auto reading = service.loadTrxBalance(address);
    const double amount = co_await std::move(reading);
    co_return checkedAmount(amount, "Tron");
}

// Stands in for a family without a client here; its empty result reaches `readCoin` as a missing
// amount.
QCoro::Task<std::optional<double>> noAmount()
{
    co_return std::nullopt;
}

/// Starts the read of the family's coroutine; not itself a coroutine.
QCoro::Task<std::optional<double>> startAmountRead(ChainFamily family, const ReadContext& context, const QString& address)
{
    // The coroutines take their parameters by value, so `context` and `address` need to live only
    // until this call returns, not until the read ends.
    switch (family) {
    case ChainFamily::evm: return readEvmAmount(context.endpoints, address);
    case ChainFamily::solana: return readSolanaAmount(context.endpoints, context.timeout, address);
    case ChainFamily::bitcoin: return readBitcoinAmount(context.endpoints, context.timeout, address);
    case ChainFamily::sui: return readSuiAmount(context.endpoints, context.timeout, address);
    case ChainFamily::tron: return readTronAmount(context.endpoints, context.timeout, address);
    case ChainFamily::monero: break;
    }
    return noAmount();
}

/// The coin's amount in whole coins, or nothing when the wallet has no address there.
QCoro::Task<std::optional<double>> readAmount(HomeMultiChainBalanceAggregator::Coin coin, ReadContext context)
{
    QCoro::Task<std::optional<QString>> resolving = HomeMultiChainBalanceAggregator::resolveAddress(
        coin.family, context.accountIndex, context.evmAddress, context.mnemonic, context.vault);
    const std::optional<QString> address = co_await std::move(resolving);
    // The phrase is needed for the address alone; dropping it here keeps it from staying in this
    // frame during the network read.
    context.mnemonic.reset();
    if (!address) co_return std::nullopt;

    QCoro::Task<std::optional<double>> reading = startAmountRead(coin.family, context, *address);
    const std::optional<double> amount = co_await std::move(reading);
    co_return amount;
}

/// One coin's read; every failure becomes an unavailable entry at the time it happened.
QCoro::Task<HomeMiniBalance> readCoin(HomeMultiChainBalanceAggregator::Coin coin, ReadContext context)
{
    std::optional<double> amount;
    QString failure;
    try {
        auto readAmountTask = readAmount(coin, std::move(context));
        amount = co_await std::move(readAmountTask);
        // The one failure that comes without an exception.
        if (!amount) failure = kWalletNotInitialized;
    } catch (const std::exception& error) {
        failure = failureText(error);
    } catch (...) {
        failure = QStringLiteral("Balance unavailable");
    }
    // Taken after the read, so a slow answer does not count as already old when a later call works
    // out its age.
    const qint64 finishedUs = Clock::instance().nowUs();
    if (!failure.isEmpty()) co_return HomeMiniBalance::unavailable(coin.symbol, failure, finishedUs);
    // No fiat value yet: `mergePriceSnapshots` adds it once the prices have arrived.
    HomeMiniBalance balance;
    balance.symbol = coin.symbol;
    balance.amount = amount;
    balance.isAvailable = true;
    balance.updatedAtUs = finishedUs;
    co_return balance;
}

QCoro::Task<PriceSnapshotMap> fetchNativePriceSnapshots(std::shared_ptr<PriceService> prices, QString currency)
{
    // These models exist only for the price request. They all carry chain id 0 and the EVM family,
    // whatever the coin's real family; the CoinGecko id is the key under which
    // `mergePriceSnapshots` later looks for the price.
    QList<ChainModel> chains;
    for (const auto& coin : HomeMultiChainBalanceAggregator::coins()) {
        ChainModel chain;
        chain.chainId = 0;
        chain.name = coin.symbol;
        chain.symbol = coin.symbol;
        chain.coingeckoId = coin.coinGeckoId;
        chain.supportsEip1559 = true;
        chain.isCustom = false;
        chain.chainFamily = ChainFamily::evm;
        chains.append(chain);
    }
    PriceSnapshotMap snapshots;
    try {
        auto getNativePriceSnapshotsTask = prices->getNativePriceSnapshots(chains, currency);
        snapshots = co_await std::move(getNativePriceSnapshotsTask);
    } catch (const std::exception&) {
        // A failed price request counts as no prices: the balances still show, and cached values
        // in the same currency stay.
        snapshots.clear();
    }
    co_return snapshots;
}

void savePersistedCache(const HomeMiniBalanceMap& cache)
{
    QJsonObject json;
    // QJsonObject sorts its keys, so the stored form loses the map's order; `loadBalances`
    // restores it from `coins()`.
    for (const auto& [key, balance] : cache) json.insert(key, balance.toJson());
    try {
        PreferencesStore::instance().setString(QString::fromLatin1(HomeMultiChainBalanceAggregator::kCacheKey),
                                               QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact)));
    } catch (const std::exception&) {
        // The strip still shows this call's result; the next call writes again.
    }
}

} // namespace

// Shared with each running `loadBalances`, so a load that is still suspended when the aggregator
// is destroyed keeps its cache and services.
struct HomeMultiChainBalanceAggregator::State {
    HomeMiniBalanceMap memoryCache;
    std::shared_ptr<VaultService> vault = std::make_shared<VaultService>();
    std::shared_ptr<PriceService> prices = std::make_shared<PriceService>();
};

const QList<HomeMultiChainBalanceAggregator::Coin>& HomeMultiChainBalanceAggregator::coins()
{
    // The order here is the order in which reads start and results are returned. The symbol is the
    // key in both caches, so changing one orphans its stored entry.
    static const QList<Coin> table{
        {QStringLiteral("ETH"), QStringLiteral("ethereum"), ChainFamily::evm},
        {QStringLiteral("SOL"), QStringLiteral("solana"), ChainFamily::solana},
        {QStringLiteral("BTC"), QStringLiteral("bitcoin"), ChainFamily::bitcoin},
        {QStringLiteral("SUI"), QStringLiteral("sui"), ChainFamily::sui},
        {QStringLiteral("TRX"), QStringLiteral("tron"), ChainFamily::tron},
    };
    return table;
}

QStringList HomeMultiChainBalanceAggregator::defaultEthereumRpcUrls()
{
    for (const ChainModel& chain : Chains::builtIn()) {
        // Chain id 1 is Ethereum mainnet. If it is not found, the empty list makes `readEvmAmount`
        // throw, and ETH shows as unavailable.
        if (chain.chainId == 1) return chain.allRpcUrls();
    }
    return {};
}

HomeMultiChainBalanceAggregator::HomeMultiChainBalanceAggregator() : m_state(std::make_shared<State>()) {}

HomeMultiChainBalanceAggregator::~HomeMultiChainBalanceAggregator() = default;

QCoro::Task<HomeMiniBalanceMap> HomeMultiChainBalanceAggregator::loadBalances(int accountIndex,
                                                                              std::optional<QString> evmAddress,
                                                                              bool force,
                                                                              std::optional<SecretBytes> mnemonic,
                                                                              QString fiatCurrency)
{
    // Everything of the object is copied before the first suspension: it may be gone later.
    const std::shared_ptr<State> state = m_state;
    const Endpoints configured = endpoints;
    const std::chrono::milliseconds timeout = nodeTimeout;

    // One instant for the whole call, so all coins are judged against the same time and the wait
    // for the registry does not age them.
    const qint64 callUs = Clock::instance().nowUs();
    // Also true after `clearMemoryCache`, in which case the stored entries come back.
    if (state->memoryCache.isEmpty()) {
        for (const auto& [key, balance] : loadPersistedCache()) state->memoryCache.insert(key, balance);
    }

    std::optional<SecretBytes> phrase;
    {
        // The inner block ends the life of the plain text before the first suspension. A blank
        // phrase leaves `phrase` unset.
        WipedText words(takeTrimmedText(mnemonic));
        if (!words.text.isEmpty()) phrase = SecretBytes(words.text.toUtf8());
    }
    // A negative index counts as the first account.
    const int index = std::max(0, accountIndex);

    try {
        // Must finish before the reads start, because `nonEvmEndpoints` asks the registry for its
        // endpoints.
        auto initTask = ChainRegistry::instance().init();
        co_await std::move(initTask);
    } catch (const std::exception&) {
        // Without the stored endpoint overrides the built-in endpoints still serve.
    }

    // Brought to one spelling because `mergePriceSnapshots` compares currencies exactly: " USD"
    // and "usd" must both match an entry stored as "usd".
    const QString currency = fiatCurrency.trimmed().toLower();
    // A QCoro task runs at once up to its first suspension, so the price request is under way
    // while the balances are read; it is awaited near the end.
    QCoro::Task<PriceSnapshotMap> priceRequest = fetchNativePriceSnapshots(state->prices, currency);

    HomeMiniBalanceMap result;
    // Ties each running task to its symbol, since the tasks cover only the coins that were not
    // served from the cache.
    struct PendingRead {
        QString symbol;
        QCoro::Task<HomeMiniBalance> task;
    };
    std::vector<PendingRead> reads;
    for (const Coin& coin : coins()) {
        const HomeMiniBalance* cached = state->memoryCache.find(coin.symbol);
        // An entry dated after the call (the wall clock was set back) says nothing about its age.
        const qint64 ageUs = cached ? callUs - cached->updatedAtUs : 0;
        // Both ends count: an age of 0 and one of exactly `kCacheLifetimeUs` are still fresh. The
        // test ignores `isAvailable`, so a recent failure is served again as well unless `force`
        // is set.
        if (cached && !force && ageUs >= 0 && ageUs <= kCacheLifetimeUs) {
            result.insert(coin.symbol, *cached);
            continue;
        }
        if (cached) result.insert(coin.symbol, *cached);
        // `phrase` is passed as a copy here, since the remaining coins need it too; each read then
        // drops its own.
        ReadContext context{state->vault, index, evmAddress, phrase, endpointsFor(configured, coin.family), timeout};
        reads.push_back(PendingRead{coin.symbol, readCoin(coin, std::move(context))});
    }
    // The started reads have theirs, so nothing is held here while waiting for them.
    phrase.reset();

    if (!reads.empty()) {
        for (PendingRead& read : reads) {
            // The tasks already run side by side, so awaiting them in turn takes about as long as
            // the slowest one. `readCoin` turns its failures into entries, so one coin's error
            // does not end this loop.
            HomeMiniBalance outcome = co_await read.task;
            // Copied here first, because the next step moves `outcome` away. A failed read
            // replaces the older entry in both maps.
            result.insert(read.symbol, outcome);
            state->memoryCache.insert(read.symbol, std::move(outcome));
        }
        // Saved before the prices are awaited, so the new balances are stored even if the price
        // request takes long.
        savePersistedCache(state->memoryCache);
    }

    // `result` holds cached coins before freshly read ones: with SOL cached and ETH not, SOL comes
    // first. Rebuilding from `coins()` puts ETH back in front.
    HomeMiniBalanceMap ordered;
    for (const Coin& coin : coins()) {
        const HomeMiniBalance* entry = result.find(coin.symbol);
        ordered.insert(coin.symbol, entry ? *entry : HomeMiniBalance::unavailable(coin.symbol, QStringLiteral("No data"), callUs));
    }

    const PriceSnapshotMap prices = co_await priceRequest;
    const HomeMiniBalanceMap priced = mergePriceSnapshots(ordered, prices, currency);

    // The fiat values go back into the cache, so a later hit already has them. A call in another
    // currency drops them again in `mergePriceSnapshots`.
    for (const auto& [key, balance] : priced) state->memoryCache.insert(key, balance);
    savePersistedCache(state->memoryCache);
    co_return priced;
}

namespace {

// One coroutine per family; each key and phrase text sits in a WipedText, so a throwing
// import or derivation still overwrites it.

QCoro::Task<std::optional<QString>> solanaAddress(std::shared_ptr<VaultService> vault, SecretBytes phrase, int index)
{
    // A stored key wins over the phrase; `index` matters only when deriving from the phrase. With
    // neither there is no address. A stored key that fails to import throws, and `readCoin`
    // reports that as the coin's failure.
    QCoro::Task<std::optional<SecretBytes>> loading = vault->loadSolanaPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loading);
    const WipedText key(takeTrimmedText(stored));
    // Wrapped in an optional because that is the form `takeTrimmedText` takes.
    std::optional<SecretBytes> phraseCopy(std::move(phrase));
    const WipedText words(takeTrimmedText(phraseCopy));
    SolanaWalletService service;
    if (!key.text.isEmpty()) {
        SolanaAccountModel account = service.importFromPrivateKeyBase58(key.text);
        // Takes the private key text out of the returned account so that it is overwritten too;
        // the public key, which is the Solana address, is a separate member and stays intact.
        const WipedText accountKey(std::move(account.privateKeyBase58));
        co_return account.publicKey;
    }
    if (words.text.isEmpty()) co_return std::nullopt;
    QCoro::Task<SolanaAccountModel> deriving = service.deriveFromMnemonicAsync(words.text, index);
    SolanaAccountModel account = co_await std::move(deriving);
    const WipedText accountKey(std::move(account.privateKeyBase58));
    co_return account.publicKey;
}

// Same order as `solanaAddress`: the stored key first, then the phrase at `index`, else nothing.
QCoro::Task<std::optional<QString>> bitcoinAddress(std::shared_ptr<VaultService> vault, SecretBytes phrase, int index)
{
    QCoro::Task<std::optional<SecretBytes>> loading = vault->loadBitcoinPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loading);
    const WipedText key(takeTrimmedText(stored));
    std::optional<SecretBytes> phraseCopy(std::move(phrase));
    const WipedText words(takeTrimmedText(phraseCopy));
    BtcWalletService service;
    if (!key.text.isEmpty()) {
        BtcAccountModel account = service.importFromPrivateKey(key.text);
        // The import returns the key in the account, a second text that has to be overwritten
        // besides `key`.
        const WipedText accountKey(std::move(account.privateKeyHex));
        co_return account.address;
    }
    if (words.text.isEmpty()) co_return std::nullopt;
    QCoro::Task<BtcAccountModel> deriving = service.deriveFromMnemonicAsync(words.text, index);
    BtcAccountModel account = co_await std::move(deriving);
    const WipedText accountKey(std::move(account.privateKeyHex));
    co_return account.address;
}

// Same order again, with the key kept as Base64 text.
QCoro::Task<std::optional<QString>> suiAddress(std::shared_ptr<VaultService> vault, SecretBytes phrase, int index)
{
    QCoro::Task<std::optional<SecretBytes>> loading = vault->loadSuiPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loading);
    const WipedText key(takeTrimmedText(stored));
    std::optional<SecretBytes> phraseCopy(std::move(phrase));
    const WipedText words(takeTrimmedText(phraseCopy));
    SuiWalletService service;
    if (!key.text.isEmpty()) {
        SuiAccountModel account = service.importFromPrivateKeyBase64(key.text);
        const WipedText accountKey(std::move(account.privateKeyBase64));
        co_return account.address;
    }
    if (words.text.isEmpty()) co_return std::nullopt;
    QCoro::Task<SuiAccountModel> deriving = service.deriveFromMnemonicAsync(words.text, index);
    SuiAccountModel account = co_await std::move(deriving);
    // A derived account carries a private key as well, so this path overwrites it just like the
    // import path.
    const WipedText accountKey(std::move(account.privateKeyBase64));
    co_return account.address;
}

// Tries three sources: the stored Tron key, the phrase, and last the stored EVM key. The first one
// present decides, so an error in either of the first two is thrown and does not fall through to
// the next.
QCoro::Task<std::optional<QString>> tronAddress(std::shared_ptr<VaultService> vault, SecretBytes phrase, int index)
{
    QCoro::Task<std::optional<SecretBytes>> loading = vault->loadTronPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loading);
    const WipedText key(takeTrimmedText(stored));
    std::optional<SecretBytes> phraseCopy(std::move(phrase));
    const WipedText words(takeTrimmedText(phraseCopy));
    TronWalletService service;
    if (!key.text.isEmpty()) {
        TronAccountModel account = service.importFromPrivateKeyHex(key.text);
        const WipedText accountKey(std::move(account.privateKeyHex));
        co_return account.address;
    }
    if (!words.text.isEmpty()) {
        QCoro::Task<TronAccountModel> deriving = service.deriveFromMnemonicAsync(words.text, index);
        TronAccountModel account = co_await std::move(deriving);
        const WipedText accountKey(std::move(account.privateKeyHex));
        co_return account.address;
    }
    // Tron and EVM accounts both use secp256k1 keys, so a wallet imported by its EVM key alone can
    // still have a Tron address.
    QCoro::Task<std::optional<SecretBytes>> evmLoading = vault->loadPrivateKey();
    std::optional<SecretBytes> evmStored = co_await std::move(evmLoading);
    const WipedText evmKey(takeTrimmedText(evmStored));
    if (evmKey.text.isEmpty()) co_return std::nullopt;
    // Declared outside the `try` so that a failed import leaves it empty, which means no address
    // and not an error.
    std::optional<QString> address;
    try {
        TronAccountModel account = service.importFromPrivateKeyHex(evmKey.text);
        const WipedText accountKey(std::move(account.privateKeyHex));
        address = account.address;
    } catch (const std::exception&) {
        // A stored EVM key that is no Tron key gives no Tron address.
    }
    co_return address;
}

QCoro::Task<std::optional<QString>> noAddress()
{
    co_return std::nullopt;
}

} // namespace

QCoro::Task<std::optional<QString>> HomeMultiChainBalanceAggregator::resolveAddress(ChainFamily family,
                                                                                   int accountIndex,
                                                                                   std::optional<QString> evmAddress,
                                                                                   std::optional<SecretBytes> mnemonic,
                                                                                   std::shared_ptr<VaultService> vault)
{
    // Callers may pass null and get a vault service made for this call.
    if (!vault) vault = std::make_shared<VaultService>();
    const int index = std::max(0, accountIndex);
    // The phrase moves into the family's coroutine, which wipes it; here it is dropped.
    SecretBytes phrase = mnemonic ? std::move(*mnemonic) : SecretBytes();
    if (mnemonic) mnemonic->clear();
    if (family == ChainFamily::evm) {
        // An EVM address is given by the caller and never derived here, so the phrase is not
        // needed. A blank address counts as none.
        phrase.clear();
        const QString address = evmAddress ? evmAddress->trimmed() : QString();
        if (address.isEmpty()) co_return std::nullopt;
        co_return address;
    }
    // Remains in place for a family without a branch below, such as Monero, and then resolves to
    // no address.
    QCoro::Task<std::optional<QString>> resolving = noAddress();
    if (family == ChainFamily::solana) resolving = solanaAddress(vault, std::move(phrase), index);
    else if (family == ChainFamily::bitcoin) resolving = bitcoinAddress(vault, std::move(phrase), index);
    else if (family == ChainFamily::sui) resolving = suiAddress(vault, std::move(phrase), index);
    else if (family == ChainFamily::tron) resolving = tronAddress(vault, std::move(phrase), index);
    // Matters for a family that took no phrase; in the other cases it has already been moved from.
    phrase.clear();
    const std::optional<QString> address = co_await std::move(resolving);
    co_return address;
}

namespace {

// Kept apart because the caller throws FormatError for a wrong type but RangeError for a number it
// cannot hold.
enum class SatsRead { ok, notNumber, outOfRange };

/// A satoshi sum of the summary: missing counts as 0; it must be a number in 0..2^63.
SatsRead readSatsSum(const QJsonValue& value, qint64& out)
{
    out = 0;
    if (value.isUndefined()) return SatsRead::ok;
    if (!value.isDouble()) return SatsRead::notNumber;
    // Marks "no exact integer". The marker is itself negative, so a value that really equals it
    // takes the slower path below and is refused there as negative.
    constexpr qint64 notIntegral = std::numeric_limits<qint64>::min();
    const qint64 integral = value.toInteger(notIntegral);
    if (integral != notIntegral) {
        if (integral < 0) return SatsRead::outOfRange;
        out = integral;
        return SatsRead::ok;
    }
    // A fraction or a number beyond 64 bits; summaries carry whole satoshi, so a fraction is
    // cut as the integer conversion does, and anything outside the range is refused.
    const double number = value.toDouble();
    // The limit is 2^63, which a double holds exactly; the largest qint64 would round up to it.
    // Everything below it converts without overflow: 1234.7 becomes 1234.
    if (!std::isfinite(number) || number < 0 || number >= 9223372036854775808.0) return SatsRead::outOfRange;
    out = static_cast<qint64>(number);
    return SatsRead::ok;
}

} // namespace

// Adds up what was received and what was spent over confirmed and pending transactions, then
// subtracts once. With 150'000 funded and 50'000 spent on chain and 20'000 spent in the mempool,
// the balance is 150'000 - 70'000 = 80'000. Subtracting per section would go below zero for that
// mempool part.
qint64 HomeMultiChainBalanceAggregator::bitcoinBalanceSats(const QJsonObject& summary)
{
    const FormatError invalid(QStringLiteral("Invalid address summary response"));
    // Each sum is below 2^63, so two of them fit 64 unsigned bits.
    quint64 funded = 0;
    quint64 spent = 0;
    for (const char* statsName : {"chain_stats", "mempool_stats"}) {
        const QJsonValue statsValue = summary.value(QLatin1String(statsName));
        // A missing section counts as zero, like a missing sum; a section of another type, null
        // included, is refused.
        if (statsValue.isUndefined()) continue;
        if (!statsValue.isObject()) throw invalid;
        const QJsonObject stats = statsValue.toObject();
        for (const char* sumName : {"funded_txo_sum", "spent_txo_sum"}) {
            qint64 sats = 0;
            switch (readSatsSum(stats.value(QLatin1String(sumName)), sats)) {
            case SatsRead::ok: break;
            case SatsRead::notNumber: throw invalid;
            case SatsRead::outOfRange:
                throw RangeError(QStringLiteral("Invalid address summary response: %1.%2 is out of range")
                                     .arg(QLatin1String(statsName), QLatin1String(sumName)));
            }
            (QLatin1String(sumName) == QLatin1String("funded_txo_sum") ? funded : spent) += quint64(sats);
        }
    }
    // Must come before the subtraction, which would wrap around to a huge number in unsigned
    // arithmetic.
    if (spent > funded) throw RangeError(QStringLiteral("Invalid address summary response: spent exceeds funded"));
    const quint64 balance = funded - spent;
    // `funded` can reach almost 2^64, so the difference may still be too large for the signed
    // result.
    if (balance > quint64(std::numeric_limits<qint64>::max())) {
        throw RangeError(QStringLiteral("Invalid address summary response: balance is out of range"));
    }
    return static_cast<qint64>(balance);
}

HomeMiniBalanceMap HomeMultiChainBalanceAggregator::loadPersistedCache()
{
    HomeMiniBalanceMap cache;
    try {
        const std::optional<QString> stored = PreferencesStore::instance().getString(QString::fromLatin1(kCacheKey));
        // The length is tested before parsing, so an oversized text costs no JSON work.
        if (!stored || stored->isEmpty() || stored->size() > kMaxPersistedCacheChars) return {};
        const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
        if (!document.isObject()) return {};
        const QJsonObject json = document.object();
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (!it.value().isObject()) continue;
            // Throws on a field of the wrong type, and the handler below then drops the whole
            // cache; members that are no objects or have no symbol are merely skipped.
            HomeMiniBalance balance = HomeMiniBalance::fromJson(it.value().toObject());
            if (balance.symbol.isEmpty()) continue;
            // Counts accepted entries only, so skipped members do not use up the limit.
            if (cache.size() >= kMaxPersistedEntries) break;
            cache.insert(it.key(), std::move(balance));
        }
    } catch (const std::exception&) {
        return {};
    }
    return cache;
}

HomeMiniBalanceMap HomeMultiChainBalanceAggregator::mergePriceSnapshots(const HomeMiniBalanceMap& balances,
                                                                        const PriceSnapshotMap& prices,
                                                                        const QString& currency)
{
    HomeMiniBalanceMap merged;
    for (const auto& [key, balance] : balances) {
        HomeMiniBalance entry = balance;
        // A value priced in another currency (or in an unknown one) never joins this list.
        if (entry.fiatValue && entry.fiatCurrency != currency) {
            entry.fiatValue.reset();
            entry.fiatCurrency.reset();
        }
        // Looks the coin up by map key, not by `balance.symbol`; an entry under an unknown key
        // passes through unpriced.
        const Coin* coin = coinOf(key);
        if (!prices.isEmpty() && coin && entry.amount) {
            const auto snapshot = prices.constFind(coin->coinGeckoId);
            // Without a price for this coin, an earlier value in the same currency stays as it is.
            if (snapshot != prices.cend() && snapshot->price) {
                // An amount of 1.5 at a price of 2000 gives 3000. A product that overflows to
                // infinity is not stored and leaves the entry as it was.
                const double value = *entry.amount * *snapshot->price;
                if (std::isfinite(value)) {
                    entry.fiatValue = value;
                    entry.fiatCurrency = currency;
                }
            }
        }
        merged.insert(key, std::move(entry));
    }
    return merged;
}

// Clears memory only. The stored form remains, and the next `loadBalances` fills the empty cache
// from it, so `force` is the way to get new readings.
void HomeMultiChainBalanceAggregator::clearMemoryCache() { m_state->memoryCache = {}; }

} // namespace corvane
