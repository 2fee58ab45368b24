// Balance loading and token rows.
#include "state/wallet_provider.h"

#include "core/bitcoin/btc_rpc_service.h"
#include "core/chain_registry.h"
#include "core/crypto/secret_text.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_token_service.h"
#include "core/sui/sui_rpc_service.h"
#include "core/tron/tron_rpc_service.h"
#include "platform/clock.h"
#include "platform/clock_timer.h"
#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>
#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <algorithm>
#include <vector>

namespace corvane {

// Loads the native balance and the tracked token rows of the selected chain and account, publishes
// them as one list with the native row first, and keeps token metadata cached. One load shares a
// BalancePass between two coroutines that run side by side. Each compares the pass's epoch with
// the current selection after its awaits, so results for a chain or account that was left are
// dropped. Failures are recorded and leave earlier rows or balances in place where these belong to
// the same selection. Stale metadata is refreshed separately, in spaced background slots.
struct WalletProvider::BalancePass {
    // The selection this load was started for. Results are published only while it is still
    // current.
    quint64 epoch = 0;
    /// The non-native rows shown when the load began.
    QList<TokenModel> previousRows;
    // Rows gathered so far, in the order of the tracked identifiers. It grows chunk by chunk and
    // may hold duplicates, which are removed on publishing.
    QList<TokenModel> loaded;
    // Set when the token half ended with an exception, which tells loadBalances not to publish the
    // possibly partial list.
    bool tokensFailed = false;
};

namespace {

// Passes the same number as limit and as minimum of fraction digits, so trailing zeros stay. With
// 18 decimals and 6 digits, 1500000000000000000 becomes 1.500000.
QString fixedDecimals(const BigInt& atomic, int decimals, int fractionDigits)
{
    return formatAtomicUnits(atomic, decimals, fractionDigits, {.groupWhole = false, .minFractionDigits = fractionDigits});
}

// Funded minus spent for one section of the address summary. Missing sections or fields count as
// 0. The result can be negative: a mempool section with nothing funded and 30000 spent gives
// -30000.
qint64 txoSum(const QJsonObject& summary, const QString& section)
{
    const QJsonObject stats = summary.value(section).toObject();
    return stats.value(QStringLiteral("funded_txo_sum")).toInteger(0) - stats.value(QStringLiteral("spent_txo_sum")).toInteger(0);
}

// Digits only: the node's text of atomic units, bounded like every number read from outside.
BigInt parseAtomicText(const QJsonValue& value)
{
    // Only JSON strings are accepted; a JSON number becomes empty text and so 0. Text such as -5
    // or 1e9 also gives 0, because of its first non-digit character.
    const QString text = value.isString() ? value.toString() : QString();
    if (text.isEmpty() || text.size() > kMaxDecimalDigits) return 0;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return 0;
    return parseBigIntDecimal(text).value_or(BigInt(0));
}

} // namespace

// Gives the token that is tracked on a chain even when the user has stored none. Letter case
// differs between the entries, so compare them through the canonical id and not as plain text.
std::optional<QString> WalletProvider::defaultTokenForChain(qint64 chainId)
{
    switch (chainId) {
    case 1: return QStringLiteral("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
    case 137: return QStringLiteral("0x3c499c542cef5e3811e1192ce70d8cc03d5c3359");
    case 56: return QStringLiteral("0x55d398326f99059ff775485246999027b3197955");
    case 42161: return QStringLiteral("0xaf88d065e77c8cC2239327C5EDb3A432268e5831");
    case 10: return QStringLiteral("0x0b2c639c533813f4aa9d7837caf62653d097ff85");
    case 8453: return QStringLiteral("0x833589fCD6eDb6E08f4c7C32D4f71b54bdA02913");
    default: return std::nullopt;
    }
}

// ---- the load ----------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::loadBalances()
{
    QPointer<WalletProvider> self(this);
    // Shared ownership, because both steps hold the pass across their own awaits and it must live
    // until the last of them ends.
    auto pass = std::make_shared<BalancePass>();
    pass->epoch = m_selectionEpoch;
    // Rows of another chain or account are never carried into this one's: after a switch
    // the native answer shows the new native row alone until the tokens come.
    if (m_tokenRowsOwner == tokenRowsOwnerKey())
        for (const TokenModel& row : m_tokens)
            if (!row.isNative) pass->previousRows.append(row);

    // Both halves start now and run side by side; neither throws.
    QCoro::Task<void> native = loadNativeBalanceStep(pass);
    // A QCoro task starts running when it is called, not when it is awaited. Awaiting the two one
    // after the other below therefore does not make them run in sequence.
    QCoro::Task<void> tracked = loadTrackedTokensStep(pass);
    co_await std::move(native);
    if (!self) co_return;
    co_await std::move(tracked);
    if (!self || !isSelectionCurrent(pass->epoch)) co_return;

    // After a failed token load the rows already published stay, rather than fewer rows.
    if (!pass->tokensFailed) {
        // No notification is asked for here, because prices are still to come. The one at the end
        // covers both.
        publishAssets(dedupeLoadedTokenModels(pass->loaded), false);
        // The epoch and the owner key are stored with the rows. The next load uses the key to
        // decide whether rows may be carried over, and the epoch to decide whether their balances
        // may stand in for failed reads.
        m_tokenRowsEpoch = pass->epoch;
        m_tokenRowsOwner = tokenRowsOwnerKey();
    }
    // A price failure is recorded and the load goes on, since balances are useful without prices.
    try {
        auto loadPricesTask = loadPrices();
        co_await std::move(loadPricesTask);
    } catch (...) {
        if (self) recordRefreshError(std::current_exception());
    }
    if (!self || !isSelectionCurrent(pass->epoch)) co_return;
    // Started without being awaited, so slow gas suggestions do not hold up the alert and the
    // notification that follow.
    refreshGasSuggestionsRecordingFailure();
    maybeEmitLowNativeBalanceAlert();
    scheduleNotify();
}

QCoro::Task<void> WalletProvider::refreshGasSuggestionsRecordingFailure()
{
    QPointer<WalletProvider> self(this);
    // Nobody awaits this task, so an exception leaving it would be lost. It is caught and recorded
    // here instead.
    try {
        auto refreshGasSuggestionsTask = refreshGasSuggestions();
        co_await std::move(refreshGasSuggestionsTask);
    } catch (...) {
        if (self) recordRefreshError(std::current_exception());
    }
}

// Stores the native balance and publishes it at once with the previous token rows, so the user
// need not wait for the tokens. Exceptions end here, which loadBalances relies on when it awaits
// the step without a try block.
QCoro::Task<void> WalletProvider::loadNativeBalanceStep(std::shared_ptr<BalancePass> pass)
{
    QPointer<WalletProvider> self(this);
    try {
        auto loadNativeBalanceForCurrentChainTask = loadNativeBalanceForCurrentChain();
        const QPair<BigInt, QString> balance = co_await std::move(loadNativeBalanceForCurrentChainTask);
        if (!self || !isSelectionCurrent(pass->epoch)) co_return;
        // Despite its name this holds the smallest unit of any chain family, such as lamports or
        // satoshis. The text next to it is already scaled for display.
        m_nativeBalanceWei = balance.first;
        m_nativeBalance = balance.second;
        // Marks the balance as read for this selection. If a later read fails under the same
        // epoch, the catch block sees the match and leaves the balance alone.
        m_nativeBalanceEpoch = pass->epoch;
        // The per-account list is updated for EVM chains only, and the index is checked against
        // both ends because the list may be empty or shorter than the account number.
        if (m_currentChain.chainFamily == ChainFamily::evm && m_currentAccountIndex >= 0
            && m_currentAccountIndex < m_accountBalances.size())
            m_accountBalances[m_currentAccountIndex] = balance.second;
        publishAssets(pass->previousRows, true);
    } catch (...) {
        if (!self || !isSelectionCurrent(pass->epoch)) co_return;
        // The native row keeps the previous balance, when it is this chain's and account's.
        if (m_nativeBalanceEpoch != pass->epoch) {
            m_nativeBalanceWei = 0;
            m_nativeBalance = QStringLiteral("0");
            publishAssets(pass->previousRows, true);
        }
        recordRefreshError(std::current_exception());
    }
}

QCoro::Task<void> WalletProvider::loadTrackedTokensStep(std::shared_ptr<BalancePass> pass)
{
    QPointer<WalletProvider> self(this);
    try {
        // Taken before the first await, so the stored list is looked up for the chain this step
        // started on.
        const qint64 chainId = m_currentChain.chainId;
        auto loadTrackedTokenAddressesTask = m_preferences.loadTrackedTokenAddresses();
        const QMap<qint64, QStringList> stored = co_await std::move(loadTrackedTokenAddressesTask);
        if (!self || !isSelectionCurrent(pass->epoch)) co_return;
        QStringList identifiers = stored.value(chainId);
        if (const auto token = defaultTokenForChain(chainId)) identifiers.append(*token);
        identifiers = dedupeTrackedTokenIdentifiers(identifiers);
        QStringList ids;
        // The ids cover the chain's default token too, since it was added before the duplicates
        // were removed.
        for (const QString& identifier : identifiers) ids.append(trackedTokenId(identifier));
        m_trackedTokenIds = ids;

        // Filled only when the previous rows were loaded under this same epoch. After a new
        // selection the map stays empty, and a failed read then shows the loader's own value.
        QHash<QString, BigInt> previousBalances;
        if (m_tokenRowsEpoch == pass->epoch)
            for (const TokenModel& row : pass->previousRows)
                previousBalances.insert(canonicalTokenId(row.address), row.balance);

        // Loads within a piece run together, and the next piece starts when the present one is
        // done. The piece size therefore limits how many token loads are open at once.
        for (const QStringList& piece : chunkListForConcurrency(identifiers)) {
            std::vector<QCoro::Task<std::optional<LoadedTokenRow>>> loads;
            for (const QString& identifier : piece) loads.push_back(safeLoadTrackedTokenAsset(identifier));
            QList<std::optional<LoadedTokenRow>> results;
            // Awaiting in list order keeps the rows in identifier order, whichever load finishes
            // first. The selection is checked after the whole piece has been collected.
            for (auto& load : loads) {
                std::optional<LoadedTokenRow> result = co_await std::move(load);
                if (!self) co_return;
                results.append(std::move(result));
            }
            if (!isSelectionCurrent(pass->epoch)) co_return;
            bool anyFellBack = false;
            for (std::optional<LoadedTokenRow>& result : results) {
                // An empty result means that the identifier was invalid or that nothing is known
                // about the token, so it gets no row.
                if (!result) continue;
                TokenModel row = std::move(result->row);
                if (result->balanceFellBack) {
                    // A balance that could not be read is not zero: the row keeps what it
                    // showed, and the pass counts as partly failed.
                    anyFellBack = true;
                    const auto previous = previousBalances.constFind(canonicalTokenId(row.address));
                    if (previous != previousBalances.cend()) row.balance = *previous;
                }
                pass->loaded.append(std::move(row));
            }
            if (anyFellBack)
                recordRefreshError(std::make_exception_ptr(AppError(QStringLiteral("Token balance unavailable"))));
            // Published after every piece, so rows appear as they arrive. The whole list gathered
            // so far is passed each time, because publishing replaces the rows instead of adding
            // to them.
            publishAssets(dedupeLoadedTokenModels(pass->loaded), true);
            m_tokenRowsEpoch = pass->epoch;
            m_tokenRowsOwner = tokenRowsOwnerKey();
        }
        autoProtectAgainstSpam(pass->loaded);
    } catch (...) {
        // An error that arrives after a switch concerns the old selection. It is dropped, so it
        // does not show up as a failure of the new one.
        if (self && isSelectionCurrent(pass->epoch)) {
            pass->tokensFailed = true;
            recordRefreshError(std::current_exception());
        }
    }
}

// ---- rows --------------------------------------------------------------------------------

QString WalletProvider::tokenRowsOwnerKey() const
{
    // For chain 1 and address 0xAB the key is 1:0xab. Lower case makes differently written forms
    // of one address equal, and without an address the part after the colon is empty.
    return QString::number(m_currentChain.chainId) + u':' + m_address.value_or(QString()).toLower();
}

TokenModel WalletProvider::nativeTokenRow() const
{
    // These exponents must agree with the ones loadNativeBalanceForCurrentChain uses for its text,
    // or the row and the displayed balance would differ by powers of ten.
    int decimals = 18;
    switch (m_currentChain.chainFamily) {
    case ChainFamily::solana:
    case ChainFamily::sui: decimals = 9; break;
    case ChainFamily::bitcoin: decimals = 8; break;
    case ChainFamily::tron: decimals = 6; break;
    case ChainFamily::evm:
    case ChainFamily::monero: break;
    }
    return TokenModel{
        .address = QString(),
        .symbol = m_currentChain.symbol,
        .name = m_currentChain.name,
        .decimals = decimals,
        .balance = m_nativeBalanceWei,
        .isNative = true,
    };
}

// Replaces the whole list and puts a freshly built native row in front, so callers pass token rows
// only. The cache of visible rows is derived from this list and has to be invalidated before
// anyone reads it again.
void WalletProvider::publishAssets(const QList<TokenModel>& loadedTokens, bool notify)
{
    QList<TokenModel> rows;
    rows.reserve(loadedTokens.size() + 1);
    rows.append(nativeTokenRow());
    rows.append(loadedTokens);
    m_tokens = std::move(rows);
    invalidateVisibleTokenAssetsCache();
    if (m_options.onTokenRowsPublished) m_options.onTokenRowsPublished(m_tokens);
    if (notify) scheduleNotify();
}

QList<TokenModel> WalletProvider::dedupeLoadedTokenModels(const QList<TokenModel>& rows) const
{
    QList<TokenModel> result;
    QHash<QString, qsizetype> positionById;
    for (const TokenModel& row : rows) {
        const QString id = canonicalTokenId(row.address);
        const auto found = positionById.constFind(id);
        if (found != positionById.cend()) {
            // The later row wins but takes the earlier one's place: rows A1, B, A2 with A1 and A2
            // of the same id become A2, B. Positions on screen thus stay stable.
            result[*found] = row;
        } else {
            positionById.insert(id, result.size());
            result.append(row);
        }
    }
    return result;
}

QString WalletProvider::shortTokenIdentifier(const QString& identifier, const QString& prefix)
{
    const QString trimmed = identifier.trimmed();
    if (trimmed.size() <= 8) return prefix + u'-' + trimmed.toUpper();
    return prefix + u'-' + trimmed.left(2).toUpper() + trimmed.right(3).toUpper();
}

std::optional<DiscoveredTokenModel> WalletProvider::discoveredTokenFor(const QString& identifier) const
{
    // Both sides are compared by canonical id, so a different spelling of the same address still
    // matches. The first match is returned.
    const QString id = canonicalTokenId(identifier);
    for (const DiscoveredTokenModel& token : m_popularTokens)
        if (canonicalTokenId(token.address) == id) return token;
    return std::nullopt;
}

// ---- native balance ----------------------------------------------------------------------

QCoro::Task<QPair<BigInt, QString>> WalletProvider::loadNativeBalanceForCurrentChain()
{
    QPointer<WalletProvider> self(this);
    // The answer when there is no account to ask about. It is a valid zero and not an error;
    // errors from a node are thrown on to loadNativeBalanceStep, which then may keep the older
    // balance.
    const QPair<BigInt, QString> none{BigInt(0), QStringLiteral("0")};
    const ChainFamily family = m_currentChain.chainFamily;
    if (family == ChainFamily::evm) {
        if (!m_address) co_return none;
        // Holding the client keeps it alive through the await, even if a chain switch replaces
        // m_rpc meanwhile.
        const std::shared_ptr<RpcService> client = m_rpc;
        QCoro::Task<BigInt> reading = client->getBalance(*m_address);
        const BigInt wei = co_await std::move(reading);
        // From the exact wei: a double would misstate large balances.
        co_return QPair<BigInt, QString>{wei, fixedDecimals(wei, 18, 6)};
    }
    if (family == ChainFamily::monero) co_return none;

    // The registry is initialised before rpcUrl is asked for an address. The family was copied
    // earlier, so a switch during this await cannot mix two chains.
    QCoro::Task<void> registryInit = ChainRegistry::instance().init();
    co_await std::move(registryInit);
    if (!self) co_return none;
    const QString url = ChainRegistry::instance().rpcUrl(family);
    // One branch per family, each awaiting only named tasks (no awaits inside a switch).
    if (family == ChainFamily::solana) {
        QCoro::Task<std::optional<QString>> resolving = resolveSolanaAddress();
        const std::optional<QString> owner = co_await std::move(resolving);
        if (!self || !owner) co_return none;
        SolanaRpcService client = SolanaRpcService::withFallbacks(url);
        auto reading = client.getBalanceLamports(*owner);
        const qint64 lamports = co_await std::move(reading);
        const BigInt atomic(lamports);
        co_return QPair<BigInt, QString>{atomic, fixedDecimals(atomic, 9, 6)};
    }
    if (family == ChainFamily::bitcoin) {
        QCoro::Task<std::optional<BtcAccountModel>> resolving = resolveBitcoinSigningAccount();
        std::optional<BtcAccountModel> account = co_await std::move(resolving);
        if (!self || !account) co_return none;
        // Only the address is needed, but the resolver hands over a signing account with its
        // private key. The address is copied out and the key text is wiped before the network
        // request begins.
        const QString owner = account->address;
        wipeText(account->privateKeyHex);
        BtcRpcService client = BtcRpcService::withFallbacks(url);
        auto reading = client.getAddressSummary(owner);
        // With 100000 satoshis left in the chain section and -30000 in the mempool section, the
        // balance is 70000. Spends that are still unconfirmed thus reduce it at once.
        const QJsonObject summary = co_await std::move(reading);
        // Unconfirmed incoming funds count; a summary that adds up below zero is not a balance.
        const qint64 sats = std::max<qint64>(0, txoSum(summary, QStringLiteral("chain_stats"))
                                                    + txoSum(summary, QStringLiteral("mempool_stats")));
        const BigInt atomic(sats);
        // Eight fraction digits show a balance down to one satoshi. Families with nine decimals
        // are shown with six, but the exact amount travels in the first half of the pair.
        co_return QPair<BigInt, QString>{atomic, fixedDecimals(atomic, 8, 8)};
    }
    if (family == ChainFamily::tron) {
        QCoro::Task<std::optional<QString>> resolving = resolveTronAddress();
        const std::optional<QString> owner = co_await std::move(resolving);
        if (!self || !owner) co_return none;
        TronRpcService client = TronRpcService::withFallbacks(url);
        auto reading = client.getBalanceSun(*owner);
        const qint64 sun = co_await std::move(reading);
        const BigInt atomic(sun);
        co_return QPair<BigInt, QString>{atomic, fixedDecimals(atomic, 6, 6)};
    }
    if (family == ChainFamily::sui) {
        QCoro::Task<std::optional<QString>> resolving = resolveSuiAddress();
        const std::optional<QString> owner = co_await std::move(resolving);
        if (!self || !owner) co_return none;
        SuiRpcService client = SuiRpcService::withFallbacks(url);
        auto reading = client.getBalance(*owner);
        const QJsonObject balance = co_await std::move(reading);
        const BigInt atomic = parseAtomicText(balance.value(QStringLiteral("totalBalance")));
        co_return QPair<BigInt, QString>{atomic, fixedDecimals(atomic, 9, 6)};
    }
    co_return none;
}

// ---- tracked tokens ----------------------------------------------------------------------

QCoro::Task<std::optional<WalletProvider::LoadedTokenRow>> WalletProvider::safeLoadTrackedTokenAsset(QString identifier)
{
    // Wraps loadTrackedTokenAsset so that one failing token does not end the whole pass. An
    // invalid identifier gives no row. A failed load gives a row built from known metadata, or
    // none when there is no such metadata.
    QPointer<WalletProvider> self(this);
    const std::optional<QString> normalized = normalizeTrackedTokenIdentifier(identifier);
    if (!normalized) co_return std::nullopt;
    const qint64 chainId = m_currentChain.chainId;
    try {
        auto loadTrackedTokenAssetTask = loadTrackedTokenAsset(*normalized);
        LoadedTokenRow loaded = co_await std::move(loadTrackedTokenAssetTask);
        co_return loaded;
    } catch (...) {
        // Falls back to what discovery or the cache knows, below.
    }
    if (!self) co_return std::nullopt;

    const std::optional<DiscoveredTokenModel> discovered = discoveredTokenFor(identifier);
    const std::optional<TokenMetadataCacheEntry> cached = co_await m_tokenMetadataCache->loadEntry(identifier, chainId);
    if (!self) co_return std::nullopt;
    scheduleStaleTokenMetadataRefresh(cached, discovered, identifier);
    if (!discovered && !cached) co_return std::nullopt;
    TokenModel row{
        .address = *normalized,
        .symbol = discovered ? discovered->symbol : cached ? cached->symbol : QStringLiteral("TOKEN"),
        .name = discovered ? discovered->name : cached ? cached->name : QStringLiteral("Tracked Token"),
        .decimals = discovered ? discovered->decimals : cached ? cached->decimals : 18,
        .balance = BigInt(0),
    };
    row.iconUrl = discovered && discovered->iconUrl ? discovered->iconUrl : cached ? cached->iconUrl : std::nullopt;
    // The flag marks the zero balance as unread. loadTrackedTokensStep then puts the previous
    // balance in its place if it has one.
    co_return LoadedTokenRow{std::move(row), true};
}

QCoro::Task<WalletProvider::LoadedTokenRow> WalletProvider::loadTrackedTokenAsset(QString identifier)
{
    // Metadata comes from the popular list first, then from the cache, and only then from the
    // chain, so a known token costs just the balance read. Errors are thrown, and
    // safeLoadTrackedTokenAsset catches them.
    QPointer<WalletProvider> self(this);
    const qint64 chainId = m_currentChain.chainId;
    const ChainFamily family = m_currentChain.chainFamily;
    // The client of this chain, kept for the whole load: what it reads belongs to `chainId`.
    const std::shared_ptr<RpcService> client = m_rpc;
    const std::optional<DiscoveredTokenModel> discovered = discoveredTokenFor(identifier);
    const std::optional<TokenMetadataCacheEntry> cached = co_await m_tokenMetadataCache->loadEntry(identifier, chainId);
    // There is no empty result to return from here, so a destroyed provider is reported by an
    // exception. The wrapper catches it and checks its own pointer before touching any member.
    if (!self) throw AppError(QStringLiteral("Wallet state is gone"));
    scheduleStaleTokenMetadataRefresh(cached, discovered, identifier);
    std::optional<QString> icon = discovered && discovered->iconUrl ? discovered->iconUrl
                                  : cached                           ? cached->iconUrl
                                                                     : std::nullopt;

    if (family == ChainFamily::solana) {
        LoadedTokenRow loaded = co_await loadTrackedSolanaTokenAsset(identifier, cached, discovered);
        co_return loaded;
    }

    if (family != ChainFamily::evm) {
        TokenModel row{
            .address = identifier,
            .symbol = discovered ? discovered->symbol
                      : cached   ? cached->symbol
                                 : shortTokenIdentifier(identifier, QStringLiteral("TKN")),
            .name = discovered ? discovered->name : cached ? cached->name : QStringLiteral("Tracked Token"),
            .decimals = discovered ? discovered->decimals : cached ? cached->decimals : 9,
            .balance = BigInt(0),
        };
        row.iconUrl = icon;
        // Placeholders made up here are not metadata, and writing the cache's own values back
        // would only make a stale entry look fresh: only the popular list's values are saved.
        if (discovered) {
            try {
                auto saveEntryTask2 = m_tokenMetadataCache->saveEntry(identifier, chainId, row.decimals, row.iconUrl, row.name, row.symbol);
                co_await std::move(saveEntryTask2);
            } catch (...) {
                // The cache only saves reads; the row stands without it.
            }
        }
        co_return LoadedTokenRow{std::move(row), false};
    }

    // Becomes true if any metadata read had to use a substitute value, and then blocks the save
    // below. The balance has its own flag, so a failed balance read does not keep good metadata
    // from being saved.
    bool readFellBack = false;
    int decimals = 18;
    if (discovered) {
        decimals = discovered->decimals;
    } else if (cached) {
        decimals = cached->decimals;
    } else {
        const TolerantRead<int> read = co_await client->getTokenDecimals(identifier);
        decimals = read.value;
        readFellBack = readFellBack || read.fellBack;
    }
    QString symbol;
    if (discovered) {
        symbol = discovered->symbol;
    } else if (cached) {
        symbol = cached->symbol;
    } else {
        const TolerantRead<QString> read = co_await client->getTokenSymbol(identifier);
        symbol = read.value;
        readFellBack = readFellBack || read.fellBack;
    }
    QString name;
    if (discovered) {
        name = discovered->name;
    } else if (cached) {
        name = cached->name;
    } else {
        const TolerantRead<QString> read = co_await client->getTokenName(identifier);
        name = read.value;
        readFellBack = readFellBack || read.fellBack;
    }
    // The metadata reads above go through the held client and local copies, without touching the
    // provider. It is about to be used again here, so the check has to come first.
    if (!self) throw AppError(QStringLiteral("Wallet state is gone"));
    if (!m_address) throw AppError(QStringLiteral("Wallet address unavailable"));
    // Copied, so the address passed to the read does not depend on the member while the coroutine
    // is suspended.
    const QString owner = *m_address;
    const TolerantRead<BigInt> balance = co_await client->getTokenBalance(identifier, owner);
    if (!self) throw AppError(QStringLiteral("Wallet state is gone"));
    // "TKN", "Unknown Token" and 18 stand in for reads that failed; they are shown, never
    // remembered as the token's metadata. Values that all came from the cache are not written
    // back: that would make a stale entry look fresh without a fresh read.
    if (!readFellBack && (discovered || !cached)) {
        try {
            auto saveEntryTask = m_tokenMetadataCache->saveEntry(identifier, chainId, decimals, icon, name, symbol);
            co_await std::move(saveEntryTask);
        } catch (...) {
            // The cache only saves reads; the row stands without it.
        }
    }
    TokenModel row{
        .address = identifier,
        .symbol = symbol,
        .name = name,
        .decimals = decimals,
        .balance = balance.value,
    };
    row.iconUrl = icon;
    co_return LoadedTokenRow{std::move(row), balance.fellBack};
}

QCoro::Task<WalletProvider::LoadedTokenRow> WalletProvider::loadTrackedSolanaTokenAsset(
    QString mint, std::optional<TokenMetadataCacheEntry> cached, std::optional<DiscoveredTokenModel> discovered)
{
    QPointer<WalletProvider> self(this);
    const qint64 chainId = m_currentChain.chainId;
    // True once the metadata comes from the popular list or from the node. Shortened symbols and
    // default names leave it false, so they are not written to the cache.
    bool learned = discovered.has_value();
    TokenModel row{
        .address = mint,
        .symbol = discovered ? discovered->symbol : cached ? cached->symbol : shortTokenIdentifier(mint, QStringLiteral("SPL")),
        .name = discovered ? discovered->name : cached ? cached->name : QStringLiteral("SPL Token"),
        .decimals = discovered ? discovered->decimals : cached ? cached->decimals : 9,
        .balance = BigInt(0),
    };
    row.iconUrl = discovered && discovered->iconUrl ? discovered->iconUrl : cached ? cached->iconUrl : std::nullopt;

    bool balanceFellBack = false;
    const std::optional<QString> owner = co_await resolveSolanaAddress();
    if (!self) throw AppError(QStringLiteral("Wallet state is gone"));
    if (owner) {
        try {
            auto initTask = ChainRegistry::instance().init();
            co_await std::move(initTask);
            SolanaRpcService client = SolanaRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::solana));
            SolanaTokenService tokens(client);
            auto loadSplTokenBalancesTask = tokens.loadSplTokenBalances(*owner);
            const QList<SolanaTokenBalanceModel> balances = co_await std::move(loadSplTokenBalancesTask);
            // The service returns the owner's token balances together, and the wanted mint is
            // picked out. If it is not among them the balance stays 0 and is not marked as failed,
            // because the read itself worked.
            for (const SolanaTokenBalanceModel& balance : balances) {
                if (balance.mint != mint) continue;
                row.balance = balance.amount;
                // The node's decimals replace the earlier ones together with the amount. Amount
                // and scale must come from the same answer, or the displayed value would be wrong.
                row.decimals = balance.decimals;
                row.name = balance.name;
                row.symbol = balance.symbol;
                learned = true;
                break;
            }
        } catch (...) {
            // Metadata from the popular list or cache is still good for the row. Only the balance
            // is marked as unread, so the caller can keep the older one.
            balanceFellBack = true;
        }
    }
    if (!self) throw AppError(QStringLiteral("Wallet state is gone"));
    if (learned) {
        try {
            auto saveEntryTask = m_tokenMetadataCache->saveEntry(mint, chainId, row.decimals, row.iconUrl, row.name, row.symbol);
            co_await std::move(saveEntryTask);
        } catch (...) {
            // The cache only saves reads; the row stands without it.
        }
    }
    co_return LoadedTokenRow{std::move(row), balanceFellBack};
}

