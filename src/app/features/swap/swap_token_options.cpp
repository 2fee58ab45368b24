/*
 * Builds the lists of tokens a swap can choose from, turns a symbol back into one of them and
 * gives the address a quote needs. Both list builders collect tokens in a KeyedTokens, which holds
 * one entry per key in the order the keys first came. buildOptions keys by selectionKey, merges
 * repeats field by field and sorts the outcome; mergeRemoteResults keys by remoteKey, replaces
 * repeated market results whole and does not sort. resolveBySymbol works on a finished list and
 * uses selectionKey again to recognise the selected token in it.
 */
#include "features/swap/swap_token_options.h"

#include "core/config/operator_catalogs.h"

#include <QHash>
#include <algorithm>

namespace corvane::swap_tokens {

namespace {

/// Keeps tokens in first-seen order, one per key.
class KeyedTokens {
public:
    void reserve(qsizetype size)
    {
        m_tokens.reserve(size);
        m_index.reserve(size);
    }
    /// The index of `key`, or -1.
    qsizetype find(const QString& key) const { return m_index.value(key, -1); }
    // The key must be new, so callers ask find first. A second append under one key would point
    // the index at the new entry and leave the old one in the list as a duplicate.
    void append(const QString& key, TokenModel token)
    {
        m_index.insert(key, m_tokens.size());
        m_tokens.append(std::move(token));
    }
    // The reference holds only until the next append, which may move the list's storage.
    TokenModel& at(qsizetype index) { return m_tokens[index]; }
    // Empties the list but leaves m_index with its old positions, so this has to be the last call
    // on the object.
    QList<TokenModel> take() { return std::move(m_tokens); }
    bool isEmpty() const { return m_tokens.isEmpty(); }

private:
    QList<TokenModel> m_tokens;
    QHash<QString, qsizetype> m_index;
};

template <typename T>
void fillMissing(std::optional<T>& kept, const std::optional<T>& incoming)
{
    if (!kept && incoming) kept = incoming;
}

/// An existing option E meets a later source's N for the same key: E keeps its identity,
/// the larger balance wins and E's missing metadata comes from N.
void mergeInto(TokenModel& kept, const TokenModel& incoming)
{
    if (incoming.balance > kept.balance) kept.balance = incoming.balance;
    fillMissing(kept.iconUrl, incoming.iconUrl);
    fillMissing(kept.priceUsd, incoming.priceUsd);
    fillMissing(kept.priceChange24h, incoming.priceChange24h);
    fillMissing(kept.liquidityUsd, incoming.liquidityUsd);
    fillMissing(kept.discoverySource, incoming.discoverySource);
    // One source that sets the flag is enough; a later one cannot clear it.
    kept.isPumpFun = kept.isPumpFun || incoming.isPumpFun;
}

void upsert(KeyedTokens& map, const TokenModel& token)
{
    const QString key = selectionKey(token);
    const qsizetype at = map.find(key);
    if (at < 0) map.append(key, token);
    else mergeInto(map.at(at), token);
}

QString normalizedSymbol(const QString& symbol) { return symbol.trimmed().toUpper(); }

/// The remote-search key: the address trimmed and lower-cased, else "__" and the symbol.
QString remoteKey(const QString& address, const QString& symbol)
{
    // " 0xAB " gives "0xab"; a blank address with the symbol " usdc" gives "__USDC".
    const QString trimmed = address.trimmed().toLower();
    return trimmed.isEmpty() ? QStringLiteral("__") + symbol.trimmed().toUpper() : trimmed;
}

} // namespace

QString selectionKey(const TokenModel& token)
{
    const QString address = token.address.trimmed();
    // A native token's address is ignored, so native entries with and without one meet under the
    // same key: the symbol " eth" gives "__native__:ETH" either way.
    if (!token.isNative && !address.isEmpty()) return address.toLower();
    return QStringLiteral("__native__:") + normalizedSymbol(token.symbol);
}

int nativePlaceholderDecimals(ChainFamily family)
{
    // Without a default label, a compiler that warns about switches can point out a family added
    // later.
    switch (family) {
    case ChainFamily::solana:
    case ChainFamily::sui:
        return 9;
    case ChainFamily::bitcoin:
        return 8;
    case ChainFamily::tron:
        return 6;
    case ChainFamily::evm:
    case ChainFamily::monero:
        break;
    }
    return 18;
}

TokenModel nativePlaceholder(const ChainModel& chain, int decimals)
{
    return TokenModel{
        .address = QString(),
        .symbol = chain.symbol,
        .name = chain.name,
        .decimals = decimals,
        .balance = BigInt(0),
        .isNative = true,
    };
}

QList<TokenModel> buildOptions(const OptionSources& sources, const TokenModel& placeholder)
{
    KeyedTokens map;
    // The two extra places are for the selected tokens.
    map.reserve(sources.walletTokens.size() + sources.discovered.size() + 2);
    // The order of the sources matters: the first one to bring a key decides the option's
    // identity. If it has balance 5 and no icon, and a later one has balance 0 and an icon, the
    // option ends with balance 5 and that icon.
    for (const TokenModel& token : sources.walletTokens) upsert(map, token);
    for (const DiscoveredTokenModel& token : sources.discovered) upsert(map, TokenModel::fromDiscoveredToken(token));
    if (sources.selectedFrom) upsert(map, *sources.selectedFrom);
    if (sources.selectedTo) upsert(map, *sources.selectedTo);
    if (map.isEmpty()) return {placeholder};

    QList<TokenModel> tokens = map.take();
    struct SortKey {
        double usd;
        bool native;
        QString symbol;
        qsizetype index;
    };
    // Small keys are sorted in place of the tokens, so the USD value and lower-cased symbol are
    // worked out once per token and each token is moved once.
    QList<SortKey> keys;
    keys.reserve(tokens.size());
    for (qsizetype i = 0; i < tokens.size(); ++i)
        keys.append({tokens[i].balanceUsdOrZero(), tokens[i].isNative, tokens[i].symbol.toLower(), i});
    // Entries equal in all three respects keep the order in which the sources brought them.
    std::stable_sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) {
        if (a.usd != b.usd) return a.usd > b.usd;
        if (a.native != b.native) return a.native;
        return a.symbol < b.symbol;
    });
    QList<TokenModel> sorted;
    sorted.reserve(tokens.size());
    for (const SortKey& key : keys) sorted.append(std::move(tokens[key.index]));
    return sorted;
}

