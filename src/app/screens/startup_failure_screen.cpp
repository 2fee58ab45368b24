/*
 * Lays out a fixed page as one centred column: a painted icon, a message and a button. Its text,
 * background and icon colour are constants, and it takes no provider, route or registry entry, so
 * it can be built before any of them exist.
 */
#include "screens/startup_failure_screen.h"

#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/ui_icon.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr QRgb kBackground = 0xFF070B14;
constexpr QRgb kRed = 0xFFFF4D6A;

class ErrorIcon : public QWidget {
public:
    // The fixed size keeps the layout from stretching the icon, so the glyph is painted into a 32
    // by 32 square.
    explicit ErrorIcon(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        UiIcon(Glyph::errorOutline).paint(painter, QRectF(rect()), QColor::fromRgba(kRed));
    }
};
} // namespace

const QString StartupFailureScreen::kMessage = QStringLiteral("Corvane could not open its settings store.");

StartupFailureScreen::StartupFailureScreen(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(0);
    // This stretch and the equal one after the button share the spare height, which keeps the
    // column vertically centred.
    layout->addStretch(1);
    layout->addWidget(new ErrorIcon(this), 0, Qt::AlignHCenter);
    layout->addSpacing(12);

    TextStyle style;
    style.size = 15;
    style.weight = 600;
    style.color = Qt::white;
    auto* message = new StyledLabel(kMessage, style, this);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addSpacing(20);

    // Closes the top-level window holding this screen, looked up at the click, so it also works
    // when the screen is nested in another widget.
    auto* close = new FilledButton(QStringLiteral("Close"), [this] { window()->close(); }, FilledButton::Variant::tonal, this);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void StartupFailureScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor::fromRgba(kBackground));
}

} // namespace corvane
