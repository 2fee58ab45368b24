#include "screens/hand_over_route.h"

#include "state/theme_provider.h"
#include "ui_kit/components/styled_label.h"
#include "utils/wallet_ui_colors.h"

#include <QPainter>
#include <QVBoxLayout>
#include <exception>

namespace corvane {

HandOverRoute::HandOverRoute(Builder builder, QString name, int fadeMs)
    : Route(std::move(builder), std::move(name)), m_fadeMs(fadeMs)
{
}

RouteTransition HandOverRoute::transition() const
{
    RouteTransition t;
    t.enterMs = m_fadeMs;
    t.exitMs = m_fadeMs;
    t.enterCurve = QEasingCurve(QEasingCurve::Linear);
    t.exitCurve = QEasingCurve(QEasingCurve::Linear);
    t.slideFraction = 0;
    return t;
}

namespace {

class UnavailableScreenPage : public QWidget {
public:
    explicit UnavailableScreenPage(const QString& screenName)
    {
        setObjectName(QStringLiteral("unavailableScreen"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(24, 24, 24, 24);
        column->addStretch();
        TextStyle style;
        style.size = 15;
        style.color = QColor::fromRgba(WalletUiColors::muted);
        auto* label = new StyledLabel(QStringLiteral("This screen is unavailable."), style, this);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setAccessibleDescription(screenName);
        column->addWidget(label);
        column->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgba(WalletUiColors::pageBackground));
    }
};

} // namespace

QWidget* buildUnavailableScreenPage(const QString& screenName) { return new UnavailableScreenPage(screenName); }

Route::Builder screenOrUnavailable(const ScreenEntry<>& entry)
{
    return [&entry]() -> QWidget* {
        if (entry.isReady()) {
            try {
                return entry.build();
            } catch (const std::exception&) {
                // Shown as unavailable below, like an entry that was never registered.
            }
        }
        return buildUnavailableScreenPage(entry.name());
    };
}

} // namespace corvane
