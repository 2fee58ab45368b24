/*
 * Finds tokens for a chain in a bundled popular table, a market search service and, for Solana, a
 * launchpad. A search starts its network requests together, merges the answers by lower-case
 * address, lets the table's details replace the outside ones, then ranks and cuts the list.
 * Replies pass through one JSON fetch step that turns a bad status or unreadable body into
 * nothing, so the search ends with fewer rows instead of an error. Default settings sit in one
 * process-wide slot that is copied at construction, so a later change reaches only services built
 * afterwards.
 */
#include "core/token_discovery_service.h"

#include "core/image_sources.h"
#include "core/multichain/base58_codec.h"
#include "platform/http_client.h"
#include "utils/errors.h"
#include "utils/outside_url.h"
#include "utils/untrusted_text.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Longer text is not handed to the number parser and counts as no number.
constexpr qsizetype kMaxNumberText = 64;
// A token with a longer address is dropped, not cut, since a shortened address would no longer
// name the same token. Symbols and names are only for display and are capped instead.
constexpr qsizetype kMaxAddressText = 128;
constexpr int kMaxSymbolText = untrusted_text::kMaxOutsideNameLength;
constexpr int kMaxNameText = untrusted_text::kMaxOutsideNameLength;

// A function-local static is built on first use, so it is ready even while globals are being
// initialised. The getter, the setter and the reset all work on this one object.
TokenDiscoveryService::Settings& defaultSettingsSlot()
{
    static TokenDiscoveryService::Settings settings{
        QUrl(QStringLiteral("https://api.dexscreener.com")),
        QUrl(QStringLiteral("https://frontend-api-v3.pump.fun")),
        QStringLiteral("Pump.fun"),
    };
    return settings;
}

// A copy, not a reference: setDefaultSettings overwrites the slot, and the reset needs values that
// such a write does not touch.
const TokenDiscoveryService::Settings kBuiltInSettings = defaultSettingsSlot();

/// A number or numeric text; nothing for anything else, or for infinities and NaN.
std::optional<double> readNumber(const QJsonValue& value)
{
    double number = 0;
    if (value.isDouble()) {
        number = value.toDouble();
    } else if (value.isString()) {
        const QString text = value.toString().trimmed();
        // Both 1.25 and "1.25" read as 1.25, while text with a tail such as "12abc" gives nothing.
        if (text.isEmpty() || text.size() > kMaxNumberText) return std::nullopt;
        bool ok = false;
        number = text.toDouble(&ok);
        if (!ok) return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number)) return std::nullopt;
    return number;
}

QString trimmedText(const QJsonValue& value)
{
    return value.isString() ? value.toString().trimmed() : QString();
}

// Unknown liquidity counts as 0, so in sorting and merging it ties with a reported 0.
double liquidityOf(const DiscoveredTokenModel& token)
{
    return token.liquidityUsd.value_or(0.0);
}

/// Keeps one token per lower-case address; a later one wins only with strictly more liquidity.
class TokenSet {
public:
    // The winner takes over the slot of the token it replaces, so the stored positions stay right
    // and the first-seen order is kept. With liquidities 500, 900 and 900 for one address, the
    // second token is the one that stays.
    void add(DiscoveredTokenModel token)
    {
        const QString key = token.address.toLower();
        const auto it = m_index.constFind(key);
        if (it == m_index.cend()) {
            m_index.insert(key, m_tokens.size());
            m_tokens.append(std::move(token));
        } else if (liquidityOf(token) > liquidityOf(m_tokens[*it])) {
            m_tokens[*it] = std::move(token);
        }
    }
    // Callable only on an expiring set, because it reorders and then moves out the list, after
    // which the index no longer fits. Tokens of equal liquidity keep the order in which they were
    // first added.
    QList<DiscoveredTokenModel> byLiquidity() &&
    {
        std::stable_sort(m_tokens.begin(), m_tokens.end(), [](const auto& a, const auto& b) {
            return liquidityOf(a) > liquidityOf(b);
        });
        return std::move(m_tokens);
    }
    // Gives direct access to the stored list. Reordering or removing elements through it would
    // make the index wrong for a later add.
    QList<DiscoveredTokenModel>& tokens() { return m_tokens; }

private:
    // Maps a lower-case address to its position in m_tokens. Adding only appends or overwrites in
    // place, so a position stays valid once stored.
    QHash<QString, qsizetype> m_index;
    QList<DiscoveredTokenModel> m_tokens;
};

