#pragma once

#include <QString>
#include <QWidget>

namespace corvane {

/// The plain page shown where a screen of another area is not part of this build (its
/// registry entry is not ready), so an opener never fails: "This screen is unavailable."
class UnavailableScreenPage : public QWidget {
    Q_OBJECT
public:
    static const QString messageText;

    /// `screenName`: the entry's name, for assistive technologies.
    explicit UnavailableScreenPage(const QString& screenName, QWidget* parent = nullptr);
};

} // namespace corvane
