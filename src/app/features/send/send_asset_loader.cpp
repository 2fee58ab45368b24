/*
 * Loads what the send wizard can offer: one account per chain family and the list of sendable
 * assets. A snapshot of wallet state goes through `load` into `runLoad`, which first fetches the
 * native balances, then resolves the accounts from vault keys or the recovery phrase, and finally
 * builds native entries followed by tokens. The token lists need the resolved addresses, so they
 * come last, and a list that fails comes back empty without costing the rest. Key material is used
 * only to obtain addresses; the result carries addresses and the source of each key.
 */
#include "features/send/send_asset_loader.h"

#include "core/bitcoin/btc_wallet_service.h"
#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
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
#include "state/wallet_provider.h"
#include "utils/decimal_amount.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

/// A native entry of one family; available exactly when the family has an account.
SendAsset nativeEntry(QString id, QString symbol, QString label, qint64 chainId, int decimals,
                      const HomeMiniBalanceMap& balances, const QString& balanceKey, const SendAccounts& accounts,
                      const QString& accountKey, const QString& userCurrency)
{
    // Balance and fiat value start at 0 and are overwritten only by usable figures, so a missing
    // or failed balance still gives an entry.
    SendAsset asset;
    asset.id = std::move(id);
    asset.symbol = std::move(symbol);
    asset.networkLabel = std::move(label);
    asset.chainId = chainId;
    asset.decimals = decimals;
    // The user's currency is the default; a reported code replaces it only together with a finite
    // fiat value, so value and code stay a pair.
    asset.fiatCurrency = userCurrency;
    if (const HomeMiniBalance* b = balances.find(balanceKey)) {
        // A missing, infinite, NaN or negative amount leaves the balance at 0.
        if (b->amount && std::isfinite(*b->amount) && *b->amount >= 0) asset.balance = *b->amount;
        if (b->fiatValue && std::isfinite(*b->fiatValue)) {
            asset.fiatValue = *b->fiatValue;
            if (b->fiatCurrency) asset.fiatCurrency = b->fiatCurrency->toUpper();
        }
    }
    const auto account = accounts.constFind(accountKey);
    asset.ownerAddress = account == accounts.cend() ? QString() : account->address;
    // Availability follows from the address alone. A native with an account but balance 0 is
    // available, though `isChoosable` still refuses it.
    asset.available = !asset.ownerAddress.isEmpty();
    return asset;
}

/// A token row's balance text as a positive number, or nothing.
std::optional<double> positiveBalance(const QString& text)
{
    // Text that is no plain decimal and text worth zero, such as "0.000", both give nothing, so
    // the caller can drop the row with one test.
    const std::optional<double> value = SendAssetLoader::plainDecimal(text.trimmed());
    if (!value || !(*value > 0)) return std::nullopt;
    return value;
}

// Recognises SUI itself among the coin rows. It already has its native entry, so the coin list has
// to leave it out or it would appear twice.
bool isNativeSuiCoinType(const QString& coinType)
{
    // The node may spell the framework address short or padded to 64 hex digits.
    static const QRegularExpression native(QStringLiteral("^0x0*2::sui::SUI$"), QRegularExpression::CaseInsensitiveOption);
    // "0x2::sui::SUI" and "0x0002::sui::SUI" match; "0x12::sui::SUI" does not, because only zeros
    // may stand before the 2.
    return native.match(coinType.trimmed()).hasMatch();
}

/// What the account resolution reads; the phrase is wiped with it. The loader holds it while
/// it awaits each family in turn, so the resolvers take it by pointer.
struct AccountLookup {
    // Shared ownership keeps the vault alive while a resolver is suspended, even if the loader is
    // gone.
    std::shared_ptr<VaultService> vault;
    int accountIndex = 0;
    WipedText words;
    const QString& phrase() const { return words.text; }
};

