#include "ui_kit/wallet_snack_bar.h"

#include "ui_kit/navigation/overlay_host.h"
#include "utils/wallet_ui_colors.h"

namespace corvane {

using namespace std::chrono_literals;

SnackBarSpec WalletSnackBar::specFor(Style style, const QString& message)
{
    using C = WalletUiColors;
    SnackBarSpec s;
    s.message = message;
    switch (style) {
    case Style::success:
        s.background = C::at(C::success, 0.14);
        s.icon = Glyph::checkCircle;
        s.accent = QColor::fromRgba(C::success);
        s.borderColor = C::at(C::success, 0.35);
        s.duration = 3s;
        break;
    case Style::error:
        s.background = C::at(C::error, 0.14);
        s.icon = Glyph::errorOutline;
        s.accent = QColor::fromRgba(C::error);
        s.borderColor = C::at(C::error, 0.35);
        s.duration = 4s;
        break;
    case Style::warning:
        s.background = C::at(C::warning, 0.14);
        s.icon = Glyph::warningAmber;
        s.accent = QColor::fromRgba(C::warning);
        s.borderColor = C::at(C::warning, 0.35);
        s.duration = 4s;
        break;
    case Style::info:
        s.background = C::at(C::primary(), 0.12);
        s.icon = Glyph::info;
        s.accent = C::primary();
        s.borderColor = C::at(C::primary(), 0.30);
        s.duration = 3s;
        break;
    case Style::neutral:
        s.background = QColor::fromRgba(C::neutralSnackBar);
        s.icon = Glyph::infoOutline;
        s.accent = QColor::fromRgba(C::muted);
        s.borderColor = QColor(255, 255, 255, 26);
        s.duration = 3s;
        break;
    }
    return s;
}

HapticKind WalletSnackBar::hapticFor(Style style)
{
    switch (style) {
    case Style::success:
        return HapticKind::lightImpact;
    case Style::error:
        return HapticKind::vibrate;
    case Style::warning:
    case Style::info:
    case Style::neutral:
        break;
    }
    return HapticKind::none;
}

bool WalletSnackBar::present(QWidget* context, const SnackBarSpec& spec, HapticKind haptic)
{
    playHaptic(haptic);
    OverlayHost* host = OverlayHost::of(context);
    if (!host) return false;
    host->snackBars()->hideCurrent();
    host->snackBars()->enqueue(spec);
    return true;
}

namespace {
void showStyle(QWidget* context, WalletSnackBar::Style style, const QString& message)
{
    WalletSnackBar::present(context, WalletSnackBar::specFor(style, message), WalletSnackBar::hapticFor(style));
}
} // namespace

void WalletSnackBar::success(QWidget* context, const QString& message) { showStyle(context, Style::success, message); }
void WalletSnackBar::error(QWidget* context, const QString& message) { showStyle(context, Style::error, message); }
void WalletSnackBar::warning(QWidget* context, const QString& message) { showStyle(context, Style::warning, message); }
void WalletSnackBar::info(QWidget* context, const QString& message) { showStyle(context, Style::info, message); }
void WalletSnackBar::show(QWidget* context, const QString& message) { showStyle(context, Style::neutral, message); }

} // namespace corvane