// ---- stale metadata ----------------------------------------------------------------------

void WalletProvider::scheduleStaleTokenMetadataRefresh(std::optional<TokenMetadataCacheEntry> cached,
                                                       std::optional<DiscoveredTokenModel> discovered, QString identifier)
{
    // Fresh entries and tokens without an entry need no refresh; the latter are read during the
    // normal load.
    if (!cached || !cached->isStale) return;
    const qint64 chainId = m_currentChain.chainId;
    const ChainFamily family = m_currentChain.chainFamily;
    // The chain id is part of the key, so the same address on two chains gets two refreshes. The
    // key stays in the set until the refresh ends, which keeps repeated balance loads from
    // queueing it again.
    const QString key = QString::number(chainId) + u':' + canonicalTokenId(identifier);
    if (m_metadataRefreshQueued.contains(key)) return;
    m_metadataRefreshQueued.insert(key);
    // Hands out start times one spacing apart. With a spacing of 500 ms and three calls at time
    // 1000, the slots are 1000, 1500 and 2000. After an idle period the current time wins, so
    // unused slots do not pile up.
    const qint64 slot = std::max(Clock::instance().monotonicMs(), m_nextMetadataRefreshAt);
    m_nextMetadataRefreshAt = slot + m_options.metadataRefreshSpacing.count();
    // Runs on without being awaited, and for that reason takes its arguments by value: the locals
    // here are gone once it first suspends.
    runQueuedMetadataRefresh(key, slot, std::move(*cached), chainId, family, std::move(discovered), std::move(identifier));
}

