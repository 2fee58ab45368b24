#pragma once

#include "widgets/banner_painting.h"

#include <QColor>
#include <QString>
#include <QWidget>

namespace corvane {

/// The data mode of a flow, in this order (the order is the kind's index).
enum class RuntimeModeBannerType { live, estimated, simulation, unavailable, partial, degraded, authPolicy };

/// "Live", "Estimated", "Simulation", "Unavailable", "Partial", "Degraded", "Auth Policy".
QString runtimeModeLabel(RuntimeModeBannerType type);
BannerGlyph runtimeModeIcon(RuntimeModeBannerType type);
/// The brand primary (read now) for live; amber, grey or red for the others.
QColor runtimeModeAccent(RuntimeModeBannerType type);

/// The captions that the swap and buy screens show next to quotes.
class RuntimeModeCopy {
public:
    RuntimeModeCopy() = delete;
    /// "Estimated" or "Live", followed by " · " and the trimmed detail when that is not empty.
    static QString modeLine(bool estimated, const QString& detail = {});
};

/// An inline strip naming the data mode of a flow with a sentence from the screen: the kind's
/// icon, a chip with its label in upper case, and the message, all in the kind's accent on a
/// light tint of it. Assistive technologies read it as one element.
class RuntimeModeBanner : public QWidget {
    Q_OBJECT
public:
    RuntimeModeBanner(RuntimeModeBannerType type, const QString& message, QWidget* parent = nullptr);

    RuntimeModeBannerType type() const { return m_type; }
    QString message() const { return m_message; }
    QColor accentColor() const { return runtimeModeAccent(m_type); }
    QString chipText() const { return runtimeModeLabel(m_type).toUpper(); }

    /// Where the parts are drawn at the current width.
    QRectF iconRect() const;
    QRectF chipRect() const;
    QRectF messageRect() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Geometry {
        QRectF icon, chip, message;
        int height = 0;
    };
    Geometry geometryFor(int width) const;
    QFont chipFont() const;
    QFont messageFont() const;

    RuntimeModeBannerType m_type;
    QString m_message;
};

} // namespace corvane