// A key stored for the family wins over the recovery phrase, and the source returned records which
// one was used, so that a send can go back to the same one. There is no catch here: an exception
// from the vault or the wallet service ends the whole load.
QCoro::Task<std::optional<ResolvedAccount>> resolveBitcoin(const AccountLookup* lookup)
{
    auto loadBitcoinPrivateKeyTask = lookup->vault->loadBitcoinPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loadBitcoinPrivateKeyTask);
    const WipedText key(takeTrimmedText(stored));
    if (!key.text.isEmpty()) {
        BtcAccountModel account = BtcWalletService().importFromPrivateKey(key.text);
        // The model carries the private key as text, but only the address is needed, so the key is
        // wiped before returning.
        wipeText(account.privateKeyHex);
        co_return ResolvedAccount{account.address, SendKeySource::vaultKey, lookup->accountIndex};
    }
    // Neither key nor phrase means no account; the caller then leaves the family out of the map.
    if (lookup->phrase().isEmpty()) co_return std::nullopt;
    // A named local, so that the service stays alive in the coroutine's frame while the derivation
    // is suspended.
    const BtcWalletService service;
    QCoro::Task<BtcAccountModel> derivation = service.deriveFromMnemonicAsync(lookup->phrase(), lookup->accountIndex);
    BtcAccountModel account = co_await std::move(derivation);
    wipeText(account.privateKeyHex);
    co_return ResolvedAccount{account.address, SendKeySource::mnemonic, lookup->accountIndex};
}

// Follows the order of the Bitcoin resolver: stored key first, then the phrase at `accountIndex`.
QCoro::Task<std::optional<ResolvedAccount>> resolveSolana(const AccountLookup* lookup)
{
    auto loadSolanaPrivateKeyTask = lookup->vault->loadSolanaPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loadSolanaPrivateKeyTask);
    const WipedText key(takeTrimmedText(stored));
    if (!key.text.isEmpty()) {
        SolanaAccountModel account = SolanaWalletService().importFromPrivateKeyBase58(key.text);
        wipeText(account.privateKeyBase58);
        // On Solana the public key itself is the address.
        co_return ResolvedAccount{account.publicKey, SendKeySource::vaultKey, lookup->accountIndex};
    }
    if (lookup->phrase().isEmpty()) co_return std::nullopt;
    const SolanaWalletService service;
    QCoro::Task<SolanaAccountModel> derivation = service.deriveFromMnemonicAsync(lookup->phrase(), lookup->accountIndex);
    SolanaAccountModel account = co_await std::move(derivation);
    wipeText(account.privateKeyBase58);
    co_return ResolvedAccount{account.publicKey, SendKeySource::mnemonic, lookup->accountIndex};
}

// Same order of sources again; only the key encoding, base64, and the model differ.
QCoro::Task<std::optional<ResolvedAccount>> resolveSui(const AccountLookup* lookup)
{
    auto loadSuiPrivateKeyTask = lookup->vault->loadSuiPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loadSuiPrivateKeyTask);
    const WipedText key(takeTrimmedText(stored));
    if (!key.text.isEmpty()) {
        SuiAccountModel account = SuiWalletService().importFromPrivateKeyBase64(key.text);
        wipeText(account.privateKeyBase64);
        co_return ResolvedAccount{account.address, SendKeySource::vaultKey, lookup->accountIndex};
    }
    if (lookup->phrase().isEmpty()) co_return std::nullopt;
    const SuiWalletService service;
    QCoro::Task<SuiAccountModel> derivation = service.deriveFromMnemonicAsync(lookup->phrase(), lookup->accountIndex);
    SuiAccountModel account = co_await std::move(derivation);
    wipeText(account.privateKeyBase64);
    co_return ResolvedAccount{account.address, SendKeySource::mnemonic, lookup->accountIndex};
}

