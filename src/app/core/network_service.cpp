#include "core/network_service.h"

#include "utils/url_checks.h"

#include "core/prefs/prefs_service.h"
#include "utils/errors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QUrl>
#include <algorithm>

namespace corvane {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

std::optional<ChainModel> cleaned(const ChainModel& chain)
{
    if (chain.chainId < 0) return std::nullopt;
    const QString name = chain.name.trimmed();
    const QString symbol = chain.symbol.trimmed().toUpper();
    if (name.isEmpty() || symbol.isEmpty()) return std::nullopt;
    if (chain.chainFamily == ChainFamily::evm && chain.chainId == 0) return std::nullopt;

    const QString rpcUrl = chain.rpcUrl.trimmed();
    if (!isHttpUrl(rpcUrl)) return std::nullopt;

    QStringList rpcUrls;
    for (const QString& url : chain.rpcUrls) {
        const QString trimmed = url.trimmed();
        if (isHttpUrl(trimmed)) rpcUrls.append(trimmed);
    }
    const QString explorer = chain.explorerUrl.trimmed();

    ChainModel result = chain;
    result.name = name;
    result.rpcUrl = rpcUrl;
    result.rpcUrls = rpcUrls;
    result.symbol = symbol;
    result.explorerUrl = isHttpUrl(explorer) ? explorer : QString();
    result.isCustom = true;
    return result;
}

QList<ChainModel> sanitizeNetworks(const QList<ChainModel>& networks)
{
    QMap<qint64, ChainModel> byChainId;  // sorted by chain id; a later record replaces
    for (const ChainModel& chain : networks) {
        if (auto clean = cleaned(chain)) byChainId.insert(clean->chainId, *clean);
    }
    return byChainId.values();
}

QByteArray jsonText(const ChainModel& chain)
{
    return QJsonDocument(chain.toJson()).toJson(QJsonDocument::Compact);
}

// Same records, order aside.
bool sameNetworks(const QList<ChainModel>& a, const QList<ChainModel>& b)
{
    if (a.size() != b.size()) return false;
    QList<QByteArray> left;
    QList<QByteArray> right;
    for (const ChainModel& chain : a) left.append(jsonText(chain));
    for (const ChainModel& chain : b) right.append(jsonText(chain));
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    return left == right;
}

QString storedForm(const QList<ChainModel>& networks)
{
    QJsonArray array;
    for (const ChainModel& chain : networks) array.append(chain.toJson());
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace

QCoro::Task<QList<ChainModel>> NetworkService::loadCustomNetworks()
{
    PreferencesStore& store = PrefsService::store();
    const auto text = store.getString(key(customNetworksKey));
    if (!text || text->isEmpty()) co_return QList<ChainModel>{};

    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) co_return QList<ChainModel>{};

    QList<ChainModel> decoded;
    bool skippedEntry = false;
    for (const QJsonValue& entry : document.array()) {
        if (!entry.isObject()) {
            skippedEntry = true;
            continue;
        }
        try {
            decoded.append(ChainModel::fromJson(entry.toObject()));
        } catch (const FormatError&) {
            skippedEntry = true;
        }
    }

    QList<ChainModel> networks = sanitizeNetworks(decoded);
    // Rewriting with an entry skipped would erase the entry that could not be read.
    if (!skippedEntry && !sameNetworks(decoded, networks)) {
        try {
            store.setString(key(customNetworksKey), storedForm(networks));
        } catch (const StorageError&) {
            // The networks are still good; the next load tries the rewrite again.
        }
    }
    co_return networks;
}

QCoro::Task<void> NetworkService::saveCustomNetworks(QList<ChainModel> networks)
{
    PrefsService::store().setString(key(customNetworksKey), storedForm(sanitizeNetworks(networks)));
    co_return;
}

QCoro::Task<std::optional<qint64>> NetworkService::loadSelectedChainId()
{
    co_return PrefsService::store().getInt(key(selectedChainIdKey));
}

QCoro::Task<void> NetworkService::saveSelectedChainId(qint64 chainId)
{
    PrefsService::store().setInt(key(selectedChainIdKey), chainId);
    co_return;
}

} // namespace corvane
