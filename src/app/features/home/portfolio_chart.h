#pragma once

#include <QList>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace corvane {

/// The line chart of the home shell (portfolio, asset detail, row sparklines): a smooth line
/// over a fading area, an optional dot on the last value and, when its owner listens, the
/// value under the pointer while the user scrubs. Fewer than two values draw nothing.
class PortfolioChart : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kSmoothness = 0.35;
    static constexpr qreal kTouchThreshold = 10;
    static constexpr int kChangeMs = 150;

    struct Options {
        QColor color;
        bool showEndDot = true;
        qreal lineWidth = 2;
        std::function<void(double)> onScrub;
        std::function<void()> onScrubEnd;
    };

    /// What is drawn for a series: the cleaned values (a flat series as its gentle wave) and
    /// the vertical range; nothing when there is nothing to draw.
    struct Drawn {
        QList<double> values;
        double minY = 0;
        double maxY = 0;
    };
    static std::optional<Drawn> prepare(const QList<double>& values);

    PortfolioChart(QList<double> values, Options options, QWidget* parent = nullptr);

    /// A new series; the drawn line moves to it over 150 ms.
    void setValues(QList<double> values);
    void setColor(const QColor& color);
    const QList<double>& values() const { return m_values; }
    const Options& options() const { return m_options; }
    bool acceptsScrub() const { return m_options.onScrub || m_options.onScrubEnd; }
    std::optional<int> touchedIndex() const { return m_touched; }

    QSize sizeHint() const override { return {320, 160}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QList<double> shownValues() const;
    void touchAt(qreal x);
    void endScrub();

    QList<double> m_values;
    Options m_options;
    std::optional<Drawn> m_from;
    std::optional<Drawn> m_to;
    qreal m_progress = 1;
    std::optional<int> m_touched;
    QVariantAnimation m_change;
};

/// The change of the portfolio over the chart's span as a pill: "+$12.30 +1.50%" in the rise
/// colour, "-CHF 1,234.50 -2.00%" in the fall colour, or a grey "0.00%" below half a cent.
class DeltaPill : public QWidget {
    Q_OBJECT
public:
    enum class Look { neutral, rising, falling };

    DeltaPill(const QString& currencySymbol, double change, double percent, QWidget* parent = nullptr);

    static Look lookFor(double change);
    static QString textFor(const QString& currencySymbol, double change, double percent);

    Look look() const { return m_look; }
    const QString& text() const { return m_text; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;

    Look m_look;
    QString m_text;
};

} // namespace corvane