// Tries three sources in turn: the stored Tron key, the recovery phrase, and last the vault's EVM
// key. The third is reached only when the first two are empty, so a wallet with a phrase never
// gets its Tron account from the EVM key.
QCoro::Task<std::optional<ResolvedAccount>> resolveTron(const AccountLookup* lookup)
{
    auto loadTronPrivateKeyTask = lookup->vault->loadTronPrivateKey();
    std::optional<SecretBytes> stored = co_await std::move(loadTronPrivateKeyTask);
    const WipedText key(takeTrimmedText(stored));
    if (!key.text.isEmpty()) {
        TronAccountModel account = TronWalletService().importFromPrivateKeyHex(key.text);
        wipeText(account.privateKeyHex);
        co_return ResolvedAccount{account.address, SendKeySource::vaultKey, lookup->accountIndex};
    }
    if (!lookup->phrase().isEmpty()) {
        const TronWalletService service;
        QCoro::Task<TronAccountModel> derivation = service.deriveFromMnemonicAsync(lookup->phrase(), lookup->accountIndex);
        TronAccountModel account = co_await std::move(derivation);
        wipeText(account.privateKeyHex);
        co_return ResolvedAccount{account.address, SendKeySource::mnemonic, lookup->accountIndex};
    }
    auto loadPrivateKeyTask = lookup->vault->loadPrivateKey();
    std::optional<SecretBytes> evmStored = co_await std::move(loadPrivateKeyTask);
    const WipedText evmKey(takeTrimmedText(evmStored));
    if (evmKey.text.isEmpty()) co_return std::nullopt;
    // Stored with "0x", which the Tron import accepts in lower case only.
    QString hex = evmKey.text;
    // Only the two prefix characters change: "0XAB12" becomes "0xAB12", and the digits keep their
    // case.
    if (hex.startsWith(QLatin1String("0X"))) hex.replace(0, 2, QStringLiteral("0x"));
    // Declared outside the try block so that success and failure both run on to the wipe of `hex`
    // below and then return from one place.
    std::optional<ResolvedAccount> resolved;
    try {
        TronAccountModel account = TronWalletService().importFromPrivateKeyHex(hex);
        wipeText(account.privateKeyHex);
        resolved = ResolvedAccount{account.address, SendKeySource::evmVaultKey, lookup->accountIndex};
    } catch (const std::exception&) {
        // A stored EVM key that is no Tron key gives no Tron account, as on the home strip.
    }
    // `hex` is a plain string, not a `WipedText`, so nothing clears it at the end of the scope and
    // it has to be wiped by hand.
    wipeText(hex);
    co_return resolved;
}

// Lists the SPL tokens of `owner`. The arguments are taken by value because a coroutine keeps its
// parameters in its own frame, and references could dangle across a suspension.
QCoro::Task<QList<SendAsset>> splEntries(QString owner, std::chrono::milliseconds timeout)
{
    QList<SendAsset> entries;
    try {
        ChainRegistry& registry = ChainRegistry::instance();
        auto initTask = registry.init();
        // The registry must be initialised before its RPC address for the family is read.
        co_await std::move(initTask);
        SolanaRpcService rpc = SolanaRpcService::withFallbacks(registry.rpcUrl(ChainFamily::solana));
        // Set before the token service is built from `rpc`, so the limit is in place for the
        // service's requests.
        rpc.timeout = timeout;
        SolanaTokenService service(rpc);
        auto loadSplTokenBalancesTask = service.loadSplTokenBalances(owner);
        const QList<SolanaTokenBalanceModel> rows = co_await std::move(loadSplTokenBalancesTask);
        for (const SolanaTokenBalanceModel& row : rows) {
            SendAsset asset;
            // The id is lower-cased, but `splMint` keeps the exact spelling: base58 is
            // case-sensitive, so a mint cannot be recovered from the id.
            asset.id = QStringLiteral("spl_") + row.mint.toLower();
            asset.symbol = row.symbol;
            asset.networkLabel = QStringLiteral("Solana (") + row.name + u')';
            asset.chainId = send_chain::solana;
            // A NaN, infinite or negative amount becomes 0. Such a row stays in the list but is
            // marked unavailable, whereas the Tron and Sui lists drop rows without a positive
            // balance.
            asset.balance = std::isfinite(row.approxAmount) && row.approxAmount > 0 ? row.approxAmount : 0;
            asset.ownerAddress = owner;
            asset.available = asset.balance > 0;
            asset.splMint = row.mint;
            asset.splTokenAccount = row.tokenAccount;
            asset.decimals = row.decimals;
            // The exact amount travels beside the rounded `balance`, which is meant for display.
            asset.balanceAtomic = row.amount;
            entries.append(asset);
        }
    } catch (...) {
        // Whatever fails, the list is emptied, so the caller gets either the full set of rows or
        // none, never a part of it.
        entries.clear();
    }
    co_return entries;
}

