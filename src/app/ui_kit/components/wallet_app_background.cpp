#include "ui_kit/components/wallet_app_background.h"

#include "utils/wallet_ui_colors.h"

#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

WalletAppBackground::WalletAppBackground(QWidget* child, QWidget* parent) : QWidget(parent), m_child(child)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_child);
}

void WalletAppBackground::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    const QColor top = WalletUiColors::at(WalletUiColors::primary(), 0.08);
    QColor bottom = top;
    bottom.setAlpha(0);
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillRect(rect(), g);
}

} // namespace corvane
