/*
 * Turns token rows and the caller's totals into a portfolio snapshot, and renders a snapshot as
 * CSV text. buildSnapshot settles the total first, because the shares are divided by it, then
 * ranks the rows by value and by 24 h change. toCsv writes what the snapshot holds without
 * recomputing it, sending texts through csvTextField and amounts through csvNumber.
 */
#include "core/portfolio/portfolio_analytics_service.h"

#include "platform/clock.h"
#include "utils/number_format.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// NaN counts as usable, so an unknown total stays NaN instead of being replaced by a sum. The same
// test keeps buildSnapshot from dividing by zero.
bool usable(double total)
{
    return total > 0 || std::isnan(total);
}

QString csvNumber(double value)
{
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    return formatFixed(value, 2);
}

// Value and share fill one CSV column, as in "300.00 (75.00%)". toCsv appends this text unquoted,
// so it must stay free of commas.
QString allocation(double value, double percent)
{
    return csvNumber(value) + QStringLiteral(" (") + csvNumber(percent) + QStringLiteral("%)");
}

} // namespace

QString PortfolioAnalyticsService::csvTextField(const QString& text)
{
    QString field = text;
    // A spreadsheet runs a cell that starts like a formula.
    if (!field.isEmpty() && QStringView(u"=+-@\t\r").contains(field.front())) field.prepend(u'\'');
    // The prefix is already in place, so it lands inside the quotes: =1,2 becomes '=1,2 and then
    // "'=1,2". Inner quotes are doubled before the outer pair is added, or that pair would be
    // doubled too.
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') || field.contains(u'\r')) {
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = u'"' + field + u'"';
    }
    return field;
}

PortfolioAnalyticsSnapshot PortfolioAnalyticsService::buildSnapshot(const QString& chainName,
                                                                    const QList<TokenModel>& tokens, double totalValue,
                                                                    double dailyChangePct, double weeklyChangePct,
                                                                    double monthlyChangePct,
                                                                    const QString& currency) const
{
    PortfolioAnalyticsSnapshot snapshot;
    snapshot.generatedAt = QDateTime::fromMSecsSinceEpoch(Clock::instance().nowMs()).toLocalTime();
    snapshot.currency = currency.trimmed().toUpper();
    snapshot.dailyChangePct = dailyChangePct;
    snapshot.weeklyChangePct = weeklyChangePct;
    snapshot.monthlyChangePct = monthlyChangePct;

    double total = totalValue;
    // With totalValue 0, rows of 300 and 100 give a total of 400 and shares of 75 and 25. With
    // totalValue 500 they get 60 and 20, so shares need not add up to 100.
    if (!usable(total)) {
        total = 0;
        for (const TokenModel& token : tokens) total += token.balanceUsdOrZero();
    }
    snapshot.totalValueUsd = total;

    for (const TokenModel& token : tokens) {
        const double value = token.balanceUsdOrZero();
        // The negated test drops NaN along with zero and negative values; a NaN would break the
        // ordering that the sort below needs.
        if (!(value > 0)) continue;
        snapshot.tokenAllocations.append({token.symbol, value, usable(total) ? value / total * 100 : 0});
    }
    std::stable_sort(snapshot.tokenAllocations.begin(), snapshot.tokenAllocations.end(),
                     [](const PortfolioTokenAllocation& a, const PortfolioTokenAllocation& b) {
                         return a.valueUsd > b.valueUsd;
                     });
    snapshot.chainAllocations.append({chainName, total, 100});

    // A change that is not a number cannot be ranked.
    const TokenModel* gainer = nullptr;
    const TokenModel* loser = nullptr;
    for (const TokenModel& token : tokens) {
        if (!token.priceChange24h || std::isnan(*token.priceChange24h)) continue;
        // Strict comparisons leave a tie with the earlier row. Rows without a balance compete too,
        // and a single ranked row is both gainer and loser.
        if (!gainer || *token.priceChange24h > *gainer->priceChange24h) gainer = &token;
        if (!loser || *token.priceChange24h < *loser->priceChange24h) loser = &token;
    }
    if (gainer) snapshot.topGainer = gainer->symbol;
    if (loser) snapshot.topLoser = loser->symbol;
    return snapshot;
}

QString PortfolioAnalyticsService::toCsv(const PortfolioAnalyticsSnapshot& snapshot) const
{
    QStringList lines;
    lines.append(QStringLiteral("section,key,value"));
    lines.append(QStringLiteral("summary,generated_at,") +
                 snapshot.generatedAt.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
    lines.append(QStringLiteral("summary,currency,") + csvTextField(snapshot.currency));
    lines.append(QStringLiteral("summary,total_value_usd,") + csvNumber(snapshot.totalValueUsd));
    lines.append(QStringLiteral("summary,daily_change_pct,") + csvNumber(snapshot.dailyChangePct));
    lines.append(QStringLiteral("summary,weekly_change_pct,") + csvNumber(snapshot.weeklyChangePct));
    lines.append(QStringLiteral("summary,monthly_change_pct,") + csvNumber(snapshot.monthlyChangePct));
    // With no ranked token the line is still written, with an empty value.
    lines.append(QStringLiteral("summary,top_gainer,") + csvTextField(snapshot.topGainer.value_or(QString())));
    lines.append(QStringLiteral("summary,top_loser,") + csvTextField(snapshot.topLoser.value_or(QString())));
    for (const PortfolioChainAllocation& chain : snapshot.chainAllocations) {
        lines.append(QStringLiteral("chain_allocation,") + csvTextField(chain.chainName) + u',' +
                     allocation(chain.valueUsd, chain.percent));
    }
    for (const PortfolioTokenAllocation& token : snapshot.tokenAllocations) {
        lines.append(QStringLiteral("token_allocation,") + csvTextField(token.symbol) + u',' +
                     allocation(token.valueUsd, token.percent));
    }
    return lines.join(u'\n');
}

} // namespace corvane