// Readings of one trading pair. Liquidity and 24-hour change belong to the pair and go to
// whichever of its tokens is built; only the price differs between the two sides.
struct PairNumbers {
    std::optional<double> priceUsd;
    std::optional<double> quotePriceUsd;
    std::optional<double> liquidityUsd;
    std::optional<double> priceChange24h;
};

PairNumbers readPairNumbers(const QJsonObject& pair)
{
    PairNumbers n;
    n.priceUsd = readNumber(pair.value(QLatin1String("priceUsd")));
    // toObject() on a missing or wrongly typed member gives an empty object, so a pair without
    // "liquidity" simply has no number here.
    n.liquidityUsd = readNumber(pair.value(QLatin1String("liquidity")).toObject().value(QLatin1String("usd")));
    n.priceChange24h = readNumber(pair.value(QLatin1String("priceChange")).toObject().value(QLatin1String("h24")));
    // "priceUsd" is the base token's price; the quote's follows from the base's price in quote
    // units.
    const std::optional<double> priceNative = readNumber(pair.value(QLatin1String("priceNative")));
    if (n.priceUsd && priceNative && *n.priceUsd > 0 && *priceNative > 0) {
        // With a base price of 3000 USD and 1.5 quote units per base token, the quote token is
        // worth 3000 / 1.5 = 2000 USD. Both inputs must be above zero, and a tiny divisor can
        // still overflow to infinity, hence the check that follows.
        const double quote = *n.priceUsd / *priceNative;
        if (std::isfinite(quote)) n.quotePriceUsd = quote;
    }
    return n;
}

// Builds one side of a pair. The price is passed apart from the other numbers because the caller
// knows which side this is, and the decimals are the caller's assumption, not something read from
// the answer. Without an address or a symbol there is no token.
std::optional<DiscoveredTokenModel> buildDexToken(const QJsonValue& value, qint64 chainId, int decimals,
                                                  std::optional<double> priceUsd, const PairNumbers& numbers,
                                                  const QString& labelPart)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    const QString address = trimmedText(object.value(QLatin1String("address")));
    const QString symbol = trimmedText(object.value(QLatin1String("symbol")));
    if (address.isEmpty() || symbol.isEmpty() || address.size() > kMaxAddressText) return std::nullopt;
    const QString name = trimmedText(object.value(QLatin1String("name")));
    DiscoveredTokenModel token;
    token.chainId = chainId;
    token.address = address;
    token.symbol = untrusted_text::capped(symbol, kMaxSymbolText);
    // A token without a name shows its symbol instead, so the name is not left blank.
    token.name = untrusted_text::capped(name.isEmpty() ? symbol : name, kMaxNameText);
    token.decimals = decimals;
    token.priceUsd = priceUsd;
    token.priceChange24h = numbers.priceChange24h;
    token.liquidityUsd = numbers.liquidityUsd;
    // A label of "USDC" gives "DexScreener • USDC"; the search by address passes no label and gets
    // the bare source name.
    token.discoverySource = labelPart.isEmpty() ? QStringLiteral("DexScreener")
                                                : QStringLiteral("DexScreener \u2022 ") + labelPart;
    return token;
}

QString lowerAddressOf(const QJsonValue& token)
{
    return trimmedText(token.toObject().value(QLatin1String("address"))).toLower();
}

// The query must already be lower-case, as only the token's side is lowered here. An address query
// needs the whole address to be equal; other text may sit anywhere in the address, symbol or name,
// so "usd" finds "USDC".
bool tokenMatchesQuery(const QJsonValue& token, const QString& lowerQuery, bool addressQuery)
{
    const QJsonObject object = token.toObject();
    const QString address = trimmedText(object.value(QLatin1String("address"))).toLower();
    if (addressQuery) return address == lowerQuery;
    return address.contains(lowerQuery) ||
           trimmedText(object.value(QLatin1String("symbol"))).toLower().contains(lowerQuery) ||
           trimmedText(object.value(QLatin1String("name"))).toLower().contains(lowerQuery);
}