QCoro::Task<void> WalletProvider::runQueuedMetadataRefresh(QString key, qint64 slot, TokenMetadataCacheEntry cached,
                                                           qint64 chainId, ChainFamily family,
                                                           std::optional<DiscoveredTokenModel> discovered,
                                                           QString identifier)
{
    QPointer<WalletProvider> self(this);
    // Zero or less means that the slot has been reached, and the refresh starts without a timer.
    const qint64 wait = slot - Clock::instance().monotonicMs();
    if (wait > 0) {
        // The slot was counted on the monotonic clock, so the wait runs on it too.
        ClockTimer slotTimer;
        slotTimer.start(std::chrono::milliseconds(wait));
        auto slotReached = qCoro(&slotTimer, &ClockTimer::timeout);
        co_await std::move(slotReached);
    }
    if (!self) co_return;
    try {
        auto refreshTokenMetadataInBackgroundTask = refreshTokenMetadataInBackground(std::move(cached), chainId, std::move(discovered), family, identifier);
        co_await std::move(refreshTokenMetadataInBackgroundTask);
    } catch (...) {
        // A background refresh that fails leaves the cached metadata as it was.
    }
    // Removed after success and failure alike, so that a token whose refresh failed can be queued
    // again by a later load.
    if (self) m_metadataRefreshQueued.remove(key);
}

