#include "utils/wallet_ui_colors.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {
struct Palette {
    QRgb primary = WalletUiColors::builtInPrimary;
    QRgb primaryStrong = WalletUiColors::builtInPrimaryStrong;
    QRgb accentGlow = WalletUiColors::builtInAccentGlow;
};

Palette& palette()
{
    static Palette p;
    return p;
}

bool isHexDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

double hueToChannel(double p, double q, double t)
{
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
}

int toByte(double channel) { return std::clamp(static_cast<int>(std::lround(channel * 255.0)), 0, 255); }
} // namespace

QColor WalletUiColors::primary() { return QColor::fromRgba(palette().primary); }
QColor WalletUiColors::primaryStrong() { return QColor::fromRgba(palette().primaryStrong); }
QColor WalletUiColors::accentGlow() { return QColor::fromRgba(palette().accentGlow); }

bool WalletUiColors::applyAdminBrandColor(const QString& text)
{
    const std::optional<QColor> parsed = parseHexColor(text);
    if (!parsed || parsed->rgba() == palette().primary) return false;
    palette().primary = parsed->rgba();
    palette().primaryStrong = shiftLightness(*parsed, -0.08).rgba();
    palette().accentGlow = shiftLightness(*parsed, 0.18).rgba();
    return true;
}

std::optional<QColor> WalletUiColors::parseHexColor(const QString& text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(u'#')) hex.remove(0, 1);
    if (hex.size() != 6 || !std::all_of(hex.cbegin(), hex.cend(), isHexDigit)) return std::nullopt;
    return QColor::fromRgba(0xFF000000u | hex.toUInt(nullptr, 16));
}

QColor WalletUiColors::shiftLightness(const QColor& color, double amount)
{
    // Own HSL arithmetic in double: QColor's HSL form is quantised and would drift the hue.
    const double r = color.red() / 255.0;
    const double g = color.green() / 255.0;
    const double b = color.blue() / 255.0;
    const double maxC = std::max({r, g, b});
    const double minC = std::min({r, g, b});
    const double delta = maxC - minC;
    double hue = 0;
    if (delta > 0) {
        if (maxC == r) hue = std::fmod((g - b) / delta, 6.0);
        else if (maxC == g) hue = (b - r) / delta + 2;
        else hue = (r - g) / delta + 4;
        hue /= 6.0;
        if (hue < 0) hue += 1;
    }
    const double lightness = (maxC + minC) / 2;
    const double saturation = (lightness == 0 || lightness == 1) ? 0 : delta / (1 - std::fabs(2 * lightness - 1));

    const double l = std::clamp(lightness + amount, 0.0, 1.0);
    double outR = l, outG = l, outB = l;
    if (saturation > 0) {
        const double q = l < 0.5 ? l * (1 + saturation) : l + saturation - l * saturation;
        const double p = 2 * l - q;
        outR = hueToChannel(p, q, hue + 1.0 / 3);
        outG = hueToChannel(p, q, hue);
        outB = hueToChannel(p, q, hue - 1.0 / 3);
    }
    return QColor(toByte(outR), toByte(outG), toByte(outB), color.alpha());
}

QColor WalletUiColors::at(const QColor& color, double opacity)
{
    QColor c = color;
    c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

void WalletUiColors::resetForTests() { palette() = Palette{}; }

} // namespace corvane
