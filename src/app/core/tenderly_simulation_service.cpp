/*
 * Turns an unsigned EVM transaction into a JSON POST to the simulation endpoint and wraps the
 * reply in a map whose "success" and "source" tell a service answer from a locally built fallback.
 * A separate static step reads such a map, or a bare simulation object, and lists the token
 * movements with direction, absolute amount and display decimals. The two steps share no state;
 * the map handed from one to the other is their only link. A fallback map holds none of the arrays
 * the second step looks for, so it yields an empty list.
 */
#include "core/tenderly_simulation_service.h"

#include "core/evm/json_rpc_quantity.h"
#include "platform/http_client.h"
#include "utils/decimal_amount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>
#include <cmath>

namespace corvane {

const QString TenderlySimulationService::kNotConfiguredReason =
    QStringLiteral("Tenderly simulation is not configured for this build.");
const QString TenderlySimulationService::kUnavailableReason =
    QStringLiteral("Tenderly simulation is temporarily unavailable.");

namespace {

// Simulation answers carry call traces; far more than this is no answer to read here.
constexpr qsizetype kMaxSimulationBodySize = qsizetype(4) << 20;

QString lowerAddress(const QString& address) { return address.trimmed().toLower(); }

QString dataHex(const QByteArray& data) { return evm::bytesToHex(data).toLower(); }

QString valueHex(const std::optional<BigInt>& value)
{
    // A missing, zero or negative value all become "0x0", so no minus sign can end up behind the
    // prefix joined on below.
    if (!value || *value <= 0) return QStringLiteral("0x0");
    return QStringLiteral("0x") + toHexString(*value);
}

// The reason goes under both keys, so a reader of either one finds it. "valueWei" is decimal text,
// unlike the hex "value" of the request body, and a missing value is written as 0.
QJsonObject fallbackSimulation(const QString& reason, const EvmTransactionRequest& transaction)
{
    const BigInt value = transaction.value.value_or(BigInt(0));
    return QJsonObject{
        {QStringLiteral("success"), false},
        {QStringLiteral("source"), QStringLiteral("fallback")},
        {QStringLiteral("error"), reason},
        {QStringLiteral("revertReason"), reason},
        {QStringLiteral("to"), lowerAddress(transaction.to)},
        {QStringLiteral("valueWei"), toDecimalString(value)},
        {QStringLiteral("data"), dataHex(transaction.data)},
    };
}

/// A JSON string of text that holds only hex digits, "0x" and decimal digits.
QByteArray quoted(const QString& text) { return '"' + text.toLatin1() + '"'; }

/// The value's text form: a string as it is, a number in decimal, a boolean as a word.
QString textForm(const QJsonValue& value)
{
    if (value.isString()) return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        // Below 9.0e15 a double holds whole numbers exactly (the limit is 2^53 = 9007199254740992)
        // and the value fits qint64, so the cast loses nothing: 1500000.0 becomes "1500000".
        if (std::isfinite(number) && std::trunc(number) == number && std::fabs(number) < 9.0e15) {
            return QString::number(static_cast<qint64>(number));
        }
        // 17 significant digits are enough to read the same double back.
        return QString::number(number, 'g', 17);
    }
    if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, missing, array and object values all end as empty text, which the callers treat as
    // absent.
    return {};
}

// Unreadable text gives 0 just as a real zero does; extractAssetChanges skips both. The prefix is
// cut off before hex parsing, so "0x10" gives 16 while "10" gives 10.
BigInt parseBigInt(const QJsonValue& value)
{
    const QString text = textForm(value).trimmed();
    if (text.isEmpty()) return 0;
    std::optional<BigInt> parsed;
    if (text.startsWith(u"0x") || text.startsWith(u"0X")) {
        parsed = parseBigIntHex(QStringView(text).mid(2));
    } else {
        parsed = parseBigIntDecimal(text);
    }
    return parsed.value_or(BigInt(0));
}

// Evidence is tried from strongest to weakest: the direction word, then an exact "burn" or "mint",
// then the sign. A stated direction therefore beats the sign: "out" with amount 5 is a send.
TenderlyAssetChangeType resolveAssetChangeType(const QJsonObject& entry, const BigInt& signedAmount)
{
    const QString direction = textForm(entry.value(QStringLiteral("direction"))).toLower();
    // The send words must be tried first, because the match is by substring: "outgoing" and
    // "sending" both contain "in" and would otherwise be taken for a receive.
    for (const char* word : {"out", "send", "debit"}) {
        if (direction.contains(QLatin1String(word))) return TenderlyAssetChangeType::send;
    }
    for (const char* word : {"in", "receive", "credit"}) {
        if (direction.contains(QLatin1String(word))) return TenderlyAssetChangeType::receive;
    }
    const QString kind = textForm(entry.value(QStringLiteral("type"))).toLower();
    if (kind == u"burn") return TenderlyAssetChangeType::send;
    if (kind == u"mint") return TenderlyAssetChangeType::receive;
    return signedAmount < 0 ? TenderlyAssetChangeType::send : TenderlyAssetChangeType::receive;
}

// An empty outer name reads the array from root itself. Nothing is returned only when there is no
// array; an empty array still counts as found.
std::optional<QJsonArray> arrayAt(const QJsonObject& root, const QString& outer, const QString& inner)
{
    QJsonObject object = root;
    if (!outer.isEmpty()) {
        const QJsonValue nested = root.value(outer);
        if (!nested.isObject()) return std::nullopt;
        object = nested.toObject();
    }
    const QJsonValue value = object.value(inner);
    if (!value.isArray()) return std::nullopt;
    return value.toArray();
}

} // namespace

