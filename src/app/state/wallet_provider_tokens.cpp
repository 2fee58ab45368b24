// Token sets, discovery and visible rows.
#include "state/wallet_provider.h"

#include "core/chain_registry.h"
#include "core/encoding/eip55.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_token_service.h"
#include "utils/errors.h"

#include <QHash>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <vector>

namespace corvane {

namespace {

using Repo = WalletPreferencesRepository;

// Caps how many popular rows one discovery run takes, counted before known tokens are dropped.
// From 100 popular rows the first 80 are taken; if 5 of those are already known, 75 are probed.
constexpr int kMaxDiscoveryCandidates = 80;
// Longer text is no token identifier of any family (a Sui coin type included).
constexpr qsizetype kMaxTokenIdentifierLength = 256;

QString latin(const char* key) { return QString::fromLatin1(key); }

QSet<QString> toSet(const QStringList& ids) { return QSet<QString>(ids.cbegin(), ids.cend()); }

// Curated popular rows by chain: lower-case address → upper-case symbol.
const QHash<qint64, QHash<QString, QString>>& curatedContracts()
{
    // Built once, on first use, by the immediately called lambda. A failure in loading is not
    // retried: the table then keeps whatever was inserted before the exception, which is nothing
    // if the load itself threw.
    static const QHash<qint64, QHash<QString, QString>> table = [] {
        QHash<qint64, QHash<QString, QString>> result;
        try {
            const auto lists = TokenDiscoveryService::loadBuiltInLists();
            for (const auto& [chainId, rows] : lists.first)
                for (const DiscoveredTokenModel& row : rows)
                    result[chainId].insert(row.address.toLower(), row.symbol.trimmed().toUpper());
        } catch (const std::exception&) {
            // Without the table no contract counts as a known stablecoin.
        }
        return result;
    }();
    return table;
}

} // namespace

// Hands TokenModel a callback that searches each chain's table for the address. The symbol is
// compared exactly with the trimmed, upper-case table entry, so the callback has to be given an
// upper-case symbol: "usdc" fails where "USDC" matches.
void WalletProvider::installStablecoinContractCheck()
{
    // Known on any chain of the curated table: a row carries no chain of its own.
    TokenModel::setStablecoinContractCheck([](const QString& address, const QString& symbol) {
        const QString key = address.toLower();
        for (auto chain = curatedContracts().cbegin(); chain != curatedContracts().cend(); ++chain) {
            const auto found = chain->constFind(key);
            // A matching address with a different symbol does not end the search, because another
            // chain's table may list the same address under the requested symbol.
            if (found != chain->cend() && *found == symbol) return true;
        }
        return false;
    });
}

namespace {

// The row's worth for ordering. The stablecoin estimate of an unpriced row counts only at a
// curated contract of that stablecoin: anyone can deploy a token called "USDC".
double visibleSortValue(const TokenModel& row, qint64 chainId)
{
    // Rows with a price, and rows whose value is no stablecoin estimate, sort by their plain USD
    // balance. The checks below apply to the remaining unpriced estimates. Unlike the callback
    // above, they look at the given chain alone: an unpriced "USDC" row worth an estimated 1000
    // sorts as 0 if its address is listed under another chain but not this one.
    if (row.priceUsd || !row.isStablecoinEstimate()) return row.balanceUsdOrZero();
    const auto chain = curatedContracts().constFind(chainId);
    if (chain == curatedContracts().cend()) return 0.0;
    const auto symbol = chain->constFind(row.address.trimmed().toLower());
    if (symbol == chain->cend() || *symbol != row.symbol.trimmed().toUpper()) return 0.0;
    return row.balanceUsdOrZero();
}

// Turns a captured exception into display text by rethrowing it, the standard way to get at its
// type. The pointer must not be null, since rethrowing a null exception_ptr is undefined; the
// caller in addTrackedToken tests it first. An exception of a type not named here falls through to
// the generic text.
QString failureText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AppError& failure) {
        return failure.message();
    } catch (const std::exception& failure) {
        return QString::fromUtf8(failure.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

// ---- canonical ids and the sets ----------------------------------------------------------

QString WalletProvider::canonicalTokenIdForFamily(const QString& identifier, ChainFamily family)
{
    const QString trimmed = identifier.trimmed();
    return family == ChainFamily::solana ? trimmed : trimmed.toLower();
}

QString WalletProvider::canonicalTokenId(const QString& identifier) const
{
    return canonicalTokenIdForFamily(identifier, m_currentChain.chainFamily);
}

// Normalizes before making the key, so that spellings the chain treats as equal share one id. On
// Sui, for instance, an address accepted without its "0x" gains the prefix first. Text that does
// not normalize still gets a key, from its trimmed form.
QString WalletProvider::trackedTokenId(const QString& identifier) const
{
    return canonicalTokenId(normalizeTrackedTokenIdentifier(identifier).value_or(identifier.trimmed()));
}

QCoro::Task<WalletProvider::ChainTokenSets> WalletProvider::loadChainTokenSets(qint64 chainId)
{
    // Four reads of one synchronous store; started together, as the chain switch wants them.
    ChainTokenSets sets;
    auto hiddenTask = m_preferences.loadChainStringSet(chainId, latin(Repo::hiddenTokensKey));
    sets.hidden = co_await std::move(hiddenTask);
    auto favoriteTask = m_preferences.loadChainStringSet(chainId, latin(Repo::favoriteTokensKey));
    sets.favorite = co_await std::move(favoriteTask);
    auto spamTask = m_preferences.loadChainStringSet(chainId, latin(Repo::spamTokensKey));
    sets.spam = co_await std::move(spamTask);
    auto trustedTask = m_preferences.loadChainStringSet(chainId, latin(Repo::trustedTokensKey));
    sets.trusted = co_await std::move(trustedTask);
    co_return sets;
}

// Reads the sets of the current chain again and applies them, then refreshes balances unless the
// wallet is locked or has no address.
QCoro::Task<void> WalletProvider::reloadChainTokenSets()
{
    QPointer<WalletProvider> self(this);
    // The epoch identifies the selection this read belongs to. If the selection changes while the
    // store is being read, the result is dropped; otherwise one chain's hidden and spam marks
    // would land on another's tokens.
    const quint64 epoch = m_selectionEpoch;
    auto loading = loadChainTokenSets(m_currentChain.chainId);
    ChainTokenSets sets = co_await std::move(loading);
    // The order matters: self must be tested first, because isSelectionCurrent is a member call
    // and the provider may have been destroyed during the await.
    if (!self || !isSelectionCurrent(epoch)) co_return;
    applyChainTokenSets(std::move(sets));
    scheduleNotify();
    if (m_isLocked || !m_address) co_return;
    auto balances = loadBalances();
    co_await std::move(balances);
}

void WalletProvider::applyChainTokenSets(ChainTokenSets sets)
{
    // Stored ids keep their case; lookups compare canonical ids.
    const ChainFamily family = m_currentChain.chainFamily;
    // Drops blanks and duplicates while keeping the stored order. On an EVM chain the stored ids
    // "0xAB", "" and "0xab" come out as the single id "0xab". The toggles and marks rely on these
    // lists holding canonical ids, as they compare with plain contains and removeAll.
    auto canonical = [family](const QStringList& ids) {
        QStringList result;
        QSet<QString> seen;
        for (const QString& id : ids) {
            const QString value = canonicalTokenIdForFamily(id, family);
            if (value.isEmpty() || seen.contains(value)) continue;
            seen.insert(value);
            result.append(value);
        }
        return result;
    };
    m_hiddenTokenIds = canonical(sets.hidden);
    m_favoriteTokenIds = canonical(sets.favorite);
    m_spamTokenIds = canonical(sets.spam);
    m_trustedTokenIds = canonical(sets.trusted);
    invalidateVisibleTokenAssetsCache();
}

// Must follow each change to what visibleTokenAssets reads: the token rows, the hidden, favorite,
// spam and trusted sets, and the current chain. Without it the old rows and order keep being
// returned.
void WalletProvider::invalidateVisibleTokenAssetsCache()
{
    m_visibleTokenAssetsCache.reset();
}

bool WalletProvider::isTokenHidden(const QString& identifier) const
{
    return m_hiddenTokenIds.contains(canonicalTokenId(identifier));
}

bool WalletProvider::isTokenFavorite(const QString& identifier) const
{
    return m_favoriteTokenIds.contains(canonicalTokenId(identifier));
}

// Trust outranks a spam mark, so an id present in both sets does not count as spam.
// visibleTokenAssets applies the same rule on its own copies of the sets, and the two have to stay
// in step.
bool WalletProvider::isTokenSpam(const QString& identifier) const
{
    const QString id = canonicalTokenId(identifier);
    return m_spamTokenIds.contains(id) && !m_trustedTokenIds.contains(id);
}

bool WalletProvider::isTokenTracked(const QString& identifier) const
{
    return m_trackedTokenIds.contains(canonicalTokenId(identifier));
}

// ---- row lists ---------------------------------------------------------------------------

const QList<TokenModel>& WalletProvider::visibleTokenAssets()
{
    if (m_visibleTokenAssetsCache) return *m_visibleTokenAssetsCache;
    // The sets are kept as ordered lists; hashing them once here spares a linear search through
    // each list for every row.
    const QSet<QString> hidden = toSet(m_hiddenTokenIds);
    const QSet<QString> favorite = toSet(m_favoriteTokenIds);
    const QSet<QString> spam = toSet(m_spamTokenIds);
    const QSet<QString> trusted = toSet(m_trustedTokenIds);
    // A sort record that points at the row instead of copying it. The pointers go into m_tokens,
    // so that list must not change until the rows have been copied out below. The value is
    // computed once per row, not again in each comparison.
    struct Entry {
        const TokenModel* row;
        bool favorite;
        double value;
    };
    QList<Entry> entries;
    entries.reserve(m_tokens.size());
    for (const TokenModel& row : m_tokens) {
        bool isFavorite = false;
        // Native coins skip the spam, hidden and favorite lookups: they cannot be filtered out
        // here, and they sort among the non-favorites by value.
        if (!row.isNative) {
            const QString id = canonicalTokenId(row.address);
            if (spam.contains(id) && !trusted.contains(id)) continue;
            if (hidden.contains(id)) continue;
            isFavorite = favorite.contains(id);
        }
        entries.append(Entry{&row, isFavorite, visibleSortValue(row, m_currentChain.chainId)});
    }
    // Favorites come first, then higher value. The stable sort leaves ties in the order of
    // m_tokens, so rows worth 0 do not swap places between rebuilds. A favorite worth 1 stands
    // above a non-favorite worth 500.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.favorite != b.favorite) return a.favorite;
        return a.value > b.value;
    });
    QList<TokenModel> rows;
    rows.reserve(entries.size());
    for (const Entry& entry : entries) rows.append(*entry.row);
    m_visibleTokenAssetsCache = std::move(rows);
    return *m_visibleTokenAssetsCache;
}

QList<TokenModel> WalletProvider::spamTokenAssets() const
{
    QList<TokenModel> rows;
    for (const TokenModel& row : m_tokens)
        if (!row.isNative && isTokenSpam(row.address)) rows.append(row);
    return rows;
}

// Tests the hidden set alone, so a token that is both hidden and marked as spam shows up here and
// in spamTokenAssets.
QList<TokenModel> WalletProvider::hiddenTokenAssets() const
{
    QList<TokenModel> rows;
    for (const TokenModel& row : m_tokens)
        if (!row.isNative && isTokenHidden(row.address)) rows.append(row);
    return rows;
}

// ---- changes -----------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::hideToken(QString identifier)
{
    const QString id = canonicalTokenId(identifier);
    if (id.isEmpty()) co_return;
    // Guards against a second entry when the token is already hidden; the save below still runs
    // and writes the same list.
    if (!m_hiddenTokenIds.contains(id)) m_hiddenTokenIds.append(id);
    invalidateVisibleTokenAssetsCache();
    notifyNow();
    auto saveChainStringSetTask = m_preferences.saveChainStringSet(m_currentChain.chainId, latin(Repo::hiddenTokensKey), m_hiddenTokenIds);
    co_await std::move(saveChainStringSetTask);
}

QCoro::Task<void> WalletProvider::unhideToken(QString identifier)
{
    const QString id = canonicalTokenId(identifier);
    if (id.isEmpty()) co_return;
    m_hiddenTokenIds.removeAll(id);
    invalidateVisibleTokenAssetsCache();
    notifyNow();
    auto saveChainStringSetTask = m_preferences.saveChainStringSet(m_currentChain.chainId, latin(Repo::hiddenTokensKey), m_hiddenTokenIds);
    co_await std::move(saveChainStringSetTask);
}

QCoro::Task<void> WalletProvider::toggleTokenFavorite(QString identifier)
{
    const QString id = canonicalTokenId(identifier);
    if (id.isEmpty()) co_return;
    if (m_favoriteTokenIds.contains(id)) m_favoriteTokenIds.removeAll(id);
    else m_favoriteTokenIds.append(id);
    invalidateVisibleTokenAssetsCache();
    notifyNow();
    auto saveChainStringSetTask = m_preferences.saveChainStringSet(m_currentChain.chainId, latin(Repo::favoriteTokensKey), m_favoriteTokenIds);
    co_await std::move(saveChainStringSetTask);
}

// Moves a token into the spam set and takes it out of the trusted one, then saves both lists in
// turn.
QCoro::Task<void> WalletProvider::markTokenAsSpam(QString identifier)
{
    const QString id = canonicalTokenId(identifier);
    if (id.isEmpty()) co_return;
    if (!m_spamTokenIds.contains(id)) m_spamTokenIds.append(id);
    // Trust has to go as well: while the id stays trusted, isTokenSpam returns false and the new
    // mark would have no effect.
    m_trustedTokenIds.removeAll(id);
    invalidateVisibleTokenAssetsCache();
    notifyNow();
    // Chain id and trusted list are copied before the first await, because the second save starts
    // after it. By then a chain switch may have replaced the members, and another chain's list
    // would be written under this key.
    const qint64 chainId = m_currentChain.chainId;
    const QStringList trusted = m_trustedTokenIds;
    auto saveChainStringSetTask2 = m_preferences.saveChainStringSet(chainId, latin(Repo::spamTokensKey), m_spamTokenIds);
    co_await std::move(saveChainStringSetTask2);
    auto saveChainStringSetTask = m_preferences.saveChainStringSet(chainId, latin(Repo::trustedTokensKey), trusted);
    co_await std::move(saveChainStringSetTask);
}

QCoro::Task<void> WalletProvider::unmarkTokenAsSpam(QString identifier)
{
    const QString id = canonicalTokenId(identifier);
    if (id.isEmpty()) co_return;
    m_spamTokenIds.removeAll(id);
    invalidateVisibleTokenAssetsCache();
    notifyNow();
    auto saveChainStringSetTask = m_preferences.saveChainStringSet(m_currentChain.chainId, latin(Repo::spamTokensKey), m_spamTokenIds);
    co_await std::move(saveChainStringSetTask);
}

// ---- identifiers -------------------------------------------------------------------------

std::optional<QString> WalletProvider::normalizeTrackedTokenIdentifier(const QString& identifier) const
{
    const QString trimmed = identifier.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > kMaxTokenIdentifierLength) return std::nullopt;
    switch (m_currentChain.chainFamily) {
    case ChainFamily::evm: {
        QString hex = trimmed;
        // Accepts an upper-case prefix by rewriting its second character, so "0XAB…" passes the
        // check below. The length of 42 is the "0x" plus 40 hex digits.
        if (hex.startsWith(QStringLiteral("0X"))) hex[1] = u'x';
        if (hex.size() != 42 || !hex.startsWith(QStringLiteral("0x"))) return std::nullopt;
        try {
            // The checksummed spelling makes differently cased input equal. An exception from the
            // encoder is turned into nullopt, so callers have a single failure path.
            return Eip55::checksumAddress(QStringView(hex));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    case ChainFamily::solana:
    case ChainFamily::bitcoin:
    case ChainFamily::tron:
        if (!validateAddressForCurrentChain(trimmed)) return std::nullopt;
        return trimmed;
    case ChainFamily::sui: {
        const QString lower = trimmed.toLower();
        // A coin type, which contains "::" as in "0x2::sui::sui", is no plain address and
        // therefore returns before the address check.
        if (lower.contains(QStringLiteral("::"))) return lower;
        if (!validateAddressForCurrentChain(lower)) return std::nullopt;
        return lower.startsWith(QStringLiteral("0x")) ? lower : QStringLiteral("0x") + lower;
    }
    case ChainFamily::monero: break;
    }
    return trimmed;
}

// Keeps the first spelling of each token, in input order and exactly as given; the normalized form
// serves for comparison alone. Entries that do not normalize are compared by their trimmed text,
// and blank ones are dropped. On an EVM chain a checksummed address followed by its lower-case
// twin leaves the checksummed one.
QStringList WalletProvider::dedupeTrackedTokenIdentifiers(const QStringList& identifiers) const
{
    QStringList result;
    QSet<QString> seen;
    for (const QString& identifier : identifiers) {
        const QString form = normalizeTrackedTokenIdentifier(identifier).value_or(identifier.trimmed());
        if (form.isEmpty()) continue;
        const QString id = canonicalTokenId(form);
        if (seen.contains(id)) continue;
        seen.insert(id);
        result.append(identifier);
    }
    return result;
}

QString WalletProvider::invalidTokenIdentifierMessage(ChainFamily family)
{
    switch (family) {
    case ChainFamily::evm: return QStringLiteral("Invalid EVM token contract address");
    case ChainFamily::solana: return QStringLiteral("Invalid Solana mint address");
    case ChainFamily::bitcoin: return QStringLiteral("Bitcoin does not support custom token contracts");
    case ChainFamily::tron: return QStringLiteral("Invalid TRON token contract address");
    case ChainFamily::sui: return QStringLiteral("Invalid SUI token address or coin type");
    case ChainFamily::monero: break;
    }
    return QStringLiteral("Invalid token identifier");
}

// ---- spam --------------------------------------------------------------------------------

bool WalletProvider::isSuspiciousToken(const TokenModel& row)
{
    static const QStringList fragments{
        QStringLiteral("airdrop"), QStringLiteral("claim"), QStringLiteral("reward"), QStringLiteral("bonus"),
        QStringLiteral("http"),    QStringLiteral("www."),  QStringLiteral(".com"),   QStringLiteral(".io"),
        QStringLiteral("visit"),   QStringLiteral("telegram"), QStringLiteral("discord")};
    static const QRegularExpression link(QStringLiteral(R"(https?:\/\/|www\.|\.com|\.io)"));
    // The space keeps a fragment from forming across the seam: the name "foo." with the symbol
    // "com" does not read as ".com".
    const QString text = row.name.toLower() + u' ' + row.symbol.toLower();
    for (const QString& fragment : fragments)
        if (text.contains(fragment)) return true;
    // A symbol of 12 characters passes this test and one of 13 is flagged.
    if (row.symbol.trimmed().size() > 12) return true;
    return link.match(row.name.toLower()).hasMatch();
}

// Adds suspicious rows to the spam set and saves it when at least one was new. Trusted tokens are
// skipped, so this check does not overturn a trust decision.
QCoro::Task<void> WalletProvider::autoProtectAgainstSpam(QList<TokenModel> rows)
{
    const QSet<QString> trusted = toSet(m_trustedTokenIds);
    bool added = false;
    for (const TokenModel& row : rows) {
        if (row.isNative) continue;
        const QString id = canonicalTokenId(row.address);
        if (trusted.contains(id)) continue;
        // The live list is consulted, not a copy taken at the start, so two rows with the same id
        // add one entry.
        if (isSuspiciousToken(row) && !m_spamTokenIds.contains(id)) {
            m_spamTokenIds.append(id);
            added = true;
        }
    }
    if (!added) co_return;
    invalidateVisibleTokenAssetsCache();
    try {
        auto saveChainStringSetTask = m_preferences.saveChainStringSet(m_currentChain.chainId, latin(Repo::spamTokensKey), m_spamTokenIds);
        co_await std::move(saveChainStringSetTask);
    } catch (...) {
        // The marks hold for this session; the next load marks the tokens again.
    }
}

// ---- tracking ----------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::addTrackedToken(QString identifier, std::optional<int> decimals,
                                                  std::optional<QString> name, std::optional<QString> symbol,
                                                  std::optional<QString> iconUrl)
{
    QPointer<WalletProvider> self(this);
    const quint64 epoch = m_selectionEpoch;
    const qint64 chainId = m_currentChain.chainId;
    const ChainFamily family = m_currentChain.chainFamily;
    const std::optional<QString> normalized = normalizeTrackedTokenIdentifier(identifier);
    if (!normalized) throw AppError(invalidTokenIdentifierMessage(family));

    if (family == ChainFamily::solana) {
        // The failure is carried out of the try block so that each cause, including a missing
        // mint, surfaces as one AppError with the same prefix. It is thrown before self is tested,
        // which needs no member.
        std::exception_ptr failure;
        std::optional<SolanaMintMetadata> metadata;
        try {
            auto initTask = ChainRegistry::instance().init();
            co_await std::move(initTask);
            SolanaRpcService client = SolanaRpcService::withFallbacks(ChainRegistry::instance().rpcUrl(ChainFamily::solana));
            SolanaTokenService tokens(client);
            auto getMintMetadataTask = tokens.getMintMetadata(*normalized);
            metadata = co_await std::move(getMintMetadataTask);
            if (!metadata) throw AppError(QStringLiteral("Mint account not found or is not an SPL token mint"));
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) throw AppError(QStringLiteral("Failed to validate SPL mint: ") + failureText(failure));
        if (!self) co_return;
        // Values from the caller win; the mint's metadata fills in what is absent or blank.
        // Decimals given by the caller are kept even when the mint reports others.
        if (!symbol || symbol->trimmed().isEmpty()) symbol = metadata->symbol;
        if (!name || name->trimmed().isEmpty()) name = metadata->name;
        if (!decimals) decimals = metadata->decimals;
    }
    // A switch during the mint check leaves nothing of this chain on screen to change.
    if (!isSelectionCurrent(epoch)) co_return;

    const QString id = canonicalTokenIdForFamily(*normalized, family);
    // The sets change now, while they are this chain's; the saves follow.
    const bool wasHidden = m_hiddenTokenIds.removeAll(id) > 0;
    // removeAll returns the number of entries removed, so the flag records whether the set
    // changed. The four flags decide which lists need saving at the end.
    const bool wasSpam = m_spamTokenIds.removeAll(id) > 0;
    const bool wasTrusted = m_trustedTokenIds.contains(id);
    // Trusting the token keeps autoProtectAgainstSpam from marking it again because of its name.
    if (!wasTrusted) m_trustedTokenIds.append(id);
    const bool wasFavorite = m_favoriteTokenIds.contains(id);
    if (!wasFavorite) m_favoriteTokenIds.append(id);
    // A snapshot for the saves below, which run after several awaits, when the members may already
    // hold another chain's sets. The initializer is positional: hidden, favorite, spam, trusted
    // must match the order of the struct's fields.
    const ChainTokenSets sets{m_hiddenTokenIds, m_favoriteTokenIds, m_spamTokenIds, m_trustedTokenIds};
    invalidateVisibleTokenAssetsCache();
    scheduleNotify();

    // Metadata is stored only with a usable symbol and decimals from 0 to 36; otherwise the token
    // is tracked without it. For the symbol " usdc ", decimals 6 and no name, both label and
    // symbol are saved as "USDC".
    if (symbol && !symbol->trimmed().isEmpty() && decimals && *decimals >= 0 && *decimals <= 36) {
        const QString upperSymbol = symbol->trimmed().toUpper();
        const QString label = name && !name->trimmed().isEmpty() ? name->trimmed() : upperSymbol;
        co_await m_tokenMetadataCache->saveEntry(*normalized, chainId, *decimals, iconUrl, label, upperSymbol);
        if (!self) co_return;
    }

    QStringList keys;
    {
        const QString added = *normalized;
        // The edit works on the stored lists, which keep original spellings, whereas
        // m_trackedTokenIds holds canonical keys; it produces both. It writes to keys by
        // reference, so keys has to outlive the await, and it clears keys first so that a repeated
        // run gives the same result.
        auto updating = m_preferences.updateTrackedTokenAddresses([&keys, added, family, chainId](QMap<qint64, QStringList>& stored) {
            keys.clear();
            QHash<QString, QString> values;
            auto put = [&](const QString& value) {
                const QString key = canonicalTokenIdForFamily(value, family);
                if (key.isEmpty()) return;
                // A known key keeps its place but takes the newer spelling. With "0xaa…" and
                // "0xbb…" stored, adding "0xAA…" leaves two entries, the first now spelled
                // "0xAA…".
                if (!values.contains(key)) keys.append(key);
                values.insert(key, value);
            };
            for (const QString& value : stored.value(chainId)) put(value);
            put(added);
            QStringList list;
            for (const QString& key : keys) list.append(values.value(key));
            stored.insert(chainId, list);
            return true;
        });
        co_await std::move(updating);
        if (!self) co_return;
    }
    // The store was updated for the captured chain in any case; the list in memory is replaced
    // only while that selection is still the current one.
    if (isSelectionCurrent(epoch)) m_trackedTokenIds = keys;

    if (wasHidden) {
        auto saveChainStringSetTask4 = m_preferences.saveChainStringSet(chainId, latin(Repo::hiddenTokensKey), sets.hidden);
        co_await std::move(saveChainStringSetTask4);
    }
    if (wasSpam) {
        auto saveChainStringSetTask3 = m_preferences.saveChainStringSet(chainId, latin(Repo::spamTokensKey), sets.spam);
        co_await std::move(saveChainStringSetTask3);
    }
    if (!wasTrusted) {
        auto saveChainStringSetTask2 = m_preferences.saveChainStringSet(chainId, latin(Repo::trustedTokensKey), sets.trusted);
        co_await std::move(saveChainStringSetTask2);
    }
    if (!wasFavorite) {
        auto saveChainStringSetTask = m_preferences.saveChainStringSet(chainId, latin(Repo::favoriteTokensKey), sets.favorite);
        co_await std::move(saveChainStringSetTask);
    }
    if (!self || !isSelectionCurrent(epoch)) co_return;
    invalidateVisibleTokenAssetsCache();
    co_await loadBalances();
}

QCoro::Task<void> WalletProvider::loadPopularTokens()
{
    m_popularTokens = m_tokenDiscoveryService.getPopularTokens(m_currentChain.chainId, m_currentChain.chainFamily);
    scheduleNotify();
    co_return;
}

// ---- discovery ---------------------------------------------------------------------------

QCoro::Task<void> WalletProvider::rescanTokens()
{
    m_lastDiscoveryChainId.reset();
    co_await autoDiscoverAndTrackTokens();
}

// Runs one discovery pass at a time, for an unlocked EVM wallet with an address; in other cases it
// returns without doing anything.
QCoro::Task<void> WalletProvider::autoDiscoverAndTrackTokens()
{
    QPointer<WalletProvider> self(this);
    if (m_isDiscoveringTokens || !m_address || m_isLocked || m_currentChain.chainFamily != ChainFamily::evm) co_return;
    // Set before the first await, so a second call that arrives during the scan is turned away.
    // The reset sits after the catch, so a failed scan does not block later ones.
    m_isDiscoveringTokens = true;
    scheduleNotify();
    try {
        auto runTokenDiscoveryTask = runTokenDiscovery(m_selectionEpoch);
        co_await std::move(runTokenDiscoveryTask);
    } catch (...) {
        // Discovery reports nothing: a token it could not probe is only not found.
    }
    if (!self) co_return;
    m_isDiscoveringTokens = false;
    scheduleNotify();
}

// Probes popular tokens that are not yet known and tracks those with a positive balance. The epoch
// comes from the caller and ties the whole run to one selection.
QCoro::Task<void> WalletProvider::runTokenDiscovery(quint64 epoch)
{
    QPointer<WalletProvider> self(this);
    const qint64 chainId = m_currentChain.chainId;
    const ChainFamily family = m_currentChain.chainFamily;
    const QList<DiscoveredTokenModel> popular =
        m_tokenDiscoveryService.getPopularTokens(chainId, family).mid(0, kMaxDiscoveryCandidates);

    // Hidden and spam ids count as known, so a scan does not bring back a token the wallet has put
    // aside. The chain's default token is excluded as well.
    QSet<QString> known = toSet(m_trackedTokenIds) + toSet(m_hiddenTokenIds) + toSet(m_spamTokenIds);
    if (const auto token = defaultTokenForChain(chainId)) known.insert(canonicalTokenIdForFamily(*token, family));
    QStringList candidates;
    for (const DiscoveredTokenModel& token : popular) {
        const QString id = canonicalTokenIdForFamily(token.address, family);
        if (id.isEmpty() || known.contains(id)) continue;
        // Recording the id here also removes duplicates within the popular list itself.
        known.insert(id);
        candidates.append(token.address);
    }
    if (candidates.isEmpty()) co_return;

    QStringList found;
    for (const QStringList& piece : chunkListForConcurrency(candidates)) {
        // Checked before each batch, so a lock or a chain switch stops the scan without starting
        // further requests.
        if (m_isLocked || !m_address || !isSelectionCurrent(epoch)) break;
        std::vector<QCoro::Task<std::optional<LoadedTokenRow>>> probes;
        // QCoro tasks start running when created, so the probes of a batch overlap and the loop
        // below merely collects them. Results are awaited in creation order, which is why index i
        // also names the candidate in piece.
        for (const QString& candidate : piece) probes.push_back(safeLoadTrackedTokenAsset(candidate));
        for (size_t i = 0; i < probes.size(); ++i) {
            const std::optional<LoadedTokenRow> result = co_await std::move(probes[i]);
            if (!self) co_return;
            // A balance that could not be read is no sign of holding the token.
            if (result && !result->balanceFellBack && result->row.balance > 0) found.append(piece.at(static_cast<qsizetype>(i)));
        }
    }
    if (found.isEmpty() || m_isLocked || !isSelectionCurrent(epoch)) co_return;

    QStringList added;
    {
        // The list is read again inside the update, since tokens may have been added while the
        // probes ran. Found tokens already listed under another spelling are skipped; if none
        // remain, the edit returns false and leaves the stored map untouched.
        auto updating = m_preferences.updateTrackedTokenAddresses([&added, found, family, chainId](QMap<qint64, QStringList>& stored) {
            added.clear();
            QStringList list = stored.value(chainId);
            QSet<QString> listed;
            for (const QString& value : list) listed.insert(canonicalTokenIdForFamily(value, family));
            for (const QString& token : found) {
                const QString id = canonicalTokenIdForFamily(token, family);
                if (listed.contains(id)) continue;
                listed.insert(id);
                added.append(token);
            }
            if (added.isEmpty()) return false;
            list.append(added);
            stored.insert(chainId, list);
            return true;
        });
        co_await std::move(updating);
        if (!self || added.isEmpty()) co_return;
    }
    // After a switch the stored list keeps the new tokens for the scanned chain, but the ids in
    // memory now belong to another selection and must not receive them.
    if (!isSelectionCurrent(epoch)) co_return;
    for (const QString& token : added) {
        const QString id = canonicalTokenIdForFamily(token, family);
        // Appends to the ids in memory, in canonical form, rather than replacing them, so tokens
        // tracked in the meantime stay.
        if (!m_trackedTokenIds.contains(id)) m_trackedTokenIds.append(id);
    }
    co_await loadBalances();
}

} // namespace corvane
