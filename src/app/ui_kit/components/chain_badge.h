#pragma once

#include <QColor>
#include <QWidget>

namespace corvane {

/// A small pill with a chain or asset symbol in upper case, tinted by the chain's accent.
class ChainBadge : public QWidget {
    Q_OBJECT
public:
    ChainBadge(const QString& symbol, bool highlighted, QWidget* parent = nullptr);

    /// BTC, ETH, SOL, SUI and TRX have their own accents (case-insensitive); others grey-blue.
    static QColor accentFor(const QString& symbol);

    QString displayedText() const { return m_symbol.toUpper(); }
    bool isHighlighted() const { return m_highlighted; }
    QColor fillColor() const;
    QColor borderColor() const;
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont textFont() const;

    QString m_symbol;
    bool m_highlighted;
};

} // namespace corvane
