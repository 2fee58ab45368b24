#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

namespace corvane {

/// Where the liquid staking protocols' own staking pages live. Each page's path is fixed; the
/// site it sits on is a setting (tests point it elsewhere). Only https sites are taken.
struct LiquidStakingPages {
    /// Site by protocol name.
    QHash<QString, QUrl> sites{
        {QStringLiteral("Jito"), QUrl(QStringLiteral("https://www.jito.network"))},
        {QStringLiteral("Marinade"), QUrl(QStringLiteral("https://marinade.finance"))},
        {QStringLiteral("BlazeStake"), QUrl(QStringLiteral("https://stake.solblaze.org"))},
        {QStringLiteral("Sanctum"), QUrl(QStringLiteral("https://app.sanctum.so"))},
    };

    static LiquidStakingPages current();
    /// Keeps the present site of a protocol whose new one is no https address with a host.
    static void setCurrent(const LiquidStakingPages& pages);
    static void resetForTesting();

    /// The fixed path of a protocol's staking page; empty for a name without one.
    static QString pathFor(const QString& name);
    /// The protocol's staking page (its site with the fixed path); empty for a name without
    /// an entry.
    QUrl pageFor(const QString& name) const;

    bool operator==(const LiquidStakingPages&) const = default;
};

} // namespace corvane
