#include "core/solana/solana_staking_service.h"

#include "core/chain_registry.h"
#include "core/multichain/base58_codec.h"
#include "core/solana/solana_rpc_service.h"
#include "platform/http_client.h"

#include <QCoro/QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>
#include <optional>

namespace corvane {

namespace {

constexpr int kMaxValidators = 20;
constexpr int kMaxCommission = 9;
constexpr const char* kStakeProgram = "Stake11111111111111111111111111111111111111";
// Byte offsets of the staker and the withdraw authority in a stake account's data.
constexpr int kStakerOffset = 12;
constexpr int kWithdrawerOffset = 44;

BigInt parseBigInt(const QJsonValue& value)
{
    if (value.isString()) return parseBigIntDecimal(value.toString()).value_or(BigInt(0));
    if (const std::optional<qint64> integer = solanaJsonInteger(value)) return BigInt(*integer);
    return 0;
}

/// The body of the node's answer to one JSON-RPC call; nothing when the call failed.
QCoro::Task<std::optional<QByteArray>> postRpcBody(QString url, std::chrono::milliseconds timeout, QString method,
                                                   QJsonArray params)
{
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), 1},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params}};
    const QUrl endpoint(url);
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpHeaders noHeaders;
    auto posting = HttpClient::instance().postJson(endpoint, payload, noHeaders, timeout);
    const HttpResponse response = co_await std::move(posting);
    if (!response.ok()) co_return std::nullopt;
    co_return response.body;
}

/// The "result" member of a JSON-RPC answer's body.
std::optional<QJsonValue> resultOf(const QByteArray& body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) return std::nullopt;
    return document.object().value(QLatin1String("result"));
}

/// The cluster's current epoch, or nothing when the node does not say.
QCoro::Task<std::optional<quint64>> currentEpoch(QString url, std::chrono::milliseconds timeout)
{
    const QString method = QStringLiteral("getEpochInfo");
    auto asking = postRpcBody(std::move(url), timeout, method, QJsonArray{});
    const std::optional<QByteArray> body = co_await std::move(asking);
    // A few hundred bytes: read where it arrives.
    const std::optional<QJsonValue> result = body ? resultOf(*body) : std::nullopt;
    if (!result || !result->isObject()) co_return std::nullopt;
    const std::optional<qint64> epoch = solanaJsonInteger(result->toObject().value(QLatin1String("epoch")));
    if (!epoch || *epoch < 0) co_return std::nullopt;
    co_return static_cast<quint64>(*epoch);
}

/// An epoch field of a delegation ("18446744073709551615" for none); nothing when unset.
std::optional<quint64> epochOf(const QJsonValue& value)
{
    bool parsed = false;
    const quint64 epoch = value.toString().toULongLong(&parsed);
    if (!parsed || epoch == std::numeric_limits<quint64>::max()) return std::nullopt;
    return epoch;
}

/// The delegation's state in `epoch`: a deactivation takes effect at the end of its epoch
/// and an activation at the start of the next, so both are in progress only during it.
StakeStatus statusOf(const BigInt& stake, std::optional<quint64> activation, std::optional<quint64> deactivation,
                     std::optional<quint64> epoch)
{
    if (stake == 0) return StakeStatus::inactive;
    if (deactivation) {
        if (epoch && *epoch > *deactivation) return StakeStatus::inactive;
        return StakeStatus::deactivating;
    }
    if (activation && epoch && *epoch <= *activation) return StakeStatus::activating;
    return StakeStatus::active;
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

/// The validators of a "getVoteAccounts" answer worth staking with: voting this epoch, at
/// most 9 % commission, largest activated stake first, at most 20. Runs on a worker: the
/// answer runs to megabytes.
QList<ValidatorInfo> topValidatorsFrom(const QByteArray& body)
{
    QList<ValidatorInfo> validators;
    const std::optional<QJsonValue> result = resultOf(body);
    if (!result || !result->isObject()) return validators;
    const QJsonValue current = result->toObject().value(QLatin1String("current"));
    if (!current.isArray()) return validators;
    for (const QJsonValue& entry : current.toArray()) {
        if (!entry.isObject()) continue;
        const ValidatorInfo info = ValidatorInfo::fromJson(entry.toObject());
        if (info.commission <= kMaxCommission && info.epochVoteAccount) validators.append(info);
    }
    std::stable_sort(validators.begin(), validators.end(), [](const ValidatorInfo& a, const ValidatorInfo& b) {
        return a.activatedStake > b.activatedStake;
    });
    if (validators.size() > kMaxValidators) validators.resize(kMaxValidators);
    return validators;
}

/// The delegated stake accounts of a "getProgramAccounts" answer, in its order, their status
/// judged in `epoch`; nothing when the answer holds no list. Runs on a worker.
std::optional<QList<StakeAccountInfo>> stakeAccountsFrom(const QByteArray& body, std::optional<quint64> epoch)
{
    const std::optional<QJsonValue> result = resultOf(body);
    if (!result || !result->isArray()) return std::nullopt;
    QList<StakeAccountInfo> accounts;
    for (const QJsonValue& entry : result->toArray()) {
        if (!entry.isObject()) continue;
        const QJsonObject object = entry.toObject();
        const std::optional<QJsonObject> delegation =
            objectAt(object, {"account", "data", "parsed", "info", "stake", "delegation"});
        if (!delegation) continue;
        StakeAccountInfo info;
        info.pubkey = object.value(QLatin1String("pubkey")).toString();
        info.voter = delegation->value(QLatin1String("voter")).toString();
        info.stake = parseBigInt(delegation->value(QLatin1String("stake")));
        info.status = statusOf(info.stake, epochOf(delegation->value(QLatin1String("activationEpoch"))),
                               epochOf(delegation->value(QLatin1String("deactivationEpoch"))), epoch);
        accounts.append(info);
    }
    return accounts;
}

} // namespace