// Accepts a bare array or an object that wraps one. "results" is tried first and wins even when it
// is empty; any other shape gives no coins.
QJsonArray launchpadCoins(const QJsonValue& body)
{
    if (body.isArray()) return body.toArray();
    const QJsonObject object = body.toObject();
    for (const char* key : {"results", "coins"}) {
        const QJsonValue member = object.value(QLatin1String(key));
        if (member.isArray()) return member.toArray();
    }
    return {};
}

std::optional<QString> launchpadIcon(const QJsonObject& coin)
{
    for (const char* key : {"image_uri", "image"}) {
        const QString url = trimmedText(coin.value(QLatin1String(key)));
        if (!url.isEmpty()) return url;
    }
    return std::nullopt;
}

// The test is for presence, not size: a reported "usd_market_cap" of 0 is returned, and
// "market_cap" is read only when the first is missing or unreadable.
std::optional<double> launchpadMarketCap(const QJsonObject& coin)
{
    if (auto cap = readNumber(coin.value(QLatin1String("usd_market_cap")))) return cap;
    return readNumber(coin.value(QLatin1String("market_cap")));
}

// A row is an array of address, symbol, name, decimals and a fifth column whose meaning depends on
// the list: an icon mark when curated, an exclusion flag when generated. One malformed row throws
// and so gives up all the lists, not just that row.
TokenDiscoveryService::ChainLists readLists(const QJsonArray& lists, bool curated)
{
    TokenDiscoveryService::ChainLists out;
    for (const QJsonValue& listValue : lists) {
        const QJsonObject list = listValue.toObject();
        // A missing, non-numeric or fractional id turns into -1 and is refused just below.
        const qint64 chainId = list.value(QLatin1String("chainId")).toInteger(-1);
        if (chainId < 0) throw FormatError(QStringLiteral("Popular-token table has a list without a chain id."));
        QList<DiscoveredTokenModel> rows;
        const QJsonArray rowValues = list.value(QLatin1String("rows")).toArray();
        rows.reserve(rowValues.size());
        for (const QJsonValue& rowValue : rowValues) {
            const QJsonArray row = rowValue.toArray();
            if (row.size() < 5 || !row[0].isString() || !row[1].isString() || !row[3].isDouble())
                throw FormatError(QStringLiteral("Popular-token table has a malformed row."));
            DiscoveredTokenModel token;
            token.chainId = chainId;
            token.address = row[0].toString();
            token.symbol = row[1].toString();
            token.name = row[2].toString();
            token.decimals = row[3].toInt();
            if (curated) {
                // 1 marks a logo-repository icon, text a public image URL, null none.
                if (row[4].isString()) {
                    token.iconUrl = row[4].toString();
                } else if (row[4].toInt() == 1) {
                    // When no logo address can be formed for the token, the icon stays unset and
                    // the row is still kept.
                    if (auto logo = ImageSources::logoRepositoryUrl(token.address, chainId))
                        token.iconUrl = logo->toString();
                }
                // The sixth column is optional, so the size must be tested before it is read.
                token.isPumpFun = row.size() > 5 && row[5].toInt() == 1;
            } else {
                token.isExcluded = row[4].toInt() == 1;
            }
            rows.append(std::move(token));
        }
        out.append({chainId, std::move(rows)});
    }
    return out;
}

} // namespace

TokenDiscoveryService::Settings TokenDiscoveryService::defaultSettings()
{
    return defaultSettingsSlot();
}

// Services that already exist keep their own copy. The slot is written without a lock, so this has
// to happen before other threads build services.
void TokenDiscoveryService::setDefaultSettings(Settings settings)
{
    defaultSettingsSlot() = std::move(settings);
}

void TokenDiscoveryService::resetDefaultSettingsForTesting()
{
    defaultSettingsSlot() = kBuiltInSettings;
}

