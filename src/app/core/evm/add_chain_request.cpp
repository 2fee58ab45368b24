#include "core/evm/add_chain_request.h"

#include "core/evm/json_rpc_quantity.h"
#include "utils/untrusted_text.h"
#include "utils/url_checks.h"

#include <QCoro/QCoroFuture>
#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace corvane {

namespace {

constexpr int kMaxChainNameLength = 64;
constexpr int kMaxSymbolLength = 16;
constexpr int kMaxUrls = 10;
constexpr int kMaxUrlLength = 2048;
constexpr qint64 kMaxChainId = (qint64(1) << 53) - 1;

QString trimmedText(const DappJson* value)
{
    if (!value || value->isNull()) return {};
    return value->textForm().trimmed();
}

QStringList urlList(const DappJson& object, QStringView key, const QString& error)
{
    QStringList list;
    const DappJson* value = object.member(key);
    if (!value || !value->isArray()) return list;
    if (value->items.size() > kMaxUrls) throw AddChainRefusal(error);
    for (const DappJson& item : value->items) {
        const QString text = item.textForm().trimmed();
        if (text.size() > kMaxUrlLength) throw AddChainRefusal(error);
        if (!text.isEmpty()) list.append(text);
    }
    return list;
}

bool isLoopbackHost(const QString& host, const QHostAddress& address, bool isAddress)
{
    if (isAddress) return address.isLoopback();
    return host == QLatin1String("localhost") || host.endsWith(QLatin1String(".localhost"));
}

/// Addresses of the user's own networks and of no one: private ranges, link-local, carrier
/// NAT, unspecified, multicast and broadcast.
bool isNonPublicAddress(QHostAddress address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) address = QHostAddress(v4);
    if (address.isNull() || address == QHostAddress::AnyIPv4 || address == QHostAddress::AnyIPv6) return true;
    if (address.isLinkLocal() || address.isSiteLocal() || address.isUniqueLocalUnicast() || address.isMulticast() ||
        address.isBroadcast())
        return true;
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = address.toIPv4Address();
        const auto in = [ip](quint32 net, int bits) { return (ip >> (32 - bits)) == (net >> (32 - bits)); };
        return in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0xA9FE0000, 16) || in(0x64400000, 10) ||
               in(0x00000000, 8);
    }
    return false;
}

QString hostWithPort(const QUrl& url)
{
    const QString host = asciiHost(url);
    return url.port() >= 0 ? host + u':' + QString::number(url.port()) : host;
}

QMutex& lookupGuard()
{
    static QMutex guard;
    return guard;
}

HostLookup& testLookup()
{
    static HostLookup lookup;
    return lookup;
}

QList<QHostAddress> systemLookup(QString host) { return QHostInfo::fromName(host).addresses(); }

/// The host name of `text` when it is one that must be resolved: not a literal address and
/// not a loopback name.
std::optional<QString> nameToResolve(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    QHostAddress address;
    if (address.setAddress(url.host())) return std::nullopt;
    const QString host = asciiHost(url);
    if (isLoopbackHost(host, address, false)) return std::nullopt;
    return host;
}

} // namespace

void setHostLookupForTesting(HostLookup lookup)
{
    QMutexLocker locked(&lookupGuard());
    testLookup() = std::move(lookup);
}

QCoro::Task<AddChainProposal> refuseNonPublicRpcHosts(AddChainProposal proposal)
{
    HostLookup lookup;
    {
        QMutexLocker locked(&lookupGuard());
        lookup = testLookup() ? testLookup() : HostLookup(systemLookup);
    }
    for (qsizetype i = 0; i < proposal.rpcUrls.size(); ++i) {
        const QString url = proposal.rpcUrls.at(i);
        const std::optional<QString> name = nameToResolve(url);
        bool nonPublic = false;
        if (name) {
            QFuture<QList<QHostAddress>> resolving = QtConcurrent::run(lookup, *name);
            const QList<QHostAddress> addresses = co_await resolving;
            for (const QHostAddress& address : addresses) nonPublic = nonPublic || isNonPublicAddress(address);
        }
        if (nonPublic) throw AddChainRefusal(i == 0 ? QStringLiteral("Invalid chain payload") : QStringLiteral("Invalid RPC URL"));
    }
    co_return proposal;
}

