#include "ui_kit/components/wallet_text_field.h"

#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

class WalletTextField::Box : public QWidget {
public:
    Box(UiIcon icon, QWidget* parent) : QWidget(parent), m_icon(std::move(icon)) {}
    bool focused = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = Theme::current();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal w = focused ? t.textFieldFocusedBorderWidth : 1.0;
        p.setPen(QPen(focused ? t.textFieldFocusedBorder : t.textFieldEnabledBorder, w));
        p.setBrush(t.textFieldFill);
        p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), t.textFieldRadius,
                          t.textFieldRadius);
        if (!m_icon.isNull()) {
            m_icon.paint(p, QRectF(12, (height() - 20) / 2.0, 20, 20), QColor::fromRgba(WalletUiColors::muted));
        }
    }

private:
    UiIcon m_icon;
};

WalletTextField::WalletTextField(const QString& label, const QString& hint, UiIcon icon, QWidget* parent)
    : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    if (!label.isEmpty()) {
        column->addWidget(new StyledLabel(label, t.labelLarge.withColor(QColor::fromRgba(WalletUiColors::muted)), this));
    }
    const bool hasIcon = !icon.isNull();
    m_box = new Box(std::move(icon), this);
    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(hasIcon ? 40 : 14, 10, 14, 10);
    m_edit = new QLineEdit(m_box);
    m_edit->setFrame(false);
    m_edit->setPlaceholderText(hint);
    m_edit->setFont(t.font(t.bodyMedium));
    m_edit->setMinimumHeight(QFontMetrics(m_edit->font()).height() + 8);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, t.onSurface);
    palette.setColor(QPalette::PlaceholderText, t.onSurfaceVariant);
    m_edit->setPalette(palette);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    column->addWidget(m_box);
}

void WalletTextField::setMaxLength(int length) { m_edit->setMaxLength(length); }

bool WalletTextField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_box->focused = event->type() == QEvent::FocusIn;
        m_box->update();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace corvane