// A null client means the shared one; a client passed in must stay alive while searches run.
// Without a table the bundled one is fetched on first need, so building a service reads no
// resource.
TokenDiscoveryService::TokenDiscoveryService(HttpClient* client, std::optional<Settings> settings,
                                             std::shared_ptr<const PopularTable> table)
    : m_client(client ? client : &HttpClient::instance()),
      m_settings(settings ? std::move(*settings) : defaultSettings()),
      m_table(std::move(table))
{
}

// Returns the curated lists first and the generated ones second. Both have the same type, so
// swapping them would compile and quietly reverse which one takes precedence. An absent key gives
// an empty set of lists, while a missing or unparsable resource throws.
QPair<TokenDiscoveryService::ChainLists, TokenDiscoveryService::ChainLists> TokenDiscoveryService::loadBuiltInLists()
{
    QFile file(QString::fromLatin1(kTableResource));
    if (!file.open(QIODevice::ReadOnly)) throw FormatError(QStringLiteral("Popular-token table is missing."));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw FormatError(QStringLiteral("Popular-token table is not valid JSON."));
    const QJsonObject root = document.object();
    return {readLists(root.value(QLatin1String("curated")).toArray(), true),
            readLists(root.value(QLatin1String("generated")).toArray(), false)};
}

// Curated rows come first, and generated rows fill in only addresses that are not among them.
// Curated A, B with generated b, C gives A, B, C. An exclusion flag on a generated row therefore
// has no effect on a curated token with the same address.
TokenDiscoveryService::PopularTable TokenDiscoveryService::buildPopularByChain(const ChainLists& curated,
                                                                              const ChainLists& generated)
{
    PopularTable result;
    QHash<qint64, QSet<QString>> curatedAddresses;
    for (const auto& [chainId, rows] : curated) {
        result.insert(chainId, rows);
        QSet<QString>& addresses = curatedAddresses[chainId];
        for (const DiscoveredTokenModel& row : rows) addresses.insert(row.address.toLower());
    }
    for (const auto& [chainId, rows] : generated) {
        auto it = result.find(chainId);
        // A chain with no curated list takes its generated rows as they are.
        if (it == result.end()) {
            result.insert(chainId, rows);
            continue;
        }
        const QSet<QString>& addresses = curatedAddresses[chainId];
        for (const DiscoveredTokenModel& row : rows) {
            if (!addresses.contains(row.address.toLower())) it->append(row);
        }
    }
    return result;
}

std::shared_ptr<const TokenDiscoveryService::PopularTable> TokenDiscoveryService::builtInTable()
{
    // The initialiser runs once, even when several threads arrive together, and its result is
    // shared by later callers. An empty table after a failure is kept too; loading is not tried
    // again.
    static const std::shared_ptr<const PopularTable> table = [] {
        try {
            const auto [curated, generated] = loadBuiltInLists();
            return std::make_shared<const PopularTable>(buildPopularByChain(curated, generated));
        } catch (const AppError&) {
            // A broken resource is a build fault; discovery then simply offers no popular rows.
            return std::make_shared<const PopularTable>();
        }
    }();
    return table;
}

const TokenDiscoveryService::PopularTable& TokenDiscoveryService::table()
{
    // Loads on first use. The returned reference points into the table that m_table keeps alive.
    if (!m_table) m_table = builtInTable();
    return *m_table;
}

// Gives the chain name that searchDexScreener compares with each pair's lowered "chainId", so the
// names must be lower-case. Several ids may share one name: 101, 103 and the Solana pseudo id all
// give "solana". With no name, only a search by address is possible.
std::optional<QString> TokenDiscoveryService::dexScreenerChainName(qint64 chainId)
{
    switch (chainId) {
    case 1: return QStringLiteral("ethereum");
    case 10: return QStringLiteral("optimism");
    case 56: return QStringLiteral("bsc");
    case 100: return QStringLiteral("gnosischain");
    case 137: return QStringLiteral("polygon");
    case 250: return QStringLiteral("fantom");
    case 324: return QStringLiteral("zksync");
    case 1284: return QStringLiteral("moonbeam");
    case 5000: return QStringLiteral("mantle");
    case 8453: return QStringLiteral("base");
    case 34443: return QStringLiteral("mode");
    case 42161: return QStringLiteral("arbitrum");
    case 42220: return QStringLiteral("celo");
    case 43114: return QStringLiteral("avalanche");
    case 59144: return QStringLiteral("linea");
    case 81457: return QStringLiteral("blast");
    case 534352: return QStringLiteral("scroll");
    case 101:
    case 103:
    case PseudoChainId::solana: return QStringLiteral("solana");
    case 728126428:
    case PseudoChainId::tron: return QStringLiteral("tron");
    case 784:
    case PseudoChainId::sui: return QStringLiteral("sui");
    default: return std::nullopt;
    }
}