QString TenderlyAssetChange::formattedAmount() const
{
    const QString sign = type == TenderlyAssetChangeType::send ? QStringLiteral("\u2212") : QStringLiteral("+");
    return sign + u' ' + formatAtomicUnits(amount, decimals, 6) + u' ' + symbol;
}

bool TenderlySimulationService::isConfigured() const
{
    // Trimmed the same way as when the request is built, so a setting of blanks only counts as
    // unset.
    return !m_settings.accessKey.trimmed().isEmpty() && !m_settings.accountSlug.trimmed().isEmpty()
           && !m_settings.projectSlug.trimmed().isEmpty();
}

// The arguments are taken by value because the coroutine must own them across its suspension: the
// fallbacks after the await still read the transaction. The settings are read only before it.
QCoro::Task<QJsonObject> TenderlySimulationService::simulateTransaction(QString from, EvmTransactionRequest transaction,
                                                                         qint64 chainId) const
{
    if (!isConfigured()) co_return fallbackSimulation(kNotConfiguredReason, transaction);

    // Built by hand: the service is given its keys in this order, which QJsonDocument would sort.
    const QByteArray body = "{\"network_id\":" + quoted(QString::number(chainId)) + ",\"from\":"
                            + quoted(lowerAddress(from)) + ",\"to\":" + quoted(lowerAddress(transaction.to))
                            + ",\"input\":" + quoted(dataHex(transaction.data)) + ",\"value\":"
                            + quoted(valueHex(transaction.value)) + ",\"save\":false}";
    // The body is joined from pieces of text, so it is parsed once here; if it is no longer JSON,
    // the fallback is returned and no request is made.
    if (QJsonDocument::fromJson(body).isNull()) co_return fallbackSimulation(kUnavailableReason, transaction);

    // The path below starts with a slash, so slashes at the end of the base would be doubled.
    QString base = m_settings.apiBaseUrl.trimmed();
    while (base.endsWith(u'/')) base.chop(1);
    // Encoding keeps each slug a single path segment: "my team" becomes "my%20team", and a slash
    // inside a slug does not split the path.
    const QString path = QStringLiteral("/api/v1/account/")
                         + QString::fromLatin1(QUrl::toPercentEncoding(m_settings.accountSlug.trimmed()))
                         + QStringLiteral("/project/")
                         + QString::fromLatin1(QUrl::toPercentEncoding(m_settings.projectSlug.trimmed()))
                         + QStringLiteral("/simulate");
    HttpRequest request;
    request.method = "POST";
    request.url = QUrl(base + path);
    request.headers = {{"X-Access-Key", m_settings.accessKey.trimmed().toUtf8()}, {"Content-Type", "application/json"}};
    request.body = body;
    request.timeout = timeout;
    request.maxBodySize = kMaxSimulationBodySize;

    auto posting = HttpClient::instance().send(std::move(request));
    const HttpResponse response = co_await std::move(posting);
    if (!response.ok()) co_return fallbackSimulation(kUnavailableReason, transaction);
    const QJsonDocument document = response.json();
    if (!document.isObject()) co_return fallbackSimulation(kUnavailableReason, transaction);
    // "success" says that an answer arrived, not that the transaction would go through; the
    // answer's contents are not looked at here.
    co_return QJsonObject{
        {QStringLiteral("success"), true},
        {QStringLiteral("source"), QStringLiteral("tenderly")},
        {QStringLiteral("result"), document.object()},
    };
}

