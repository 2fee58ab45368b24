#pragma once

#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

enum class PumpFunStatus { fresh, soon, migrated, none };

/// "PumpFunStatus." followed by the value's name.
QString pumpFunStatusText(PumpFunStatus status);

/// One coin of the token launchpad. Derived values are computed on every read.
struct PumpFunToken {
    QString mint;
    QString name = QStringLiteral("Unknown");
    QString symbol = QStringLiteral("???");
    std::optional<QString> description;
    std::optional<QString> imageUri;
    qint64 createdTimestamp = 0;  ///< milliseconds since the epoch; 0 when unknown
    std::optional<double> marketCap;
    double usdMarketCap = 0;
    std::optional<qint64> replyCount;
    std::optional<qint64> holderCount;
    std::optional<qint64> totalSupply;
    bool complete = false;  ///< left its bonding curve (graduated)
    std::optional<QString> bondingCurve;
    std::optional<QString> raydiumPool;

    /// The USD market cap over 69 000, clamped to 0..1.
    double bondingCurveProgress() const;
    /// Whole hours since creation (towards zero); −1 without a creation time.
    qint64 ageHours() const;
    PumpFunStatus statusBadge() const;
    /// "?", or the age as "59s", "1m", "1h", "1d", "1mo", "1y".
    QString ageDisplay() const;

    /// The name and symbol are cut to untrusted_text::kMaxOutsideNameLength code points, the
    /// description to untrusted_text::kMaxOutsideDescriptionLength.
    /// Throws FormatError for a field of the wrong type, a figure that is not finite or a
    /// count beyond 64 bits.
    static PumpFunToken fromJson(const QJsonObject& json);

    bool operator==(const PumpFunToken&) const = default;
};

/// The launchpad's API answered HTTP 429.
class PumpFunRateLimitException : public AppError {
public:
    PumpFunRateLimitException();
    const char* kind() const noexcept override { return "PumpFunRateLimitException"; }
};

/// Every host failed. The message names the last failure; `failureKind` says what it was,
/// so callers choose their words without reading the text.
class PumpFunUnavailableException : public AppError {
public:
    enum class FailureKind { timeout, network, httpStatus, format };

    PumpFunUnavailableException(QString message, FailureKind failureKind)
        : AppError(std::move(message)), m_failureKind(failureKind)
    {
    }
    FailureKind failureKind() const noexcept { return m_failureKind; }

private:
    FailureKind m_failureKind;
};

/// The launchpad's coin feeds over three hosts in turn (current, mirror, older). Each feed is
/// kept for the whole process: fresh for 120 s, then served stale at once while a refresh
/// runs in the background.
class PumpFunService {
public:
    PumpFunService() = delete;

    using Query = QList<QPair<QString, QString>>;
    using PostFilter = std::function<bool(const PumpFunToken&)>;

    /// Coins kept from one answer.
    static constexpr qsizetype kMaxCoins = 200;
    static constexpr qsizetype kMaxBodySize = qsizetype(4) << 20;

    /// Each fails only when the feed has no list yet and the fetch fails: with
    /// PumpFunRateLimitException or PumpFunUnavailableException.
    static QCoro::Task<QList<PumpFunToken>> getNew();
    static QCoro::Task<QList<PumpFunToken>> getTrending();
    static QCoro::Task<QList<PumpFunToken>> getGraduating();
    static QCoro::Task<QList<PumpFunToken>> getGraduated();

    /// Forgets every feed, so the next call of each fetches and waits. A fetch that started
    /// before and answers after it leaves the cache alone.
    static void clearCache();

    /// The three hosts in the order they are tried, from the launchpad settings.
    static std::array<QUrl, 3> hosts();
    /// Per-host time-outs (5 s, 5 s, 10 s).
    static std::array<std::chrono::milliseconds, 3> hostTimeouts();
    static void setHostTimeouts(std::array<std::chrono::milliseconds, 3> timeouts);
    /// How long a fetched list counts as fresh (120 s).
    static std::chrono::milliseconds freshness();
    static void setFreshness(std::chrono::milliseconds freshness);

    /// Empties the cache and restores the time-outs and freshness.
    static void resetForTests();

    /// The coins of one answer body: a JSON array whose object elements are read in order
    /// (others skipped), at most kMaxCoins kept. Throws FormatError for a body that is no
    /// JSON array or a coin of the wrong shape. Touches no shared state: a fetch runs it on
    /// a worker thread.
    static QList<PumpFunToken> parseAnswer(const QByteArray& body);

private:
    static QCoro::Task<QList<PumpFunToken>> cachedFetch(QString key, Query query, PostFilter postFilter);
    static QCoro::Task<QList<PumpFunToken>> refresh(QString key, Query query, PostFilter postFilter);
    static QCoro::Task<void> refreshInBackground(QString key, Query query, PostFilter postFilter);
    static QCoro::Task<QList<PumpFunToken>> fetchCoins(Query query);
};

} // namespace corvane