TokenModel resolveBySymbol(const QList<TokenModel>& options, const QString& symbol, const std::optional<TokenModel>& selected)
{
    const QString wanted = normalizedSymbol(symbol);
    if (selected && normalizedSymbol(selected->symbol) == wanted) {
        const QString key = selectionKey(*selected);
        for (const TokenModel& option : options)
            if (selectionKey(option) == key) return option;
        // The selected token need not be among the options; it is then returned as it was passed
        // in.
        return *selected;
    }
    for (const TokenModel& option : options)
        if (normalizedSymbol(option.symbol) == wanted) return option;
    if (const std::optional<TokenModel> native = firstNative(options)) return *native;
    return options.first();
}

std::optional<TokenModel> firstNative(const QList<TokenModel>& options)
{
    for (const TokenModel& option : options)
        if (option.isNative) return option;
    return std::nullopt;
}

QList<TokenModel> mergeRemoteResults(const QList<DiscoveredTokenModel>& market, const QList<AdminTokenConfig>& operatorTokens,
                                     const QString& query)
{
    // A blank query matches every operator token, because contains is true for an empty string.
    const QString q = query.trimmed().toLower();
    KeyedTokens map;
    for (const DiscoveredTokenModel& result : market) {
        const QString key = remoteKey(result.address, result.symbol);
        const qsizetype at = map.find(key);
        if (at < 0) map.append(key, TokenModel::fromDiscoveredToken(result));
        else map.at(at) = TokenModel::fromDiscoveredToken(result);
    }
    for (const AdminTokenConfig& token : operatorTokens) {
        const bool matches = token.symbol.trimmed().toUpper() == q.toUpper() || token.address.trimmed().toLower() == q
                             || token.name.trimmed().toLower().contains(q);
        if (!matches) continue;
        const QString key = remoteKey(token.address, token.symbol);
        // An operator token gives way to a market result, or to an earlier operator token, with
        // the same key.
        if (map.find(key) >= 0) continue;
        map.append(key, TokenModel::fromDiscoveredToken(toDiscoveredToken(token)));
    }
    return map.take();
}

std::optional<QString> quoteAddress(const TokenModel& token, ChainFamily family)
{
    // The address goes out as stored; the lower-cased forms serve only as keys for comparing.
    if (!token.isNative) return token.address;
    if (family == ChainFamily::solana) return QString::fromLatin1(kWrappedSolMint);
    return std::nullopt;
}

} // namespace corvane::swap_tokens
