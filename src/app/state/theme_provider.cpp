#include "state/theme_provider.h"

#include "utils/wallet_ui_colors.h"

namespace corvane {

QFont TextStyle::font(const QString& family) const
{
    QFont f;
    f.setFamilies({family});
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(qRound(size));
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return f;
}

QPalette AppTheme::palette() const
{
    QPalette p;
    p.setColor(QPalette::Window, pageBackground);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, surfaceContainerHighest);
    p.setColor(QPalette::AlternateBase, surface);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::PlaceholderText, onSurfaceVariant);
    p.setColor(QPalette::Button, primary);
    p.setColor(QPalette::ButtonText, onPrimary);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::ToolTipBase, inverseSurface);
    p.setColor(QPalette::ToolTipText, onInverseSurface);
    p.setColor(QPalette::Mid, outline);
    p.setColor(QPalette::Dark, outlineVariant);
    p.setColor(QPalette::Shadow, shadow);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, onSurfaceVariant);
    }
    return p;
}

AppTheme ThemeProvider::getTheme(const QString& brandColorText)
{
    const QColor brand = WalletUiColors::parseHexColor(brandColorText).value_or(WalletUiColors::primary());
    const QColor white(Qt::white);
    const QColor black(Qt::black);

    AppTheme t;
    t.primary = brand;
    t.onPrimary = white;
    t.secondary = WalletUiColors::shiftLightness(brand, -0.08);
    t.onSecondary = white;
    t.inversePrimary = t.secondary;
    t.error = QColor::fromRgba(0xFFFF4D6A);
    t.onError = white;
    t.surface = QColor::fromRgba(0xFF070B14);
    t.onSurface = white;
    t.surfaceContainerHighest = QColor::fromRgba(0xFF0D1829);
    t.onSurfaceVariant = QColor::fromRgba(0xFF8B9BB4);
    t.outline = QColor::fromRgba(0xFF242933);
    t.outlineVariant = QColor::fromRgba(0xFF1B2028);
    t.shadow = black;
    t.scrim = black;
    t.inverseSurface = QColor::fromRgba(0xFFF7F8FC);
    t.onInverseSurface = QColor::fromRgba(0xFF0B0C10);
    t.pageBackground = QColor::fromRgba(0xFF070B14);

    t.fontFamily = QStringLiteral("Inter");
    t.headlineLarge = {32, 800, -1.0};
    t.headlineMedium = {24, 700, -0.6};
    t.titleLarge = {18, 700};
    t.titleMedium = {16, 600};
    t.bodyMedium = {16, 400, 0, 1.3};
    t.bodySmall = {13, 400, 0, 1.25};
    t.labelLarge = {13, 600};
    t.labelMedium = {12, 500};
    // Not set by the theme: the platform's small label.
    t.labelSmall = {11, 500, 0.5};

    t.cardColor = WalletUiColors::at(0xFF0D1829, 0.38);
    t.cardRadius = 16;
    t.navigationBarBackground = t.pageBackground;
    t.navigationIndicator = WalletUiColors::at(white, 0.10);
    t.buttonRadius = 12;
    t.outlinedButtonBorder = WalletUiColors::at(t.outline, 0.70);
    t.textFieldFill = WalletUiColors::at(0xFF0D1829, 0.42);
    t.textFieldBorder = WalletUiColors::at(t.outline, 0.52);
    t.textFieldEnabledBorder = WalletUiColors::at(t.outline, 0.42);
    t.textFieldFocusedBorder = WalletUiColors::at(brand, 0.96);
    t.textFieldRadius = 12;
    t.textFieldFocusedBorderWidth = 1.4;
    t.divider = WalletUiColors::at(white, 0.10);
    return t;
}

} // namespace corvane
