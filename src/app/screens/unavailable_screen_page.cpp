/*
 * Lays out one centred, wrapping message on the theme's page background; the screen's name goes
 * only into the accessible description, not into the visible text.
 */
#include "screens/unavailable_screen_page.h"

#include "ui_kit/components/styled_label.h"
#include "ui_kit/theme.h"

#include <QVBoxLayout>

namespace corvane {

const QString UnavailableScreenPage::messageText = QStringLiteral("This screen is unavailable.");

UnavailableScreenPage::UnavailableScreenPage(const QString& screenName, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("unavailableScreen"));
    setAccessibleDescription(screenName);
    // The fill takes the palette's Window colour, so this flag and the palette change below work
    // together.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::current().pageBackground);
    setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    auto* label = new StyledLabel(messageText, Theme::current().titleMedium.withColor(QColor::fromRgba(0xFF8B9BB4)), this);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Equal stretches keep the label vertically centred.
    layout->addStretch(1);
    layout->addWidget(label);
    layout->addStretch(1);
}

} // namespace corvane
