#include "core/ens/ens_service.h"

#include "core/chains.h"
#include "core/crypto/keccak.h"
#include "core/encoding/hex_codec.h"
#include "platform/clock.h"
#include "core/rpc_service.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace corvane {

namespace {

std::unique_ptr<EnsService>& slot()
{
    static std::unique_ptr<EnsService> service;
    return service;
}

const QByteArray& selector(const char* signature)
{
    static QHash<QByteArray, QByteArray> selectors;
    auto it = selectors.find(signature);
    if (it == selectors.end()) it = selectors.insert(signature, keccak256(QByteArray(signature)).left(4));
    return *it;
}

QString encodeCall(const char* signature, const QByteArray& node)
{
    return HexCodec::encodePrefixed(selector(signature) + node);
}

std::optional<QString> decodeAddress(const QString& result)
{
    const QString text = result.trimmed();
    if (!text.startsWith(u"0x") || text.size() < 42) return std::nullopt;
    const QString digits = text.mid(2).rightJustified(64, u'0').right(40).toLower();
    if (!HexCodec::tryDecode(digits)) return std::nullopt;
    if (digits == QString(40, u'0')) return std::nullopt;
    return QStringLiteral("0x") + digits;
}

std::optional<QString> decodeString(const QString& result)
{
    const QString text = result.trimmed();
    if (!text.startsWith(u"0x") || text.size() < 66) return std::nullopt;
    const std::optional<QByteArray> data = HexCodec::tryDecode(text);
    if (!data || data->size() < 64) return std::nullopt;
    const auto word = [&](qsizetype at) -> std::optional<quint64> {
        // Offsets and lengths beyond 2^64 cannot lie inside the data anyway.
        for (qsizetype i = at; i < at + 24; ++i) {
            if ((*data)[i] != '\0') return std::nullopt;
        }
        quint64 v = 0;
        for (qsizetype i = at + 24; i < at + 32; ++i) v = (v << 8) | static_cast<quint8>((*data)[i]);
        return v;
    };
    const std::optional<quint64> offset = word(0);
    const auto size = static_cast<quint64>(data->size());
    if (!offset || *offset > size || size - *offset < 32) return std::nullopt;
    const std::optional<quint64> length = word(static_cast<qsizetype>(*offset));
    if (!length || *length > size - *offset - 32) return std::nullopt;
    const QByteArray bytes = data->mid(static_cast<qsizetype>(*offset + 32), static_cast<qsizetype>(*length));
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}

std::optional<QString> normalizeAddress(const QString& address)
{
    const QString text = address.trimmed();
    if (text.size() != 42 || !text.startsWith(u"0x")) return std::nullopt;
    if (!HexCodec::tryDecode(text.mid(2))) return std::nullopt;
    return text.toLower();
}

QCoro::Task<QString> ethCallThrough(std::shared_ptr<RpcService> rpc, QString to, QString data)
{
    const QJsonArray params{QJsonObject{{"to", to}, {"data", data}}, "latest"};
    auto resultTask = rpc->rawRequest(QStringLiteral("eth_call"), params);
    const QJsonValue result = co_await std::move(resultTask);
    if (result.isNull() || result.isUndefined()) co_return QStringLiteral("0x");
    if (result.isString()) co_return result.toString();
    if (result.isObject()) co_return QString::fromUtf8(QJsonDocument(result.toObject()).toJson(QJsonDocument::Compact));
    if (result.isArray()) co_return QString::fromUtf8(QJsonDocument(result.toArray()).toJson(QJsonDocument::Compact));
    co_return result.toVariant().toString();
}

} // namespace

EnsService& EnsService::instance()
{
    auto& service = slot();
    if (!service) {
        // The built-in Ethereum record: its primary endpoint and the three fallbacks.
        const ChainModel& ethereum = Chains::builtIn().front();
        auto rpc = std::make_shared<RpcService>(ethereum.rpcUrl, ethereum.rpcUrls.mid(0, 3));
        service = std::make_unique<EnsService>(rpcEthCall(std::move(rpc)));
    }
    return *service;
}

