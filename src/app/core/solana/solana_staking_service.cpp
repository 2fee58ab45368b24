#include "core/solana/solana_staking_service.h"

#include "core/chain_registry.h"
#include "core/multichain/base58_codec.h"
#include "core/solana/solana_rpc_service.h"
#include "platform/http_client.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <algorithm>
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

QCoro::Task<std::optional<QJsonValue>> postRpc(QString url, std::chrono::milliseconds timeout, QString method,
                                               QJsonArray params)
{
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("id"), 1},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params}};
    const QUrl endpoint(url);
    const QByteArray payload = QJsonDocument(body).toJson(QJsonDocument::Compact);
    const HttpHeaders noHeaders;
    const HttpResponse response = co_await HttpClient::instance().postJson(endpoint, payload, noHeaders, timeout);
    if (!response.ok()) co_return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    if (!document.isObject()) co_return std::nullopt;
    const QJsonValue result = document.object().value(QLatin1String("result"));
    co_return result;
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
    QList<ValidatorInfo> validators;
    const QJsonArray params{QJsonObject{{QStringLiteral("commitment"), QStringLiteral("finalized")}}};
    const QString method = QStringLiteral("getVoteAccounts");
    const std::optional<QJsonValue> result = co_await postRpc(m_rpcUrl, timeout, method, params);
    if (!result || !result->isObject()) co_return validators;
    const QJsonValue current = result->toObject().value(QLatin1String("current"));
    if (!current.isArray()) co_return validators;
    for (const QJsonValue& entry : current.toArray()) {
        if (!entry.isObject()) continue;
        const ValidatorInfo info = ValidatorInfo::fromJson(entry.toObject());
        if (info.commission <= kMaxCommission && info.epochVoteAccount) validators.append(info);
    }
    std::stable_sort(validators.begin(), validators.end(), [](const ValidatorInfo& a, const ValidatorInfo& b) {
        return a.activatedStake > b.activatedStake;
    });
    if (validators.size() > kMaxValidators) validators.resize(kMaxValidators);
    co_return validators;
}

QCoro::Task<QList<StakeAccountInfo>> SolanaStakingService::getStakeAccounts(QString walletAddress)
{
    QList<StakeAccountInfo> accounts;
    const QString address = walletAddress.trimmed();
    const std::optional<QByteArray> key = Base58Codec::decode(address, Base58Codec::kMaxKeyOrAddressLength);
    if (!key || key->size() != 32) co_return accounts;

    QSet<QString> seen;
    const QList<int> offsets{kStakerOffset, kWithdrawerOffset};
    for (const int offset : offsets) {
        const QJsonObject filter{{QStringLiteral("memcmp"),
                                  QJsonObject{{QStringLiteral("offset"), offset}, {QStringLiteral("bytes"), address}}}};
        const QJsonArray params{QLatin1String(kStakeProgram),
                                QJsonObject{{QStringLiteral("encoding"), QStringLiteral("jsonParsed")},
                                            {QStringLiteral("filters"), QJsonArray{filter}}}};
        const QString method = QStringLiteral("getProgramAccounts");
        const std::optional<QJsonValue> result = co_await postRpc(m_rpcUrl, timeout, method, params);
        // Half an answer would hide accounts without saying so; show none instead.
        if (!result || !result->isArray()) co_return QList<StakeAccountInfo>{};
        for (const QJsonValue& entry : result->toArray()) {
            if (!entry.isObject()) continue;
            const QJsonObject object = entry.toObject();
            const std::optional<QJsonObject> delegation =
                objectAt(object, {"account", "data", "parsed", "info", "stake", "delegation"});
            if (!delegation) continue;
            StakeAccountInfo info;
            info.pubkey = object.value(QLatin1String("pubkey")).toString();
            if (seen.contains(info.pubkey)) continue;
            seen.insert(info.pubkey);
            info.voter = delegation->value(QLatin1String("voter")).toString();
            info.stake = parseBigInt(delegation->value(QLatin1String("stake")));
            const QString epoch = delegation->value(QLatin1String("deactivationEpoch")).toString();
            bool parsed = false;
            epoch.toULongLong(&parsed);
            const bool deactivates = parsed && epoch != QLatin1String("18446744073709551615");
            if (info.stake == 0) info.status = StakeStatus::inactive;
            else info.status = deactivates ? StakeStatus::deactivating : StakeStatus::active;
            accounts.append(info);
        }
    }
    co_return accounts;
}

} // namespace corvane
