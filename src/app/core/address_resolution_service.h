#pragma once

#include "core/multichain/chain_family.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace corvane {

class HttpClient;

/// An address a typed name resolved to.
struct AddressResolutionResult {
    QString address;

    friend bool operator==(const AddressResolutionResult&, const AddressResolutionResult&) = default;
};

/// Turns a ".eth" name (EVM) or a ".sol" name (Solana) typed into the send flow into an
/// address: first through an outside HTTP resolver, then for ENS on chain. Answers,
/// negative ones included, are cached for 10 minutes per lower-case trimmed input.
class AddressResolutionService {
public:
    /// The on-chain ENS step: a name to its address record, or nothing; throws RPC failures.
    using EnsResolver = std::function<QCoro::Task<std::optional<QString>>(QString name)>;

    static constexpr qint64 kCacheLifetimeMs = 10 * 60 * 1000;

    /// Hosts of the ENS HTTP resolve service ("/ens/resolve/…") and the SNS proxy ("/resolve/…").
    static QUrl defaultEnsBaseUrl();
    static QUrl defaultSnsBaseUrl();

    /// `ensResolver` defaults to the process-wide EnsService.
    explicit AddressResolutionService(HttpClient& httpClient, EnsResolver ensResolver = {},
                                      QUrl ensBaseUrl = defaultEnsBaseUrl(), QUrl snsBaseUrl = defaultSnsBaseUrl());

    /// True for a ".eth" input on EVM and a ".sol" input on Solana.
    static bool canResolve(ChainFamily family, const QString& input);

    /// "ENS" for a ".eth" input, "SNS" for a ".sol" input, else nothing.
    static std::optional<QString> labelForInput(const QString& input);

    /// The address of the name, checked for the family, or nothing. Failures of the on-chain
    /// ENS step are thrown and leave no cache entry; HTTP failures just give nothing there.
    QCoro::Task<std::optional<AddressResolutionResult>> resolve(ChainFamily family, QString input);

private:
    struct CachedResolution {
        std::optional<AddressResolutionResult> result;
        qint64 storedAtMs = 0;  ///< monotonic: a changed system time neither keeps nor drops entries
        bool isExpired(qint64 nowMs) const { return nowMs - storedAtMs > kCacheLifetimeMs; }
    };

    QCoro::Task<std::optional<QString>> resolveViaHttp(QUrl url, ChainFamily family);
    QCoro::Task<std::optional<AddressResolutionResult>> resolveEns(QString name);
    QCoro::Task<std::optional<AddressResolutionResult>> resolveSns(QString name);

    HttpClient* m_httpClient;
    EnsResolver m_ensResolver;
    QUrl m_ensBaseUrl;
    QUrl m_snsBaseUrl;
    QHash<QString, CachedResolution> m_cache;
};

} // namespace corvane
