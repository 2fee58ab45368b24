#pragma once

#include <QDateTime>
#include <QString>

namespace corvane {

enum class WhaleActivityImpact { bullish, bearish, neutral };

/// One entry of the whale-flow feed, read from the most liquid market of a held token.
/// `createdAt` is the build's moment minus the fixed age of the entry's kind.
struct WhaleActivityItem {
    QString id{};
    QString title{};
    QString body{};
    QString symbol{};  ///< upper case
    QString valueLabel{};
    WhaleActivityImpact impact = WhaleActivityImpact::neutral;
    QDateTime createdAt{};  ///< local time
    QString note{};

    bool operator==(const WhaleActivityItem&) const = default;
};

} // namespace corvane
