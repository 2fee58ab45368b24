#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// Reading rules shared by the records below: text fields are trimmed; a missing or null key
// takes its default; a present key of the wrong kind (a number where text is expected, a list
// that is not an array) throws `FormatError`, which makes the whole document unreadable.

struct FeaturedDappConfig {
    QString id;
    QString name;
    QString url;
    QList<int> chainIds;  ///< values above 0, order and duplicates kept

    static FeaturedDappConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const FeaturedDappConfig&) const = default;
};

struct AnnouncementBannerConfig {
    QString id;
    QString title;
    QString message;
    QString type = QStringLiteral("info");
    std::optional<QString> link;

    static AnnouncementBannerConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const AnnouncementBannerConfig&) const = default;
};

struct TokenHighlightConfig {
    QString symbol;  ///< upper-cased
    std::optional<int> chainId;
    std::optional<QString> note;

    static TokenHighlightConfig fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const TokenHighlightConfig&) const = default;
};

struct ChainMaintenanceNotice {
    int chainId = -1;
    QString title;
    QString message;
    std::optional<qint64> untilEpochMs;

    static ChainMaintenanceNotice fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const ChainMaintenanceNotice&) const = default;
};

struct SecurityWarningBanner {
    QString id;
    QString title;
    QString message;
    QString severity = QStringLiteral("low");

    static SecurityWarningBanner fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const SecurityWarningBanner&) const = default;
};

/// The remote configuration document. Every list falls back to its built-in value when the
/// document gives none that is usable; `featureFlags` always holds every flag key.
struct RemoteConfigModel {
    int schemaVersion = 1;
    QList<int> enabledChainIds;  ///< a set: no duplicates, first-seen order
    QList<FeaturedDappConfig> featuredDapps;
    QStringList enabledFiatProviders;
    QList<AnnouncementBannerConfig> announcements;
    QList<TokenHighlightConfig> tokenHighlights;
    QList<ChainMaintenanceNotice> chainMaintenance;
    QList<SecurityWarningBanner> securityWarnings;
    QMap<QString, bool> featureFlags;

    /// The built-in default model.
    static RemoteConfigModel defaults();
    static QList<int> defaultChainIds();
    static QList<FeaturedDappConfig> defaultFeaturedDapps();
    static QStringList defaultFiatProviders();

    /// Throws `FormatError` for a document with a field of the wrong kind.
    static RemoteConfigModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;
    bool operator==(const RemoteConfigModel&) const = default;
};

/// Integer reading of the document: integers unchanged, other numbers truncated, text trimmed
/// and parsed as a decimal integer; `fallback` otherwise.
qint64 readRemoteInt(const QJsonValue& value, qint64 fallback);

} // namespace corvane
