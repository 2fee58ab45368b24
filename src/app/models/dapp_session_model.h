#pragma once

#include <QJsonObject>
#include <QString>

namespace corvane {

/// The browser's record of a dApp: a recent visit, a bookmark, or an entry of the operator's
/// or the built-in dApp catalog (those have `lastVisitedAt` 0). Immutable value.
struct DappSessionModel {
    QString url{};
    QString host{};  ///< lower-cased
    QString title{};
    qint64 chainId = 1;
    qint64 lastVisitedAt = 0;  ///< epoch milliseconds

    /// "url", "host", "title" as optional texts (missing or null: ""); "chainId" (1) and
    /// "lastVisitedAt" (0) as optional numbers, a fraction cut toward zero. Throws
    /// FormatError when a present value has the wrong JSON kind.
    static DappSessionModel fromJson(const QJsonObject& json);
    QJsonObject toJson() const;

    bool operator==(const DappSessionModel&) const = default;
};

} // namespace corvane
