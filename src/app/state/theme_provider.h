#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPalette>
#include <QString>

namespace corvane {

/// One text role of the theme. Sizes are in device-independent pixels; weights on the
/// 100-900 scale; `lineHeight` is a multiple of the size (0: the font's own).
struct TextStyle {
    qreal size = 14;
    int weight = 400;
    qreal letterSpacing = 0;
    qreal lineHeight = 0;
    QColor color = Qt::white;

    /// The font of this style in `family` (falls back to the system sans-serif when the
    /// family is not installed: fonts are never fetched at run time).
    QFont font(const QString& family = QStringLiteral("Inter")) const;
    TextStyle withWeight(int w) const
    {
        TextStyle s = *this;
        s.weight = w;
        return s;
    }
    TextStyle withColor(QColor c) const
    {
        TextStyle s = *this;
        s.color = c;
        return s;
    }
    bool operator==(const TextStyle&) const = default;
};

/// The application's one dark theme: colour roles, text styles and the component settings
/// that the design blocks read.
struct AppTheme {
    QColor primary, onPrimary, secondary, onSecondary, inversePrimary;
    QColor error, onError, surface, onSurface, surfaceContainerHighest, onSurfaceVariant;
    QColor outline, outlineVariant, shadow, scrim, inverseSurface, onInverseSurface;
    QColor pageBackground;

    QString fontFamily;
    TextStyle headlineLarge, headlineMedium, titleLarge, titleMedium, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;

    QColor cardColor;
    qreal cardRadius = 16;
    QColor navigationBarBackground, navigationIndicator;
    qreal buttonRadius = 12;
    QColor outlinedButtonBorder;
    QColor textFieldFill, textFieldBorder, textFieldEnabledBorder, textFieldFocusedBorder;
    qreal textFieldRadius = 12;
    qreal textFieldFocusedBorderWidth = 1.4;
    QColor divider;

    QFont font(const TextStyle& style) const { return style.font(fontFamily); }
    /// The widget palette of the theme, for QApplication and the stock controls.
    QPalette palette() const;
};

/// Turns the operator's brand colour into the application theme. Holds no state: it is a
/// change notifier only so that it can sit in the provider graph.
class ThemeProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// The theme for the brand colour text of the admin configuration; a text that does not
    /// parse gives the palette's current primary.
    static AppTheme getTheme(const QString& brandColorText);

Q_SIGNALS:
    void changed();
};

} // namespace corvane
