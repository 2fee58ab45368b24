#pragma once

#include "ui_kit/pressable.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

namespace corvane {

/// The header's back button of the creation and import screens: a 38-point square with
/// corner radius 12 and a back arrow.
class OnboardingBackButton : public Pressable {
    Q_OBJECT
public:
    explicit OnboardingBackButton(std::function<void()> onTap, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {38, 38}; }

protected:
    void paintContent(QPainter& painter) override;
};

/// The big buttons of the onboarding screens. `primary` is filled with the brand colour (grey
/// with a dim label while disabled, the change animated over 200 ms), `outline` has a thin
/// border and a grey label, `ghost` an almost transparent fill, a 1.5-point brand border and a
/// brand label. While busy a small white spinner takes the label's place.
class OnboardingButton : public Pressable {
    Q_OBJECT
public:
    enum class Style { primary, outline, ghost };

    OnboardingButton(QString label, Style style, int height, qreal radius, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return m_label; }
    /// Enabled state and look together (an animated change).
    void setActive(bool active);
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }
    /// A soft brand-coloured glow under the button (none while busy or disabled).
    void setGlow(bool glow);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintContent(QPainter& painter) override;

private:
    QString m_label;
    Style m_style;
    int m_height;
    qreal m_radius;
    bool m_busy = false;
    bool m_glow = false;
    void syncGlow();
    qreal m_spin = 0;
    qreal m_activeValue = 1;
    QVariantAnimation m_activeAnimation;
    QVariantAnimation m_spinner;
};

/// Lays `content` out centred and as tall as the window: 640 points wide when the window is
/// wider than 680, otherwise the full width.
class CenteredColumnHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideThreshold = 680;
    static constexpr int wideWidth = 640;

    explicit CenteredColumnHost(QWidget* content, QWidget* parent = nullptr);
    QWidget* content() const { return m_content; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
};

/// A monospaced font of `size` points.
QFont onboardingMonoFont(qreal size, int weight = 400);

/// Replaces the whole stack of `from`'s navigator with the app shell behind the app lock on a
/// WalletPageRoute: it becomes the only route. A build without the app shell gets the
/// unavailable page, behind the lock. False when `from` is in no navigator.
bool replaceStackWithAppShell(QWidget* from);

} // namespace corvane
