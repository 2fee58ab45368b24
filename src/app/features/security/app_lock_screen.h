#pragma once

#include "platform/clock_timer.h"

#include <QCoro/QCoroTask>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>
#include <functional>

class QAbstractButton;
class QLabel;

namespace corvane {

class AppLockDots;

/// The application PIN screen: six digits on an on-screen keypad (no text field), dots that
/// shake on a wrong PIN, a 30 s lockout after five failures in a row with a countdown, the
/// biometric key where the device and the settings allow it, and, when the PIN cannot be
/// checked on this device, the way in with the device owner's password. Failures and the
/// lockout are kept by AppLockService, so a new screen (or a restart) carries them on.
class AppLockScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int pinLength = 6;

    /// `onUnlocked` runs after an unlock succeeded (the service has already let go).
    explicit AppLockScreen(std::function<void()> onUnlocked, QWidget* parent = nullptr);
    ~AppLockScreen() override;

    /// How long the dots shake before a wrong entry is cleared (500 ms).
    void setShakeDuration(std::chrono::milliseconds duration) { m_shakeDuration = duration; }

    /// What the screen shows, for its owner and tests.
    int enteredDigits() const { return static_cast<int>(m_entry.size()); }
    bool isLockedOut() const { return m_lockedOut; }
    int secondsLeft() const { return m_secondsLeft; }
    bool offersBiometric() const { return m_biometric; }
    /// The dots row's sideways shake offset now, in points.
    qreal shakeOffset() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onDigit(const QString& digit);
    void onBackspace();
    QCoro::Task<void> verifyPin();
    void startLockout();
    void tick();
    QCoro::Task<void> afterFirstFrame();
    QCoro::Task<void> tryBiometric();
    QCoro::Task<void> tryDevicePassword();
    void refresh();
    void keepFocus(QWidget* now);
    void placeDots();

    std::function<void()> m_onUnlocked;
    QString m_entry;
    bool m_lockedOut = false;
    int m_secondsLeft = 30;
    ClockTimer m_countdown;
    bool m_biometric = false;
    bool m_devicePassword = false;
    bool m_verifying = false;
    bool m_firstFrameSeen = false;
    std::chrono::milliseconds m_shakeDuration{500};
    QVariantAnimation m_shakeAnimation;

    QLabel* m_subtitle = nullptr;
    AppLockDots* m_dots = nullptr;
    QWidget* m_dotsRow = nullptr;
    QLabel* m_countdownLine = nullptr;
    QLabel* m_missingLine = nullptr;
    QList<QAbstractButton*> m_keys;
    QAbstractButton* m_biometricKey = nullptr;
    QWidget* m_biometricSlot = nullptr;
    QAbstractButton* m_biometricButton = nullptr;
    QAbstractButton* m_devicePasswordButton = nullptr;
    QMetaObject::Connection m_focusWatch;
};

} // namespace corvane
