#include "ui_kit/components/section_header.h"

#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"

#include <QVBoxLayout>

namespace corvane {

SectionHeader::SectionHeader(const QString& title, const QString& subtitle, QWidget* parent) : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    TextStyle titleStyle = t.titleLarge.withWeight(700);
    titleStyle.letterSpacing = -0.2;
    m_title = new StyledLabel(title, titleStyle, this);
    m_subtitle = new StyledLabel(QString(), t.bodySmall.withColor(t.onSurfaceVariant), this);
    m_subtitle->setWordWrap(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(m_title);
    column->addWidget(m_subtitle);
    setSubtitle(subtitle);
}

void SectionHeader::setSubtitle(const QString& subtitle)
{
    m_subtitle->setText(subtitle);
    m_subtitle->setVisible(!subtitle.trimmed().isEmpty());
}

} // namespace corvane