// An assumption per chain family for market results, whose own decimals are not read. It matters
// for amounts: 1000000 atomic units are 1 token at 6 decimals but 0.001 at 9. searchMarketTokens
// replaces it when the popular table knows the token.
int TokenDiscoveryService::defaultDiscoveryDecimals(ChainFamily family)
{
    switch (family) {
    case ChainFamily::solana: return 9;
    case ChainFamily::evm: return 18;
    case ChainFamily::bitcoin: return 8;
    case ChainFamily::tron:
    case ChainFamily::sui:
    case ChainFamily::monero: return 6;
    }
    return 18;
}

// Judges by shape alone: "0x" plus 40 characters makes 42, and a Solana address is 32 to 44
// characters of base58. The characters themselves are not checked, so a long name can pass too;
// isAddressText is the stricter test.
bool TokenDiscoveryService::looksLikeAddressQuery(ChainFamily family, const QString& lowerQuery)
{
    if (lowerQuery.startsWith(QLatin1String("0x")) && lowerQuery.size() == 42) return true;
    return family == ChainFamily::solana && lowerQuery.size() >= 32 && lowerQuery.size() <= 44;
}

bool TokenDiscoveryService::isAddressText(const QString& text)
{
    static const QRegularExpression evmAddress(QStringLiteral("^0x[0-9a-fA-F]{40}$"));
    if (evmAddress.match(text).hasMatch()) return true;
    // The length is tested first, so text outside the range of a Solana address is not decoded at
    // all.
    if (text.size() < 32 || text.size() > 44) return false;
    return Base58Codec::decode(text, 44).has_value();
}

// Gives the table's rows for a chain in table order, without the excluded ones. An unlisted chain
// gives an empty list.
QList<DiscoveredTokenModel> TokenDiscoveryService::getPopularTokens(qint64 chainId, std::optional<ChainFamily> family)
{
    const PopularTable& popular = table();
    auto it = popular.constFind(chainId);
    // The table may hold Solana only under its pseudo id, so a Solana family asking with another
    // id, such as 101, is sent there.
    if (it == popular.cend() && family == ChainFamily::solana) it = popular.constFind(PseudoChainId::solana);
    if (it == popular.cend()) return {};
    QList<DiscoveredTokenModel> rows;
    rows.reserve(it->size());
    for (const DiscoveredTokenModel& row : *it) {
        if (!row.isExcluded) rows.append(row);
    }
    return rows;
}

// Nothing comes back unless the status is exactly 200 and the body is a JSON object or array.
// Callers get no cause, and each of them answers with an empty list.
QCoro::Task<std::optional<QJsonValue>> TokenDiscoveryService::getJson(QUrl url)
{
    HttpRequest request;
    request.url = std::move(url);
    request.headers = {{"Accept", "application/json"}};
    request.timeout = m_requestTimeout;
    const HttpResponse response = co_await m_client->send(std::move(request));
    if (!response.answered() || response.status != 200) co_return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(response.body, &error);
    if (error.error != QJsonParseError::NoError) co_return std::nullopt;
    if (document.isObject()) co_return QJsonValue(document.object());
    if (document.isArray()) co_return QJsonValue(document.array());
    co_return std::nullopt;
}