// Works like the SPL list, but the balance comes as text, so it has to be read and checked before
// an entry is made.
QCoro::Task<QList<SendAsset>> trc20Entries(QString owner, std::chrono::milliseconds timeout)
{
    QList<SendAsset> entries;
    try {
        ChainRegistry& registry = ChainRegistry::instance();
        auto initTask = registry.init();
        co_await std::move(initTask);
        TronRpcService rpc = TronRpcService::withFallbacks(registry.rpcUrl(ChainFamily::tron));
        rpc.setTimeout(timeout);
        TronTokenService service(rpc);
        auto loadTrc20BalancesTask = service.loadTrc20Balances(owner);
        const QList<TronTokenBalanceModel> rows = co_await std::move(loadTrc20BalancesTask);
        for (const TronTokenBalanceModel& row : rows) {
            const std::optional<double> balance = positiveBalance(row.formattedBalance);
            // Zero and unreadable balances are skipped, which is why the entries below can be
            // marked available without a further test.
            if (!balance) continue;
            SendAsset asset;
            asset.id = QStringLiteral("trc20_") + row.contractAddress.toLower();
            asset.symbol = row.symbol;
            // A token without a name shows its symbol in the brackets, as in "Tron (ABC)".
            asset.networkLabel = QStringLiteral("Tron (") + row.name.value_or(row.symbol) + u')';
            asset.chainId = send_chain::tron;
            asset.balance = *balance;
            asset.ownerAddress = owner;
            asset.available = true;
            asset.trc20Address = row.contractAddress;
            asset.decimals = row.decimals;
            // Parses the original text rather than the double, which would lose digits: "1.5" with
            // 6 decimals is 1500000. If the text does not fit, the field stays empty and the
            // approximate balance is what remains.
            asset.balanceAtomic = tryParseDecimalToAtomicUnits(row.formattedBalance.trimmed(), row.decimals);
            entries.append(asset);
        }
    } catch (...) {
        entries.clear();
    }
    co_return entries;
}

// Lists the coins of `owner` other than SUI. As in the other token lists, any failure gives an
// empty list and the load goes on.
QCoro::Task<QList<SendAsset>> suiCoinEntries(QString owner, std::chrono::milliseconds timeout)
{
    QList<SendAsset> entries;
    try {
        ChainRegistry& registry = ChainRegistry::instance();
        auto initTask = registry.init();
        co_await std::move(initTask);
        SuiRpcService rpc = SuiRpcService::withFallbacks(registry.rpcUrl(ChainFamily::sui));
        rpc.setTimeout(timeout);
        const SuiAssetService service(rpc);
        auto loadAllCoinBalancesTask = service.loadAllCoinBalances(owner);
        const QList<SuiCoinBalanceModel> rows = co_await std::move(loadAllCoinBalancesTask);
        for (const SuiCoinBalanceModel& row : rows) {
            if (isNativeSuiCoinType(row.coinType)) continue;
            const std::optional<double> balance = positiveBalance(row.formattedBalance);
            if (!balance) continue;
            SendAsset asset;
            // As with the other tokens, the lower-cased form serves as the id only, and
            // `suiCoinType` keeps the type as the node spelled it.
            asset.id = QStringLiteral("sui_coin_") + row.coinType.toLower();
            asset.symbol = row.symbol;
            asset.networkLabel = QStringLiteral("Sui (") + row.symbol + u')';
            asset.chainId = send_chain::sui;
            asset.balance = *balance;
            asset.ownerAddress = owner;
            asset.available = true;
            asset.suiCoinType = row.coinType;
            asset.decimals = row.decimals;
            asset.balanceAtomic = tryParseDecimalToAtomicUnits(row.formattedBalance.trimmed(), row.decimals);
            entries.append(asset);
        }
    } catch (...) {
        entries.clear();
    }
    co_return entries;
}

