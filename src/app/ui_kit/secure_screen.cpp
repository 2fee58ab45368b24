#include "ui_kit/secure_screen.h"

#include <QVBoxLayout>

namespace corvane {

SecureScreen::SecureScreen(QWidget* child, bool enabled, QWidget* parent)
    : QWidget(parent), m_child(child), m_enabled(enabled)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_child) layout->addWidget(m_child);
}

} // namespace corvane