QCoro::Task<QList<DiscoveredTokenModel>> TokenDiscoveryService::searchMarketTokens(ChainFamily family, qint64 chainId,
                                                                                  QString query)
{
    // Trimmed before the searches start, so both get the same text; a query of blanks sends no
    // request.
    query = query.trimmed();
    if (query.isEmpty()) co_return {};

    // Both searches start before either is awaited, so they run at the same time.
    QCoro::Task<QList<DiscoveredTokenModel>> dexSearch = searchDexScreener(family, chainId, query);
    std::optional<QCoro::Task<QList<DiscoveredTokenModel>>> launchpadSearch;
    if (family == ChainFamily::solana) launchpadSearch.emplace(searchPumpFun(chainId, query));

    QHash<QString, DiscoveredTokenModel> popularByAddress;
    for (const DiscoveredTokenModel& row : getPopularTokens(chainId, family))
        popularByAddress.insert(row.address.toLower(), row);

    QList<DiscoveredTokenModel> found = co_await std::move(dexSearch);
    // The launchpad coins go behind the market results, so when an address turns up in both with
    // equal liquidity, the market entry is kept.
    if (launchpadSearch) {
        const QList<DiscoveredTokenModel> coins = co_await std::move(*launchpadSearch);
        found.append(coins);
    }

    // A launchpad coin carries its market cap in the liquidity field, and that takes part in the
    // merge: a coin with a cap of 50000 replaces a market entry for the same address with a
    // liquidity of 20000.
    TokenSet merged;
    for (DiscoveredTokenModel token : found) {
        const auto popular = popularByAddress.constFind(token.address.toLower());
        // For a token in the popular table, its symbol, name and decimals replace what the search
        // reported, for example 6 decimals in place of an assumed 18. Price and liquidity stay as
        // found.
        if (popular != popularByAddress.cend()) {
            token.symbol = popular->symbol;
            token.name = popular->name;
            token.decimals = popular->decimals;
            // A table row without an icon leaves the one from the search in place.
            if (popular->iconUrl) token.iconUrl = popular->iconUrl;
            token.isExcluded = popular->isExcluded;
        }
        merged.add(std::move(token));
    }
    QList<DiscoveredTokenModel> result;
    for (DiscoveredTokenModel& token : merged.tokens()) {
        // Elements are moved out of the set, which must not be used after this loop.
        if (!token.isExcluded) result.append(std::move(token));
    }
    // Launchpad coins come before all others whatever their size, so one with 10 stands ahead of a
    // market token with 1000000. Within each group the larger liquidity is first.
    std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
        if (a.isPumpFun != b.isPumpFun) return a.isPumpFun;
        return liquidityOf(a) > liquidityOf(b);
    });
    // Cut only after sorting, so that the lowest-ranked rows are the ones lost.
    if (result.size() > kMaxSearchResults) result.resize(kMaxSearchResults);
    co_return result;
}

QCoro::Task<QList<DiscoveredTokenModel>> TokenDiscoveryService::searchDexScreener(ChainFamily family, qint64 chainId,
                                                                                 QString query)
{
    const QString lowerQuery = query.toLower();
    const std::optional<QString> chainName = dexScreenerChainName(chainId);
    if (!chainName) {
        // Without a service name the pairs of a text search could not be matched to this chain, so
        // only a query shaped like an address goes on.
        if (!looksLikeAddressQuery(family, lowerQuery)) co_return {};
        QList<DiscoveredTokenModel> byAddress = co_await searchDexScreenerByAddress(family, chainId, query);
        co_return byAddress;
    }
    const QUrl url = OutsideUrl::join(m_settings.dexScreenerBase, QStringLiteral("/latest/dex/search"),
                                      {{QStringLiteral("q"), query}});
    const std::optional<QJsonValue> body = co_await getJson(url);
    if (!body || !body->isObject()) co_return {};
    const QJsonValue pairs = body->toObject().value(QLatin1String("pairs"));
    if (!pairs.isArray()) co_return {};

    const bool addressQuery = looksLikeAddressQuery(family, lowerQuery);
    const int decimals = defaultDiscoveryDecimals(family);
    TokenSet tokens;
    for (const QJsonValue& pairValue : pairs.toArray()) {
        if (!pairValue.isObject()) continue;
        const QJsonObject pair = pairValue.toObject();
        // The search request names no chain, so pairs from other chains are left out here.
        if (trimmedText(pair.value(QLatin1String("chainId"))).toLower() != *chainName) continue;
        const PairNumbers numbers = readPairNumbers(pair);
        const QJsonValue base = pair.value(QLatin1String("baseToken"));
        const QJsonValue quote = pair.value(QLatin1String("quoteToken"));
        // The label is the pair's quote symbol for both sides, so either token of a WETH/USDC pair
        // is marked "USDC".
        const QString label =
            untrusted_text::capped(trimmedText(quote.toObject().value(QLatin1String("symbol"))).toUpper(), kMaxSymbolText);
        // Each side is tested on its own and both may be added: "usd" matches both tokens of a
        // USDC/USDT pair. The base takes the reported price, the quote below takes the derived
        // one.
        if (tokenMatchesQuery(base, lowerQuery, addressQuery)) {
            if (auto token = buildDexToken(base, chainId, decimals, numbers.priceUsd, numbers, label))
                tokens.add(std::move(*token));
        }
        if (tokenMatchesQuery(quote, lowerQuery, addressQuery)) {
            if (auto token = buildDexToken(quote, chainId, decimals, numbers.quotePriceUsd, numbers, label))
                tokens.add(std::move(*token));
        }
    }
    co_return std::move(tokens).byLiquidity();
}

