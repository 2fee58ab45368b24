#include "ui_kit/components/responsive_scaffold_body.h"

#include <algorithm>

namespace corvane {

ResponsiveScaffoldBody::ResponsiveScaffoldBody(QWidget* child, int maxWidth, QWidget* parent)
    : QWidget(parent), m_child(child), m_maxWidth(maxWidth)
{
    m_child->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QRect ResponsiveScaffoldBody::childGeometry(const QSize& size) const
{
    const int w = std::min(m_maxWidth, size.width());
    return {(size.width() - w) / 2, 0, w, size.height()};
}

QSize ResponsiveScaffoldBody::sizeHint() const
{
    const QSize c = m_child->sizeHint();
    return {std::min(c.width(), m_maxWidth), c.height()};
}

QSize ResponsiveScaffoldBody::minimumSizeHint() const
{
    const QSize c = m_child->minimumSizeHint();
    return {std::min(c.width(), m_maxWidth), c.height()};
}

void ResponsiveScaffoldBody::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_child->setGeometry(childGeometry(size()));
}

} // namespace corvane