QCoro::Task<void> WalletProvider::refreshTokenMetadataInBackground(TokenMetadataCacheEntry cached, qint64 chainId,
                                                                   std::optional<DiscoveredTokenModel> discovered,
                                                                   ChainFamily family, QString identifier)
{
    QPointer<WalletProvider> self(this);
    // The selection may have changed while the refresh waited for its slot. On EVM chains the read
    // uses the current client, so going on would store another chain's answer under this chain id.
    if (m_currentChain.chainId != chainId || m_currentChain.chainFamily != family) co_return;
    const std::optional<QString> icon = discovered && discovered->iconUrl ? discovered->iconUrl : cached.iconUrl;
    QString symbol;
    QString name;
    int decimals = 18;
    if (family == ChainFamily::evm) {
        const std::shared_ptr<RpcService> client = m_rpc;
        const TolerantRead<QString> symbolRead = co_await client->getTokenSymbol(identifier);
        const TolerantRead<QString> nameRead = co_await client->getTokenName(identifier);
        const TolerantRead<int> decimalsRead = co_await client->getTokenDecimals(identifier);
        // A failed read would replace remembered metadata with stand-ins.
        if (symbolRead.fellBack || nameRead.fellBack || decimalsRead.fellBack) co_return;
        symbol = symbolRead.value;
        name = nameRead.value;
        decimals = decimalsRead.value;
    } else if (family == ChainFamily::solana) {
        co_await ChainRegistry::instance().init();
        SolanaRpcService client = SolanaRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::solana));
        SolanaTokenService tokens(client);
        const std::optional<SolanaMintMetadata> metadata = co_await tokens.getMintMetadata(identifier);
        // Without metadata there is nothing to replace the cached entry with, so it is left as it
        // was.
        if (!metadata) co_return;
        symbol = metadata->symbol;
        name = metadata->name;
        decimals = metadata->decimals;
    } else {
        co_return;
    }
    if (!self) co_return;
    // Saved under the chain id captured at the start, so the entry is right even if the selection
    // has changed during the reads. The check that follows protects the rows on screen, which
    // could by then belong to another chain.
    co_await m_tokenMetadataCache->saveEntry(identifier, chainId, decimals, icon, name, symbol);
    if (!self || m_currentChain.chainId != chainId || m_currentChain.chainFamily != family) co_return;

    const QString id = canonicalTokenId(identifier);
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const TokenModel& row = m_tokens.at(i);
        if (row.isNative || canonicalTokenId(row.address) != id) continue;
        // When nothing differs, the rows and their cache stay untouched and no notification goes
        // out.
        if (row.symbol == symbol && row.name == name && row.decimals == decimals && row.iconUrl == icon) co_return;
        // Edits a copy and swaps it in. Only the metadata fields are changed, so the balance the
        // row holds at this moment is kept. The visible-rows cache is invalidated here because
        // this path does not go through publishAssets.
        QList<TokenModel> rows = m_tokens;
        TokenModel& fresh = rows[i];
        fresh.symbol = symbol;
        fresh.name = name;
        fresh.decimals = decimals;
        fresh.iconUrl = icon;
        m_tokens = std::move(rows);
        invalidateVisibleTokenAssetsCache();
        scheduleNotify();
        co_return;
    }
}

} // namespace corvane