// Looks a token up by its exact address. The pair's own chain is not compared; tokens found are
// given the chainId passed in, since the caller comes here for chains that have no service name.
QCoro::Task<QList<DiscoveredTokenModel>> TokenDiscoveryService::searchDexScreenerByAddress(ChainFamily family,
                                                                                          qint64 chainId, QString query)
{
    query = query.trimmed();
    // Outside text never becomes a path: only a real address does.
    const std::optional<QString> segment = OutsideUrl::pathSegment(query);
    // Stricter than the shape test the caller made: "0x" followed by 40 letters that are not hex
    // gets that far, but stops here without a request.
    if (!isAddressText(query) || !segment) co_return {};
    const QUrl url = OutsideUrl::join(m_settings.dexScreenerBase, QStringLiteral("/latest/dex/tokens/") + *segment);
    const std::optional<QJsonValue> body = co_await getJson(url);
    if (!body || !body->isObject()) co_return {};
    const QJsonValue pairs = body->toObject().value(QLatin1String("pairs"));
    if (!pairs.isArray() || pairs.toArray().isEmpty()) co_return {};

    const QString lowerQuery = query.toLower();
    const int decimals = defaultDiscoveryDecimals(family);
    TokenSet tokens;
    for (const QJsonValue& pairValue : pairs.toArray()) {
        if (!pairValue.isObject()) continue;
        const QJsonObject pair = pairValue.toObject();
        const PairNumbers numbers = readPairNumbers(pair);
        const QJsonValue base = pair.value(QLatin1String("baseToken"));
        const QJsonValue quote = pair.value(QLatin1String("quoteToken"));
        if (lowerAddressOf(base) == lowerQuery) {
            if (auto token = buildDexToken(base, chainId, decimals, numbers.priceUsd, numbers, {}))
                tokens.add(std::move(*token));
        }
        if (lowerAddressOf(quote) == lowerQuery) {
            if (auto token = buildDexToken(quote, chainId, decimals, numbers.quotePriceUsd, numbers, {}))
                tokens.add(std::move(*token));
        }
    }
    // Each token added has the queried address, so the set ends with at most one, taken from the
    // pair with the most liquidity.
    co_return std::move(tokens).byLiquidity();
}

