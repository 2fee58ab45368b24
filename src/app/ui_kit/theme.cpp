#include "ui_kit/theme.h"

#include "ui_kit/components/wallet_scroll_area.h"

#include <QApplication>
#include <optional>

namespace corvane {

namespace {
std::optional<AppTheme>& slot()
{
    static std::optional<AppTheme> theme;
    return theme;
}
} // namespace

const AppTheme& Theme::current()
{
    if (!slot()) slot() = ThemeProvider::getTheme(QString());
    return *slot();
}

void Theme::apply(const AppTheme& theme)
{
    slot() = theme;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QApplication::setPalette(theme.palette());
        QApplication::setFont(theme.font(theme.bodyMedium));
        // One scroll bar look everywhere, also in blocks that make their own scroll areas.
        WalletScrollBar::themeEveryBar();
    }
}

} // namespace corvane
