#include "ui_kit/failed_view_fallback.h"

#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/ui_icon.h"

#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr QRgb kBackground = 0xFF070B14;
constexpr QRgb kAmber = 0xFFF5A623;
constexpr QRgb kGrey = 0xFF8B9BB4;

class WarningIcon : public QWidget {
public:
    explicit WarningIcon(QWidget* parent) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        UiIcon(Glyph::warningAmber).paint(painter, QRectF(rect()), QColor::fromRgba(kAmber));
    }
};
} // namespace

const QString FailedViewFallback::kTitle = QStringLiteral("This screen failed to load.");
const QString FailedViewFallback::kHint = QStringLiteral("Please return to Home and try again.");

FailedViewFallback::FailedViewFallback(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(0);
    outer->addStretch(1);

    auto* icon = new WarningIcon(this);
    outer->addWidget(icon, 0, Qt::AlignHCenter);
    outer->addSpacing(10);

    TextStyle titleStyle;
    titleStyle.size = 15;
    titleStyle.weight = 700;
    titleStyle.color = Qt::white;
    auto* title = new StyledLabel(kTitle, titleStyle, this);
    title->setAlignment(Qt::AlignCenter);
    title->setWordWrap(true);
    outer->addWidget(title);
    outer->addSpacing(6);

    TextStyle hintStyle;
    hintStyle.size = 13;
    hintStyle.color = QColor::fromRgba(kGrey);
    auto* hint = new StyledLabel(kHint, hintStyle, this);
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    outer->addWidget(hint);
    outer->addStretch(1);
}

QWidget* FailedViewFallback::page()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("failedViewPage"));
    QPalette palette = page->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(kBackground));
    page->setPalette(palette);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new PageAppBar(QString(), page));
    column->addWidget(new FailedViewFallback(page), 1);
    return page;
}

void FailedViewFallback::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), QColor::fromRgba(kBackground));
}

} // namespace corvane
