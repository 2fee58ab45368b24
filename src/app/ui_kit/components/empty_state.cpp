#include "ui_kit/components/empty_state.h"

#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

/// The 44 × 44 icon disc; painted, so assistive technologies do not see it.
class IconDisc : public QWidget {
public:
    IconDisc(UiIcon icon, QWidget* parent) : QWidget(parent), m_icon(std::move(icon)) { setFixedSize(44, 44); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = Theme::current().primary;
        const QRectF box(rect());
        p.setPen(Qt::NoPen);
        p.setBrush(LinearGradientSpec::between(WalletUiColors::at(primary, 0.30), WalletUiColors::at(primary, 0.12))
                       .in(box));
        p.drawEllipse(box);
        m_icon.paint(p, box.adjusted(10, 10, -10, -10), primary);
    }

private:
    UiIcon m_icon;
};

AppCard::Params cardParams()
{
    AppCard::Params params;
    params.outlined = false;
    params.color = WalletUiColors::at(Theme::current().surfaceContainerHighest, 0.18);
    return params;
}

} // namespace

EmptyState::EmptyState(UiIcon icon, const QString& title, const QString& message, const QString& actionLabel,
                       std::function<void()> onAction, QWidget* parent)
    : AppCard(new QWidget, cardParams(), parent)
{
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(child());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new IconDisc(std::move(icon), child()), 0, Qt::AlignHCenter);
    column->addSpacing(12);
    m_title = new StyledLabel(title, t.titleMedium.withWeight(700), child());
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    column->addSpacing(6);
    m_message = new StyledLabel(message, t.bodySmall.withColor(t.onSurfaceVariant), child());
    m_message->setAlignment(Qt::AlignHCenter);
    m_message->setWordWrap(true);
    column->addWidget(m_message);
    if (!actionLabel.isEmpty() && onAction) {
        column->addSpacing(16);
        m_action = new FilledButton(actionLabel, std::move(onAction), FilledButton::Variant::tonal, child());
        column->addWidget(m_action, 0, Qt::AlignHCenter);
    }
    setAccessibleName(title + QStringLiteral(". ") + message);
}

} // namespace corvane