// Used by searchMarketTokens for the Solana family. Repeated mints are left in the list, because
// the merge there removes them.
QCoro::Task<QList<DiscoveredTokenModel>> TokenDiscoveryService::searchPumpFun(qint64 chainId, QString query)
{
    const QUrl url = OutsideUrl::join(m_settings.launchpadBase, QStringLiteral("/coins"),
                                      {{QStringLiteral("offset"), QStringLiteral("0")},
                                       {QStringLiteral("limit"), QString::number(kMaxLaunchpadResults)},
                                       {QStringLiteral("includeNsfw"), QStringLiteral("false")},
                                       {QStringLiteral("searchTerm"), query}});
    const std::optional<QJsonValue> body = co_await getJson(url);
    if (!body) co_return {};
    const QString lowerQuery = query.toLower();
    QList<DiscoveredTokenModel> tokens;
    for (const QJsonValue& coinValue : launchpadCoins(*body)) {
        if (!coinValue.isObject()) continue;
        const QJsonObject coin = coinValue.toObject();
        const QString mint = trimmedText(coin.value(QLatin1String("mint")));
        const QString symbol = trimmedText(coin.value(QLatin1String("symbol")));
        const QString name = trimmedText(coin.value(QLatin1String("name")));
        if (mint.isEmpty() || symbol.isEmpty() || mint.size() > kMaxAddressText) continue;
        // The answer is filtered again here: a coin stays only if the query occurs in its mint,
        // symbol or name, whatever the service chose to return.
        if (!mint.toLower().contains(lowerQuery) && !symbol.toLower().contains(lowerQuery) &&
            !name.toLower().contains(lowerQuery)) {
            continue;
        }
        DiscoveredTokenModel token;
        token.chainId = chainId;
        token.address = mint;
        token.symbol = untrusted_text::capped(symbol, kMaxSymbolText);
        token.name = untrusted_text::capped(name.isEmpty() ? symbol : name, kMaxNameText);
        // Launchpad coins get 6 decimals here, not the 9 that defaultDiscoveryDecimals gives for
        // Solana.
        token.decimals = 6;
        token.iconUrl = launchpadIcon(coin);
        // A market cap is no price: it is kept as the coin's size only.
        token.liquidityUsd = launchpadMarketCap(coin);
        token.discoverySource = m_settings.launchpadDisplayName;
        token.isPumpFun = true;
        tokens.append(std::move(token));
    }
    co_return tokens;
}

// Asks for the coins traded last, newest first, and keeps the order of the answer without sorting.
// It takes no chain, so the tokens carry the Solana pseudo id.
QCoro::Task<QList<DiscoveredTokenModel>> TokenDiscoveryService::getTrendingPumpFunTokens()
{
    const QUrl url = OutsideUrl::join(m_settings.launchpadBase, QStringLiteral("/coins"),
                                      {{QStringLiteral("offset"), QStringLiteral("0")},
                                       {QStringLiteral("limit"), QString::number(kMaxLaunchpadResults)},
                                       {QStringLiteral("sort"), QStringLiteral("last_trade_timestamp")},
                                       {QStringLiteral("order"), QStringLiteral("DESC")},
                                       {QStringLiteral("includeNsfw"), QStringLiteral("false")}});
    const std::optional<QJsonValue> body = co_await getJson(url);
    if (!body) co_return {};
    QList<DiscoveredTokenModel> tokens;
    for (const QJsonValue& coinValue : launchpadCoins(*body)) {
        // The limit is also sent in the request, but it is enforced here in case the answer is
        // longer.
        if (tokens.size() >= kMaxLaunchpadResults) break;
        if (!coinValue.isObject()) continue;
        const QJsonObject coin = coinValue.toObject();
        const QString mint = trimmedText(coin.value(QLatin1String("mint")));
        if (mint.isEmpty() || mint.size() > kMaxAddressText) continue;
        const QJsonValue symbolValue = coin.value(QLatin1String("symbol"));
        const bool hasSymbol = symbolValue.isString();
        // Unlike in the search, a coin without a symbol is kept: a mint starting "AbCdEf" is then
        // shown as "AbCd".
        const QString symbol = hasSymbol ? symbolValue.toString().trimmed() : mint.left(4);
        const QString name = trimmedText(coin.value(QLatin1String("name")));
        DiscoveredTokenModel token;
        token.chainId = PseudoChainId::solana;
        token.address = mint;
        token.symbol = untrusted_text::capped(symbol, kMaxSymbolText);
        token.name = untrusted_text::capped(name.isEmpty() ? (hasSymbol ? symbol : mint) : name, kMaxNameText);
        token.decimals = 6;
        token.iconUrl = launchpadIcon(coin);
        // As in the search, this is the market cap serving as the coin's size; the price stays
        // unset.
        token.liquidityUsd = launchpadMarketCap(coin);
        token.discoverySource = m_settings.launchpadDisplayName;
        token.isPumpFun = true;
        tokens.append(std::move(token));
    }
    co_return tokens;
}

} // namespace corvane
