#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class RpcService;

/// ENS on Ethereum mainnet: forward resolution (name → address record) and reverse lookup
/// (address → primary name, shown only when that name resolves back to the address). One
/// process-wide instance; answers, negative ones included, are cached for an hour.
class EnsService {
public:
    /// One eth_call on Ethereum mainnet against "latest": the result's text ("0x" for null).
    /// Throws the RPC failure ("RPC request failed: eth_call" or the node's error text).
    using EthCall = std::function<QCoro::Task<QString>(QString to, QString data)>;

    static constexpr qint64 kCacheLifetimeMs = 60 * 60 * 1000;
    static constexpr const char* kRegistryAddress = "0x00000000000C2E074eC69A0dFb2997BA6C7d2e1e";

    /// The process-wide service; on first use it calls the built-in Ethereum endpoints.
    static EnsService& instance();
    /// Replaces the process-wide service (nullptr: the default is built again on next use).
    static void installForTesting(std::unique_ptr<EnsService> service);

    explicit EnsService(EthCall ethCall);

    /// An EthCall through `rpc`'s rawRequest: its failover, retries and error texts.
    static EthCall rpcEthCall(std::shared_ptr<RpcService> rpc);

    /// Standard ENS namehash of `name` as given (callers trim and lower-case): 32 bytes.
    static QByteArray namehash(const QString& name);

    /// The address record ("0x" + 40 lower-case digits) of the trimmed, lower-cased name, or
    /// nothing (no "." in it, no resolver, no record). RPC failures are thrown, not cached.
    QCoro::Task<std::optional<QString>> resolveName(QString name);

    /// The primary name of a "0x" + 40 hex digit address whose forward resolution gives the
    /// same address, else nothing (a malformed address: nothing without a request). RPC
    /// failures are thrown, not cached.
    QCoro::Task<std::optional<QString>> reverseLookup(QString address);

private:
    struct CacheEntry {
        std::optional<QString> value;
        qint64 storedAtMs = 0;  ///< monotonic: a changed system time neither keeps nor drops entries
        bool isExpired(qint64 nowMs) const { return nowMs - storedAtMs > kCacheLifetimeMs; }
    };

    QCoro::Task<QString> call(QString to, QString data);
    QCoro::Task<std::optional<QString>> resolverOf(QByteArray node);

    QHash<QString, CacheEntry> m_reverseCache;
    QHash<QString, CacheEntry> m_forwardCache;
    EthCall m_ethCall;
};

} // namespace corvane
