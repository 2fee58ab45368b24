#pragma once

#include "ui_kit/pressable.h"
#include "ui_kit/snack_bar_host.h"

#include <QString>

class QWidget;

namespace corvane {

/// The five floating notices of the application. Each takes the widget asking (any widget
/// shown in the main window: a page, a sheet, a dialog) and a finished message text — a fixed
/// text, or a caught failure turned into a short message by UserFacingError. The current
/// notice leaves and the new one follows it; none has an action.
///
/// A context that is null or no longer shown in an overlay host (a page closed while its
/// request ran: pass a QPointer's data()) shows nothing; success and error have played their
/// haptic by then.
class WalletSnackBar {
public:
    WalletSnackBar() = delete;

    enum class Style { success, error, warning, info, neutral };

    /// Green, check circle, 3 s, light impact.
    static void success(QWidget* context, const QString& message);
    /// Red, error outline, 4 s, vibration.
    static void error(QWidget* context, const QString& message);
    /// Amber, warning triangle, 4 s.
    static void warning(QWidget* context, const QString& message);
    /// The current brand colour, info, 3 s.
    static void info(QWidget* context, const QString& message);
    /// Neutral dark blue, info outline, 3 s.
    static void show(QWidget* context, const QString& message);

    /// What a style shows (colours read from the palette now).
    static SnackBarSpec specFor(Style style, const QString& message);
    static HapticKind hapticFor(Style style);

    /// Plays the style's haptic, then shows `spec` on the context's host after hiding the
    /// notice on screen. Returns whether it was queued.
    static bool present(QWidget* context, const SnackBarSpec& spec, HapticKind haptic = HapticKind::none);
};

} // namespace corvane