// Runs the whole load in sequence. The parameters are values or shared pointers and live in this
// coroutine's frame, so the work does not depend on the loader or the wallet provider once it has
// started.
QCoro::Task<SendAssetLoadResult> runLoad(std::shared_ptr<HomeMultiChainBalanceAggregator> aggregator,
                                         std::shared_ptr<VaultService> vault, SendAssetLoader::Options options,
                                         SendWalletSnapshot snapshot, std::optional<SecretBytes> mnemonic)
{
    // Entries carry the code in upper case while the aggregator is given it in lower case: " eur "
    // becomes "EUR" here and "eur" for the call below.
    const QString userCurrency = snapshot.fiatCurrency.trimmed().toUpper();
    std::optional<QString> evmAddress;
    // A missing or blank address leaves `evmAddress` empty. Then there is no EVM account, the EVM
    // native is unavailable and the ERC-20 rows are skipped.
    if (snapshot.evmAddress && !snapshot.evmAddress->trimmed().isEmpty()) {
        evmAddress = snapshot.evmAddress->trimmed().toLower();
    }

    // The aggregator belongs to the loader and is shared by its loads, so the options are written
    // to it before each use.
    aggregator->endpoints = options.balanceEndpoints;
    aggregator->nodeTimeout = options.nodeTimeout;
    QCoro::Task<HomeMiniBalanceMap> balanceLoad =
        aggregator->loadBalances(snapshot.accountIndex, evmAddress, true, mnemonic, userCurrency.toLower());
    const HomeMiniBalanceMap balances = co_await std::move(balanceLoad);

    // The resolvers receive a pointer to this local. That holds because each of them is awaited to
    // its end before this frame can go away.
    AccountLookup lookup;
    lookup.vault = std::move(vault);
    // A negative index is treated as the first account, so -1 becomes 0.
    lookup.accountIndex = std::max(0, snapshot.accountIndex);
    // The phrase is taken over only now, because the balance load above still needed `mnemonic`.
    lookup.words.text = takeTrimmedText(mnemonic);

    SendAccounts accounts;
    // No key is looked up for the EVM account: wallet state signs for it, so the address is
    // enough.
    if (evmAddress) accounts.insert(QStringLiteral("ethereum"), ResolvedAccount{*evmAddress, SendKeySource::walletState, lookup.accountIndex});
    auto resolveBitcoinTask = resolveBitcoin(&lookup);
    std::optional<ResolvedAccount> btc = co_await std::move(resolveBitcoinTask);
    if (btc) accounts.insert(QStringLiteral("bitcoin"), *btc);
    auto resolveSolanaTask = resolveSolana(&lookup);
    std::optional<ResolvedAccount> sol = co_await std::move(resolveSolanaTask);
    if (sol) accounts.insert(QStringLiteral("solana"), *sol);
    auto resolveSuiTask = resolveSui(&lookup);
    std::optional<ResolvedAccount> sui = co_await std::move(resolveSuiTask);
    if (sui) accounts.insert(QStringLiteral("sui"), *sui);
    auto resolveTronTask = resolveTron(&lookup);
    std::optional<ResolvedAccount> tron = co_await std::move(resolveTronTask);
    if (tron) accounts.insert(QStringLiteral("tron"), *tron);

    // The EVM native keeps the id "ethereum" whichever network is chosen here; symbol, label and
    // chain id tell the network.
    const ChainModel evmNetwork = SendAssetLoader::evmNetworkFor(snapshot);
    QList<SendAsset> assets;
    // Given an empty balance map on purpose, which leaves balance and value at 0; the EVM figures
    // have two possible sources and are filled in below.
    SendAsset eth = nativeEntry(QStringLiteral("ethereum"), evmNetwork.symbol, evmNetwork.name, evmNetwork.chainId, 18,
                                HomeMiniBalanceMap{}, QString(), accounts, QStringLiteral("ethereum"), userCurrency);
    // The balance service's "ETH" is Ethereum's own; any other EVM network (some also call
    // their coin ETH) shows wallet state's balance there.
    const HomeMiniBalance* ethBalance = evmNetwork.chainId == 1 ? balances.find(QStringLiteral("ETH")) : nullptr;
    if (ethBalance && ethBalance->amount && std::isfinite(*ethBalance->amount) && *ethBalance->amount >= 0) {
        eth.balance = *ethBalance->amount;
    } else {
        // The fallback is wallet state's own balance text. Text that is no plain decimal counts as
        // 0.
        eth.balance = SendAssetLoader::plainDecimal(snapshot.nativeBalanceText.trimmed()).value_or(0);
    }
    // A value from the balance service wins and may bring its own currency. Otherwise the value is
    // price times balance in the user's currency, so a price of 2000 and a balance of 1.5 give
    // 3000. Without a usable price it stays 0.
    if (ethBalance && ethBalance->fiatValue && std::isfinite(*ethBalance->fiatValue)) {
        eth.fiatValue = *ethBalance->fiatValue;
        if (ethBalance->fiatCurrency) eth.fiatCurrency = ethBalance->fiatCurrency->toUpper();
    } else if (std::isfinite(snapshot.nativePrice) && snapshot.nativePrice > 0) {
        eth.fiatValue = snapshot.nativePrice * eth.balance;
    }
    // The five natives are always added, in this order, with or without an account. The result is
    // therefore never empty, and the EVM native is the first entry that the selection functions
    // fall back on.
    assets.append(eth);
    assets.append(nativeEntry(QStringLiteral("btc"), QStringLiteral("BTC"), QStringLiteral("Bitcoin"), send_chain::bitcoin,
                              8, balances, QStringLiteral("BTC"), accounts, QStringLiteral("bitcoin"), userCurrency));
    assets.append(nativeEntry(QStringLiteral("solana"), QStringLiteral("SOL"), QStringLiteral("Solana"), send_chain::solana,
                              9, balances, QStringLiteral("SOL"), accounts, QStringLiteral("solana"), userCurrency));
    assets.append(nativeEntry(QStringLiteral("sui"), QStringLiteral("SUI"), QStringLiteral("Sui"), send_chain::sui, 9,
                              balances, QStringLiteral("SUI"), accounts, QStringLiteral("sui"), userCurrency));
    assets.append(nativeEntry(QStringLiteral("tron"), QStringLiteral("TRX"), QStringLiteral("Tron"), send_chain::tron, 6,
                              balances, QStringLiteral("TRX"), accounts, QStringLiteral("tron"), userCurrency));

    if (evmAddress) {
        for (const TokenModel& token : snapshot.tokens) {
            // The network's own coin has its entry already.
            if (token.isNative) continue;
            SendAsset asset;
            asset.id = QStringLiteral("erc20_") + token.address.toLower();
            asset.symbol = token.symbol;
            asset.networkLabel = evmNetwork.name + QStringLiteral(" (") + token.name + u')';
            asset.chainId = evmNetwork.chainId;
            // The double is only for display, for example 1500000 units at 6 decimals as 1.5.
            // Availability and `balanceAtomic` below use the exact integer, so rounding cannot
            // make a held token unavailable.
            const double whole = approximateAtomicUnits(token.balance, token.decimals);
            asset.balance = std::isfinite(whole) && whole > 0 ? whole : 0;
            const std::optional<double> usd = token.balanceUsd();
            // An unknown price gives value 0, still labelled USD, since ERC-20 values are never in
            // the user's own currency.
            asset.fiatValue = usd && std::isfinite(*usd) ? *usd : 0;
            asset.fiatCurrency = QStringLiteral("USD");
            asset.ownerAddress = *evmAddress;
            asset.available = token.balance > 0;
            asset.erc20Address = token.address;
            asset.decimals = token.decimals;
            asset.balanceAtomic = token.balance;
            assets.append(asset);
        }
    }
    // Each co_await stands alone in its statement (GCC 12 mishandles them inside calls).
    const QString solanaOwner = accounts.value(QStringLiteral("solana")).address;
    const QString tronOwner = accounts.value(QStringLiteral("tron")).address;
    const QString suiOwner = accounts.value(QStringLiteral("sui")).address;
    // The three token lists are fetched one after another, so their waiting times add up, and
    // their rows keep a fixed order: SPL, TRC-20, then Sui coins.
    if (!solanaOwner.isEmpty()) {
        auto splEntriesTask = splEntries(solanaOwner, options.nodeTimeout);
        const QList<SendAsset> rows = co_await std::move(splEntriesTask);
        assets.append(rows);
    }
    if (!tronOwner.isEmpty()) {
        auto trc20EntriesTask = trc20Entries(tronOwner, options.nodeTimeout);
        const QList<SendAsset> rows = co_await std::move(trc20EntriesTask);
        assets.append(rows);
    }
    if (!suiOwner.isEmpty()) {
        auto suiCoinEntriesTask = suiCoinEntries(suiOwner, options.nodeTimeout);
        const QList<SendAsset> rows = co_await std::move(suiCoinEntriesTask);
        assets.append(rows);
    }
    co_return SendAssetLoadResult{std::move(accounts), std::move(assets)};
}

} // namespace

