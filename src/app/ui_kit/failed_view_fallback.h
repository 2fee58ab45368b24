#pragma once

#include <QWidget>

namespace corvane {

/// The one view shown in place of any view that failed to build (and of a screen whose module
/// failed to load): on 0xFF070B14, centred with 24 points of padding, an amber warning icon
/// of 28 points, "This screen failed to load." and a hint to return home.
class FailedViewFallback : public QWidget {
    Q_OBJECT
public:
    static const QString kTitle;
    static const QString kHint;

    explicit FailedViewFallback(QWidget* parent = nullptr);

    /// The fallback as a page of its own on the navigator: the view under a bar whose back
    /// button closes the page, so a screen that failed to build can still be left on screen.
    static QWidget* page();

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace corvane
