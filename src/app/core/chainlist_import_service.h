#pragma once

#include "models/chain_model.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>
#include <optional>

namespace corvane {

class HttpClient;

/// Turns a chain id, or a link ending in one, into a custom EVM network from the public
/// chain list document ("/chains.json" on the chain list host). Stores and caches nothing:
/// every import fetches the whole document again.
class ChainListImportService {
public:
    /// The chain list host used when none is given.
    static QUrl defaultBaseUrl();

    /// `baseUrl` is the host the document is fetched from (tests point it at a local server).
    explicit ChainListImportService(HttpClient& httpClient, QUrl baseUrl = defaultBaseUrl());

    /// The chain named by `reference` ("10", " 10 ", "https://host/chain/8453"), or nothing
    /// when the text names no chain id or the chain cannot be imported. Never throws.
    QCoro::Task<std::optional<ChainModel>> importByReference(QString reference);

    /// The chain with this id from a fresh copy of the document, as a custom network with at
    /// least one usable http(s) endpoint, or nothing. Never throws.
    QCoro::Task<std::optional<ChainModel>> fetchChainById(qint64 chainId);

    /// The chain id that `reference` names: the whole trimmed text as a whole number, else
    /// the last path segment of the link that is one. Nothing otherwise.
    static std::optional<qint64> parseChainIdReference(const QString& reference);

private:
    HttpClient* m_httpClient;
    QUrl m_baseUrl;
};

} // namespace corvane