// Reads everything from the provider in one synchronous pass. The load then works on this copy, so
// a change of account or network while it runs cannot mix two states in one result.
SendWalletSnapshot SendWalletSnapshot::of(const WalletProvider& wallet)
{
    SendWalletSnapshot s;
    s.accountIndex = wallet.currentAccountIndex();
    s.evmAddress = wallet.address();
    s.selectedNetwork = wallet.currentChain();
    s.nativeBalanceText = wallet.nativeBalance();
    s.nativePrice = wallet.nativePrice();
    s.fiatCurrency = wallet.fiatCurrency();
    s.tokens = wallet.tokens();
    s.allNetworks = wallet.allNetworks();
    return s;
}

// Aggregator and vault are held by shared pointers so that a running load can keep them beyond the
// loader's life.
SendAssetLoader::SendAssetLoader(Options options)
    : m_options(std::move(options)), m_aggregator(std::make_shared<HomeMultiChainBalanceAggregator>()),
      m_vault(std::make_shared<VaultService>())
{
}

// Not a coroutine itself: it copies the members into the arguments of `runLoad` and hands back
// that task, so `this` is not used after the call returns.
QCoro::Task<SendAssetLoadResult> SendAssetLoader::load(SendWalletSnapshot snapshot,
                                                       std::optional<SecretBytes> mnemonic) const
{
    // Everything the load needs is handed over by value: the loader may go before it ends.
    return runLoad(m_aggregator, m_vault, m_options, std::move(snapshot), std::move(mnemonic));
}

// Chooses the network for the EVM entries in three steps: the selected one if it is EVM with a
// positive chain id, else the first EVM network in the list, else a built-in Ethereum. With Solana
// selected, the wizard thus still offers an EVM network.
ChainModel SendAssetLoader::evmNetworkFor(const SendWalletSnapshot& snapshot)
{
    if (snapshot.selectedNetwork.chainFamily == ChainFamily::evm && snapshot.selectedNetwork.chainId > 0) {
        return snapshot.selectedNetwork;
    }
    for (const ChainModel& network : snapshot.allNetworks) {
        if (network.chainFamily == ChainFamily::evm) return network;
    }
    ChainModel ethereum;
    ethereum.chainId = 1;
    ethereum.name = QStringLiteral("Ethereum");
    ethereum.symbol = QStringLiteral("ETH");
    ethereum.chainFamily = ChainFamily::evm;
    return ethereum;
}

std::optional<double> SendAssetLoader::plainDecimal(const QString& text)
{
    // Bounded before the pattern runs; a balance never needs more digits than a uint256.
    if (text.isEmpty() || text.size() > 100) return std::nullopt;
    static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]+)?$"));
    if (!plain.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

} // namespace corvane
