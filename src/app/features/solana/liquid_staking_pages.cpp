/*
 * Keeps one process-wide table of staking sites and joins a protocol's site with its fixed path,
 * checking for https and a host both when a site is stored and when a page is built, as `sites`
 * can also be written directly.
 */
#include "features/solana/liquid_staking_pages.h"

namespace corvane {

namespace {

LiquidStakingPages& holder()
{
    static LiquidStakingPages pages;
    return pages;
}

bool isAcceptedSite(const QUrl& url)
{
    return url.isValid() && url.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

} // namespace

LiquidStakingPages LiquidStakingPages::current() { return holder(); }

void LiquidStakingPages::setCurrent(const LiquidStakingPages& pages)
{
    LiquidStakingPages& held = holder();
    // Merges entry by entry, so a protocol that `pages` does not mention keeps its site as well.
    for (auto it = pages.sites.cbegin(); it != pages.sites.cend(); ++it) {
        if (isAcceptedSite(it.value())) held.sites.insert(it.key(), it.value());
    }
}

void LiquidStakingPages::resetForTesting() { holder() = LiquidStakingPages{}; }

QString LiquidStakingPages::pathFor(const QString& name)
{
    static const QHash<QString, QString> paths{
        {QStringLiteral("Jito"), QStringLiteral("/staking/")},
        {QStringLiteral("Marinade"), QStringLiteral("/staking/")},
        {QStringLiteral("BlazeStake"), QStringLiteral("/app/")},
        {QStringLiteral("Sanctum"), QStringLiteral("/trade/SOL-INF")},
    };
    return paths.value(name);
}

QUrl LiquidStakingPages::pageFor(const QString& name) const
{
    const QString path = pathFor(name);
    const QUrl site = sites.value(name);
    if (path.isEmpty() || !isAcceptedSite(site)) return {};
    QUrl page = site;
    // The site may carry a path of its own (a stand-in under a prefix); the page's path follows it.
    QString base = page.path();
    while (base.endsWith(u'/')) base.chop(1);
    // A site path "/x/" was cut to "/x", so "/app/" makes it "/x/app/" without a doubled slash.
    page.setPath(base + path);
    return page;
}

} // namespace corvane
