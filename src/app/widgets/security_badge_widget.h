#pragma once

#include "services/goplus_security_service.h"
#include "ui_kit/pressable.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <optional>

class QPainter;

namespace corvane {

class Overlay;
class ShimmerSkeleton;

/// Green, amber or red: the one colour of a risk level in the pill, the chip and the warnings.
QColor securityRiskColor(SecurityRiskLevel level);
/// "Safe", "Caution" or "DANGER", as the pill writes them.
QString securityPillText(SecurityRiskLevel level);
/// The level's icon (a shield, a warning triangle, an octagon with a cross) in the square
/// centred in `rect`, in `color`.
void paintSecurityRiskIcon(QPainter& painter, SecurityRiskLevel level, const QRectF& rect, const QColor& color);

/// The verdict pill: the level's icon and text in its colour on a light tint of it, as narrow
/// as its content. A tap opens the report's detail sheet over the current screen.
class SecurityBadgePill : public Pressable {
    Q_OBJECT
public:
    explicit SecurityBadgePill(TokenSecurityReport report, QWidget* parent = nullptr);

    const TokenSecurityReport& report() const { return m_report; }
    SecurityRiskLevel level() const { return m_level; }
    QColor color() const { return securityRiskColor(m_level); }
    QString text() const { return securityPillText(m_level); }
    QRectF iconRect() const;
    QRectF textRect() const;

    /// The sheet the last tap opened, while it is open.
    Overlay* openSheet() const { return m_sheet; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& painter) override;

private:
    QFont textFont() const;

    TokenSecurityReport m_report;
    SecurityRiskLevel m_level;
    QPointer<Overlay> m_sheet;
};

/// A token's security verdict beside its chain label: the shimmering placeholder pill while
/// the lookup runs without a report, the verdict pill once there is one (whatever `loading`
/// says), and otherwise nothing at all: it stays hidden, so a layout keeps neither room nor
/// spacing for it.
class SecurityBadgeWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize shimmerSize{80, 24};

    SecurityBadgeWidget(std::optional<TokenSecurityReport> report, bool loading, QWidget* parent = nullptr);

    const std::optional<TokenSecurityReport>& report() const { return m_report; }
    bool isLoading() const { return m_loading; }
    /// Null unless that part is the one shown.
    ShimmerSkeleton* shimmer() const { return m_shimmer; }
    SecurityBadgePill* pill() const { return m_pill; }
    bool isEmpty() const { return !m_shimmer && !m_pill; }

    /// An empty badge never shows, whoever asks.
    void setVisible(bool visible) override;

private:
    std::optional<TokenSecurityReport> m_report;
    bool m_loading;
    ShimmerSkeleton* m_shimmer = nullptr;
    SecurityBadgePill* m_pill = nullptr;
};

} // namespace corvane
