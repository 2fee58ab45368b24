#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

namespace corvane {

/// Where token logos and IPFS artwork are fetched from: three public IPFS gateways, tried in
/// order, and the token-logo repository's raw-file host. They are settings so tests can point
/// them at local servers; URLs built on them are the program's own, not outside data.
class ImageSources {
public:
    struct Settings {
        QList<QUrl> ipfsGateways;
        QUrl logoRepositoryBase;
    };

    static Settings defaultSettings();
    static const Settings& settings();
    static void setSettings(Settings settings);
    static void resetForTesting();

    /// The logo-repository directory of a chain: 1 "ethereum", 10 "optimism", 56 "smartchain",
    /// 137 "polygon", 8453 "base", 42161 "arbitrum"; nothing for any other chain.
    static std::optional<QString> logoDirectory(qint64 chainId);

    /// The logo URL of a token: needs a trimmed address of "0x" (lower-case x) and exactly 42
    /// characters that reads as an EVM address, and a chain with a directory. The address is
    /// written in its EIP-55 form. Nothing otherwise (including mixed case that fails its
    /// checksum).
    static std::optional<QUrl> logoRepositoryUrl(const QString& tokenAddress, qint64 chainId);

    /// The URL of IPFS content on gateway `index` (0..2): path "/ipfs/" and `contentPath`.
    static QUrl gatewayUrl(int index, const QString& contentPath);
};

} // namespace corvane