ValidatorInfo ValidatorInfo::fromJson(const QJsonObject& json)
{
    ValidatorInfo info;
    info.commission = static_cast<int>(std::clamp<qint64>(
        solanaJsonInteger(json.value(QLatin1String("commission"))).value_or(0), -1000, 1000));
    info.votePubkey = json.value(QLatin1String("votePubkey")).toString();
    info.activatedStake = parseBigInt(json.value(QLatin1String("activatedStake")));
    info.epochVoteAccount = json.value(QLatin1String("epochVoteAccount")).toBool(false);
    info.estimatedApy = (1.0 - info.commission / 100.0) * 8.0;
    return info;
}

SolanaStakingService::SolanaStakingService(QString rpcUrl) : m_rpcUrl(std::move(rpcUrl))
{
    if (m_rpcUrl.isEmpty()) m_rpcUrl = ChainRegistry::builtInEndpoints(ChainFamily::solana).defaultUrl;
}

QCoro::Task<QList<ValidatorInfo>> SolanaStakingService::getTopValidators()
{
    // Nothing of the service is read after the first wait.
    const QString url = m_rpcUrl;
    const std::chrono::milliseconds limit = timeout;
    const QJsonArray params{QJsonObject{{QStringLiteral("commitment"), QStringLiteral("finalized")}}};
    const QString method = QStringLiteral("getVoteAccounts");
    auto asking = postRpcBody(url, limit, method, params);
    const std::optional<QByteArray> body = co_await std::move(asking);
    if (!body) co_return QList<ValidatorInfo>{};
    // The vote-account list runs to megabytes: it is read on a worker so the screens keep drawing.
    QFuture<QList<ValidatorInfo>> parsing = QtConcurrent::run([bytes = *body] { return topValidatorsFrom(bytes); });
    QList<ValidatorInfo> validators = co_await parsing;
    co_return validators;
}

QCoro::Task<QList<StakeAccountInfo>> SolanaStakingService::getStakeAccounts(QString walletAddress)
{
    QList<StakeAccountInfo> accounts;
    const QString address = walletAddress.trimmed();
    const std::optional<QByteArray> key = Base58Codec::decode(address, Base58Codec::kMaxKeyOrAddressLength);
    if (!key || key->size() != 32) co_return accounts;

    // Nothing of the service is read after the first wait.
    const QString url = m_rpcUrl;
    const std::chrono::milliseconds limit = timeout;
    // Status is judged against the epoch now; without it a deactivation stays "deactivating".
    auto askingEpoch = currentEpoch(url, limit);
    const std::optional<quint64> epoch = co_await std::move(askingEpoch);
    QSet<QString> seen;
    const QList<int> offsets{kStakerOffset, kWithdrawerOffset};
    for (const int offset : offsets) {
        const QJsonObject filter{{QStringLiteral("memcmp"),
                                  QJsonObject{{QStringLiteral("offset"), offset}, {QStringLiteral("bytes"), address}}}};
        const QJsonArray params{QLatin1String(kStakeProgram),
                                QJsonObject{{QStringLiteral("encoding"), QStringLiteral("jsonParsed")},
                                            {QStringLiteral("filters"), QJsonArray{filter}}}};
        const QString method = QStringLiteral("getProgramAccounts");
        auto asking = postRpcBody(url, limit, method, params);
        const std::optional<QByteArray> body = co_await std::move(asking);
        // Half an answer would hide accounts without saying so; show none instead.
        if (!body) co_return QList<StakeAccountInfo>{};
        // Program-account lists run to megabytes too: read on a worker.
        QFuture<std::optional<QList<StakeAccountInfo>>> parsing =
            QtConcurrent::run([bytes = *body, epoch] { return stakeAccountsFrom(bytes, epoch); });
        const std::optional<QList<StakeAccountInfo>> listed = co_await parsing;
        if (!listed) co_return QList<StakeAccountInfo>{};
        for (const StakeAccountInfo& info : *listed) {
            if (seen.contains(info.pubkey)) continue;
            seen.insert(info.pubkey);
            accounts.append(info);
        }
    }
    co_return accounts;
}

} // namespace corvane
