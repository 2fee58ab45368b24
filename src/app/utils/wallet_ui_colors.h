#pragma once

#include <QColor>
#include <QString>
#include <optional>

namespace corvane {

/// The brand palette. Three process-wide colours that the operator can recolour at run time
/// through the admin configuration, plus fixed colours that never follow the brand.
///
/// It lives in utils (QtGui only) because the admin configuration and the theme provider,
/// which sit below the widget layers, set and read it.
class WalletUiColors {
public:
    WalletUiColors() = delete;

    static constexpr QRgb builtInPrimary = 0xFF4F7EFF;
    static constexpr QRgb builtInPrimaryStrong = 0xFF3B66EC;
    static constexpr QRgb builtInAccentGlow = 0xFF7BA6FF;

    // Fixed colours, outside the brand palette.
    static constexpr QRgb success = 0xFF00D98B;
    static constexpr QRgb error = 0xFFFF4D6A;
    static constexpr QRgb warning = 0xFFF5A623;
    static constexpr QRgb muted = 0xFF8B9BB4;
    static constexpr QRgb pageBackground = 0xFF070B14;
    static constexpr QRgb sheet = 0xFF111B2E;
    static constexpr QRgb statTile = 0xFF1A2B45;
    static constexpr QRgb neutralSnackBar = 0xFF1A2540;
    static constexpr QRgb selectedTab = 0xFF243858;

    /// The brand colour: primary gradient start, info notices, page tint, progress, accents.
    static QColor primary();
    /// Darker companion, end of the primary gradient.
    static QColor primaryStrong();
    /// Lighter companion, for glows and highlights.
    static QColor accentGlow();

    /// Applies the operator's brand colour text. Returns false and changes nothing when the
    /// text does not parse or gives the current primary; otherwise sets primary and derives
    /// the companions (lightness −0.08 and +0.18) and returns true. Views pick the colours up
    /// when they next paint.
    static bool applyAdminBrandColor(const QString& text);

    /// "#RRGGBB" or "RRGGBB" (surrounding white space allowed, one "#" at most) as an opaque
    /// colour; nothing for any other form, including three and eight digits.
    static std::optional<QColor> parseHexColor(const QString& text);

    /// The colour with its HSL lightness moved by `amount` and clamped to 0..1; hue,
    /// saturation and opacity unchanged.
    static QColor shiftLightness(const QColor& color, double amount);

    /// `color` with its opacity replaced (not multiplied) by `opacity` (0..1).
    static QColor at(const QColor& color, double opacity);
    static QColor at(QRgb color, double opacity) { return at(QColor::fromRgba(color), opacity); }

    /// Test hook: back to the built-in palette.
    static void resetForTests();
};

} // namespace corvane