bool isAllowedChainUrl(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return false;
    const QString host = asciiHost(url);
    QHostAddress address;
    const bool isAddress = address.setAddress(url.host());
    const bool loopback = isLoopbackHost(host, address, isAddress);
    if (scheme == QLatin1String("http") && !loopback) return false;
    if (loopback) return true;
    return !(isAddress && isNonPublicAddress(address));
}

QString AddChainProposal::promptDetails() const
{
    QString details = QStringLiteral("RPC: ") + rpcHost + QStringLiteral("\nExplorer: ") +
                      (explorerHost.isEmpty() ? QStringLiteral("none") : explorerHost);
    if (imitationWarning) details += QStringLiteral("\n\n") + *imitationWarning;
    return details;
}

AddChainProposal readAddChainProposal(const DappJson& object, const QList<ChainModel>& builtIns)
{
    AddChainProposal proposal;
    const QString chainIdText = trimmedText(object.member(u"chainId"));
    proposal.name = trimmedText(object.member(u"chainName"));
    const DappJson* native = object.member(u"nativeCurrency");
    const QString symbol = native && native->isObject() ? trimmedText(native->member(u"symbol")) : QString();
    proposal.rpcUrls = urlList(object, u"rpcUrls", QStringLiteral("Invalid RPC URL"));
    proposal.explorerUrls = urlList(object, u"blockExplorerUrls", QStringLiteral("Invalid explorer URL"));
    // A first address that may not serve a chain leaves the request without a usable node: the
    // payload itself is refused; a later one is named as the bad address.
    if (chainIdText.isEmpty() || proposal.name.isEmpty() || symbol.isEmpty() || proposal.rpcUrls.isEmpty() ||
        !isAllowedChainUrl(proposal.rpcUrls.first()) || proposal.name.size() > kMaxChainNameLength || symbol.size() > kMaxSymbolLength)
        throw AddChainRefusal(QStringLiteral("Invalid chain payload"));
    // The name and symbol are stored and shown everywhere: nothing in them may hide or turn text.
    if (untrusted_text::escapeForDisplay(proposal.name) != proposal.name || untrusted_text::escapeForDisplay(symbol) != symbol)
        throw AddChainRefusal(QStringLiteral("Invalid chain payload"));
    for (const QString& url : std::as_const(proposal.rpcUrls)) {
        if (!isAllowedChainUrl(url)) throw AddChainRefusal(QStringLiteral("Invalid RPC URL"));
    }
    for (const QString& url : std::as_const(proposal.explorerUrls)) {
        if (!isAllowedChainUrl(url)) throw AddChainRefusal(QStringLiteral("Invalid explorer URL"));
    }
    BigInt parsed;
    try {
        parsed = parseJsonRpcQuantity(QJsonValue(chainIdText));
    } catch (const AppError&) {
        throw AddChainRefusal(QStringLiteral("Invalid chain payload"), true);
    }
    if (parsed < 1 || parsed > kMaxChainId) throw AddChainRefusal(QStringLiteral("Invalid chain payload"), true);
    proposal.chainId = static_cast<qint64>(parsed);
    proposal.symbol = symbol.toUpper();
    proposal.displayName = proposal.name;
    proposal.rpcHost = hostWithPort(QUrl(proposal.rpcUrls.first()));
    if (!proposal.explorerUrls.isEmpty()) proposal.explorerHost = hostWithPort(QUrl(proposal.explorerUrls.first()));

    const QString folded = proposal.name.simplified().toCaseFolded();
    for (const ChainModel& chain : builtIns) {
        if (chain.isCustom || chain.chainId == proposal.chainId) continue;
        const bool sameName = chain.name.simplified().toCaseFolded() == folded;
        const bool sameSymbol = chain.symbol.compare(proposal.symbol, Qt::CaseInsensitive) == 0;
        if (!sameName && !sameSymbol) continue;
        proposal.imitationWarning = QStringLiteral("Warning: the ") + (sameName ? QStringLiteral("name") : QStringLiteral("symbol")) +
                                    QStringLiteral(" is that of ") + chain.name + QStringLiteral(" (chain ") +
                                    QString::number(chain.chainId) +
                                    QStringLiteral("), a different network. Make sure you trust this site before adding it.");
        if (sameName) break;
    }
    return proposal;
}

} // namespace corvane
