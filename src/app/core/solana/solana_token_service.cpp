#include "core/solana/solana_token_service.h"

#include "utils/decimal_amount.h"
#include "utils/errors.h"

#include <QJsonObject>
#include <algorithm>

namespace corvane {

namespace {

struct KnownMint {
    const char* mint;
    const char* symbol;
    const char* name;
};

constexpr KnownMint kKnownMints[] = {
    {"Es9vMFrzaCER9R2xRykW5q7vA9fYq8pt5TR1qjNenE2z", "USDT", "Tether USD"},
    {"EPjFWdd5AufqSSqeM2qN1xzybapC8G4wEGGkZwyTDt1v", "USDC", "USD Coin"},
    {"So11111111111111111111111111111111111111112", "SOL", "Wrapped SOL"},
};

const KnownMint* knownMint(const QString& mint)
{
    for (const KnownMint& known : kKnownMints)
        if (mint == QLatin1String(known.mint)) return &known;
    return nullptr;
}

QString symbolFor(const QString& mint)
{
    const KnownMint* known = knownMint(mint);
    return known ? QString::fromLatin1(known->symbol) : SolanaTokenService::shortMint(mint);
}

QString nameFor(const QString& mint)
{
    const KnownMint* known = knownMint(mint);
    return known ? QString::fromLatin1(known->name) : QStringLiteral("SPL Token");
}

std::optional<QJsonObject> objectAt(const QJsonObject& root, std::initializer_list<const char*> path)
{
    QJsonObject current = root;
    for (const char* key : path) {
        const QJsonValue next = current.value(QLatin1String(key));
        if (!next.isObject()) return std::nullopt;
        current = next.toObject();
    }
    return current;
}

bool hasAuthority(const QJsonValue& value)
{
    return value.isString() && !value.toString().trimmed().isEmpty();
}

// The account's atomic amount: a text of plain digits (as the node writes it); nothing when
// missing or anything else, so an unknown balance never reads as empty.
std::optional<BigInt> amountOf(const QJsonObject& tokenAmount)
{
    const QJsonValue value = tokenAmount.value(QLatin1String("amount"));
    if (!value.isString()) return std::nullopt;
    const QString text = value.toString();
    if (text.isEmpty() || text.size() > 78) return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9') return std::nullopt;
    return parseBigIntDecimal(text);
}

} // namespace

QString SolanaTokenService::shortMint(const QString& mint)
{
    if (mint.size() < 11) return mint;
    return mint.left(4) + QStringLiteral("...") + mint.right(4);
}

QCoro::Task<double> SolanaTokenService::loadSolBalance(QString address)
{
    const qint64 lamports = co_await m_rpc.getBalanceLamports(address);
    co_return approximateAtomicUnits(BigInt(lamports), 9);
}

QCoro::Task<QList<SolanaTokenBalanceModel>> SolanaTokenService::loadSplTokenBalances(QString owner,
                                                                                      bool includeEmptyAccounts)
{
    const QList<QJsonObject> accounts = co_await m_rpc.getParsedTokenAccountsByOwner(owner);
    QList<SolanaTokenBalanceModel> rows;
    for (const QJsonObject& account : accounts) {
        const std::optional<QJsonObject> info = objectAt(account, {"account", "data", "parsed", "info"});
        if (!info) continue;
        const QString mint = info->value(QLatin1String("mint")).toString();
        if (mint.isEmpty()) continue;
        const QJsonValue tokenAmountValue = info->value(QLatin1String("tokenAmount"));
        if (!tokenAmountValue.isObject()) continue;
        const QJsonObject tokenAmount = tokenAmountValue.toObject();

        SolanaTokenBalanceModel row;
        row.tokenAccount = account.value(QLatin1String("pubkey")).toString();
        row.mint = mint;
        row.decimals = static_cast<int>(
            std::clamp<qint64>(solanaJsonInteger(tokenAmount.value(QLatin1String("decimals"))).value_or(0), 0, 255));
        const std::optional<BigInt> amount = amountOf(tokenAmount);
        row.amountUnreadable = !amount;
        row.amount = amount.value_or(BigInt(0));
        row.approxAmount = approximateAtomicUnits(row.amount, row.decimals);
        const QJsonValue ui = tokenAmount.value(QLatin1String("uiAmountString"));
        row.uiAmountString = ui.isUndefined() ? QStringLiteral("0") : ui.toString();
        if ((row.amount <= 0 || row.amountUnreadable) && !includeEmptyAccounts) continue;
        row.symbol = symbolFor(mint);
        row.name = nameFor(mint);
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const SolanaTokenBalanceModel& a, const SolanaTokenBalanceModel& b) {
        return a.approxAmount > b.approxAmount;
    });
    co_return rows;
}

QCoro::Task<BigInt> SolanaTokenService::loadTokenAccountAmount(QString tokenAccount, QString owner)
{
    const StateError unreadable(QStringLiteral("The token account's balance could not be read"));
    auto reading = m_rpc.getParsedAccountInfo(tokenAccount);
    const std::optional<QJsonObject> account = co_await std::move(reading);
    if (!account) throw unreadable;
    const std::optional<QJsonObject> parsed = objectAt(*account, {"data", "parsed"});
    if (!parsed || parsed->value(QLatin1String("type")).toString() != QLatin1String("account")) throw unreadable;
    const std::optional<QJsonObject> info = objectAt(*parsed, {"info"});
    if (!info || info->value(QLatin1String("owner")).toString() != owner.trimmed()) throw unreadable;
    const std::optional<QJsonObject> tokenAmount = objectAt(*info, {"tokenAmount"});
    const std::optional<BigInt> amount = tokenAmount ? amountOf(*tokenAmount) : std::nullopt;
    if (!amount) throw unreadable;
    co_return *amount;
}

QCoro::Task<std::optional<SolanaMintMetadata>> SolanaTokenService::getMintMetadata(QString mint)
{
    const std::optional<QJsonObject> account = co_await m_rpc.getParsedAccountInfo(mint);
    if (!account) co_return std::nullopt;
    const std::optional<QJsonObject> parsed = objectAt(*account, {"data", "parsed"});
    if (!parsed || parsed->value(QLatin1String("type")).toString().toLower() != QLatin1String("mint"))
        co_return std::nullopt;
    const QJsonValue infoValue = parsed->value(QLatin1String("info"));
    if (!infoValue.isObject()) co_return std::nullopt;
    const QJsonObject info = infoValue.toObject();
    const std::optional<qint64> decimals = solanaJsonInteger(info.value(QLatin1String("decimals")));
    if (!decimals || *decimals < 0 || *decimals > 36) co_return std::nullopt;
    SolanaMintMetadata metadata;
    metadata.symbol = symbolFor(mint);
    metadata.name = nameFor(mint);
    metadata.decimals = static_cast<int>(*decimals);
    metadata.hasMintAuthority = hasAuthority(info.value(QLatin1String("mintAuthority")));
    metadata.hasFreezeAuthority = hasAuthority(info.value(QLatin1String("freezeAuthority")));
    co_return metadata;
}

} // namespace corvane