QList<TenderlyAssetChange> TenderlySimulationService::extractAssetChanges(const std::optional<QJsonObject>& simulation)
{
    QList<TenderlyAssetChange> changes;
    if (!simulation) return changes;
    const QJsonValue result = simulation->value(QStringLiteral("result"));
    // Without a "result" object the map itself is searched, so a bare service answer works as well
    // as the wrapped one.
    const QJsonObject root = result.isObject() ? result.toObject() : *simulation;

    std::optional<QJsonArray> entries;
    const QString assetChanges = QStringLiteral("asset_changes");
    const QString balanceChanges = QStringLiteral("balance_changes");
    // The first array found wins, even an empty one; later places are neither tried nor merged.
    for (const auto& [outer, inner] : {std::pair{QString(), assetChanges}, std::pair{QString(), balanceChanges},
                                       std::pair{QStringLiteral("transaction"), assetChanges},
                                       std::pair{QStringLiteral("simulation"), assetChanges},
                                       std::pair{QStringLiteral("simulation"), balanceChanges}}) {
        entries = arrayAt(root, outer, inner);
        if (entries) break;
    }
    if (!entries) return changes;

    for (const QJsonValue& element : *entries) {
        if (!element.isObject()) continue;
        const QJsonObject entry = element.toObject();
        QJsonObject info;
        if (entry.value(QStringLiteral("token_info")).isObject()) {
            info = entry.value(QStringLiteral("token_info")).toObject();
        } else if (entry.value(QStringLiteral("token")).isObject()) {
            info = entry.value(QStringLiteral("token")).toObject();
        }
        const QString symbol = textForm(info.value(QStringLiteral("symbol"))).trimmed();
        if (symbol.isEmpty()) continue;

        // 18 stays in force when the decimals are missing, unreadable or out of range. Both 6 and
        // "6" are read as 6.
        int decimals = 18;
        bool readable = false;
        const int readDecimals = textForm(info.value(QStringLiteral("decimals"))).trimmed().toInt(&readable);
        // Decimals a whole unit of 256 bits cannot have are no decimals.
        if (readable && readDecimals >= 0 && readDecimals <= kMaxAmountDecimals) decimals = readDecimals;

        // The next key is tried only when the previous one is missing or null. A "raw_amount" that
        // is present but unreadable is not replaced by "amount"; the entry is skipped.
        QJsonValue raw = entry.value(QStringLiteral("raw_amount"));
        if (raw.isUndefined() || raw.isNull()) raw = entry.value(QStringLiteral("amount"));
        if (raw.isUndefined() || raw.isNull()) raw = entry.value(QStringLiteral("delta"));
        const BigInt signedAmount = parseBigInt(raw);
        if (signedAmount == 0) continue;

        TenderlyAssetChange change;
        // The direction has to be settled before the sign is dropped: -2500000 with no other hint
        // becomes a send of 2500000.
        change.type = resolveAssetChangeType(entry, signedAmount);
        change.amount = signedAmount < 0 ? BigInt(-signedAmount) : signedAmount;
        change.symbol = symbol;
        change.decimals = decimals;
        changes.append(change);
    }
    return changes;
}

} // namespace corvane