void EnsService::installForTesting(std::unique_ptr<EnsService> service)
{
    slot() = std::move(service);
}

EnsService::EnsService(EthCall ethCall) : m_ethCall(std::move(ethCall)) {}

EnsService::EthCall EnsService::rpcEthCall(std::shared_ptr<RpcService> rpc)
{
    return [rpc](QString to, QString data) { return ethCallThrough(rpc, std::move(to), std::move(data)); };
}

QByteArray EnsService::namehash(const QString& name)
{
    QByteArray node(32, '\0');
    const QStringList labels = name.split(u'.', Qt::SkipEmptyParts);
    for (auto it = labels.crbegin(); it != labels.crend(); ++it) {
        node = keccak256(node + keccak256(it->toUtf8()));
    }
    return node;
}

QCoro::Task<QString> EnsService::call(QString to, QString data)
{
    QCoro::Task<QString> pending = m_ethCall(std::move(to), std::move(data));
    const QString result = co_await std::move(pending);
    co_return result;
}

QCoro::Task<std::optional<QString>> EnsService::resolverOf(QByteArray node)
{
    auto resultTask = call(QString::fromLatin1(kRegistryAddress), encodeCall("resolver(bytes32)", node));
    const QString result = co_await std::move(resultTask);
    const std::optional<QString> resolver = decodeAddress(result);
    co_return resolver;
}

QCoro::Task<std::optional<QString>> EnsService::resolveName(QString name)
{
    const QString key = name.trimmed().toLower();
    if (key.isEmpty() || !key.contains(u'.')) co_return std::nullopt;
    const auto cached = m_forwardCache.constFind(key);
    if (cached != m_forwardCache.constEnd() && !cached->isExpired(Clock::instance().monotonicMs())) {
        const std::optional<QString> value = cached->value;
        co_return value;
    }
    const QByteArray node = namehash(key);
    const std::optional<QString> resolver = co_await resolverOf(node);
    std::optional<QString> address;
    if (resolver) {
        auto resultTask = call(*resolver, encodeCall("addr(bytes32)", node));
        const QString result = co_await std::move(resultTask);
        address = decodeAddress(result);
    }
    m_forwardCache.insert(key, CacheEntry{address, Clock::instance().monotonicMs()});
    co_return address;
}

QCoro::Task<std::optional<QString>> EnsService::reverseLookup(QString address)
{
    const std::optional<QString> normalized = normalizeAddress(address);
    if (!normalized) co_return std::nullopt;
    const QString key = *normalized;
    const auto cached = m_reverseCache.constFind(key);
    if (cached != m_reverseCache.constEnd() && !cached->isExpired(Clock::instance().monotonicMs())) {
        const std::optional<QString> value = cached->value;
        co_return value;
    }
    const QByteArray node = namehash(key.mid(2) + QStringLiteral(".addr.reverse"));
    const std::optional<QString> resolver = co_await resolverOf(node);
    std::optional<QString> name;
    if (resolver) {
        auto resultTask = call(*resolver, encodeCall("name(bytes32)", node));
        const QString result = co_await std::move(resultTask);
        const std::optional<QString> decoded = decodeString(result);
        if (decoded) {
            const QString trimmed = decoded->trimmed();
            if (trimmed.contains(u'.')) name = trimmed;
        }
    }
    if (name) {
        // Anyone can set a reverse record naming any name; only a name that points back
        // to this address may be shown for it.
        const std::optional<QString> forward = co_await resolveName(*name);
        if (!forward || forward->toLower() != key) name.reset();
    }
    m_reverseCache.insert(key, CacheEntry{name, Clock::instance().monotonicMs()});
    co_return name;
}

} // namespace corvane
