#include "core/image_sources.h"

#include "core/evm/evm_address_text.h"

namespace corvane {

namespace {

ImageSources::Settings& slot()
{
    static ImageSources::Settings settings = ImageSources::defaultSettings();
    return settings;
}

QString withoutTrailingSlash(const QUrl& base)
{
    QString text = base.toString(QUrl::FullyEncoded);
    while (text.endsWith(u'/')) text.chop(1);
    return text;
}

} // namespace

ImageSources::Settings ImageSources::defaultSettings()
{
    return Settings{
        {QUrl(QStringLiteral("https://ipfs.io")), QUrl(QStringLiteral("https://dweb.link")),
         QUrl(QStringLiteral("https://gateway.pinata.cloud"))},
        QUrl(QStringLiteral("https://raw.githubusercontent.com")),
    };
}

const ImageSources::Settings& ImageSources::settings()
{
    return slot();
}

void ImageSources::setSettings(Settings settings)
{
    slot() = std::move(settings);
}

void ImageSources::resetForTesting()
{
    slot() = defaultSettings();
}

std::optional<QString> ImageSources::logoDirectory(qint64 chainId)
{
    switch (chainId) {
    case 1: return QStringLiteral("ethereum");
    case 10: return QStringLiteral("optimism");
    case 56: return QStringLiteral("smartchain");
    case 137: return QStringLiteral("polygon");
    case 8453: return QStringLiteral("base");
    case 42161: return QStringLiteral("arbitrum");
    default: return std::nullopt;
    }
}

std::optional<QUrl> ImageSources::logoRepositoryUrl(const QString& tokenAddress, qint64 chainId)
{
    const QString address = tokenAddress.trimmed();
    const std::optional<QString> directory = logoDirectory(chainId);
    if (address.isEmpty() || !directory) return std::nullopt;
    if (!address.startsWith(QLatin1String("0x")) || address.size() != 42) return std::nullopt;
    QString checksummed;
    try {
        checksummed = evm::checksummedAddress(address);
    } catch (...) {
        return std::nullopt;
    }
    return QUrl(withoutTrailingSlash(settings().logoRepositoryBase) +
                QStringLiteral("/trustwallet/assets/master/blockchains/") + *directory + QStringLiteral("/assets/") +
                checksummed + QStringLiteral("/logo.png"));
}

QUrl ImageSources::gatewayUrl(int index, const QString& contentPath)
{
    const QList<QUrl>& gateways = settings().ipfsGateways;
    if (index < 0 || index >= gateways.size()) return {};
    QUrl url = gateways[index];
    QString path = url.path();
    while (path.endsWith(u'/')) path.chop(1);
    // Tolerant: a "?" or "#" in the content path stays part of the path.
    url.setPath(path + QStringLiteral("/ipfs/") + contentPath, QUrl::TolerantMode);
    return url;
}

} // namespace corvane
