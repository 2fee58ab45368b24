#pragma once
// Drives the application PIN lock through its widgets, as a user does.

#include "features/security/app_lock_screen.h"
#include "features/security/app_lock_service.h"
#include "features/security/app_lock_wrapper.h"
#include "support/coro.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"

#include <QAbstractButton>
#include <QCryptographicHash>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

namespace corvane::test {

/// The SHA-256 form the PIN is stored in.
inline QString pinHash(const QString& pin)
{
    return QString::fromLatin1(QCryptographicHash::hash(pin.toUtf8(), QCryptographicHash::Sha256).toHex());
}

/// A stand-in for the app shell whose field shows whether its state survived.
class ShellStandIn : public QWidget {
public:
    ShellStandIn()
    {
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(0, 200, 0));
        setPalette(p);
        auto* column = new QVBoxLayout(this);
        column->addWidget(new QLabel(QStringLiteral("Shell home"), this));
        field = new QLineEdit(this);
        column->addWidget(field);
        column->addStretch();
    }
    QLineEdit* field;
};

/// A window (overlay host) showing the lock wrapper around a stand-in shell.
class LockedWindow {
public:
    LockedWindow()
    {
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(720, 900);
        host->show();
        host->navigator()->push(new Route([this] {
            shell = new ShellStandIn;
            wrapper = new AppLockWrapper(shell);
            wrapper->setShakeDuration(std::chrono::milliseconds(20));
            return wrapper;
        }));
        spinUntil([] { return AppLockService::instance().isLoaded(); });
        QCoreApplication::processEvents();
    }

    AppLockScreen* screen() const { return wrapper ? wrapper->lockScreen() : nullptr; }

    QAbstractButton* key(const QString& name) const
    {
        if (!screen()) return nullptr;
        for (auto* b : screen()->findChildren<QAbstractButton*>()) {
            if (b->accessibleName() == name) return b;
        }
        return nullptr;
    }
    /// Taps the keys of `digits` (and nothing else) without waiting in between.
    void tap(const QString& name) const
    {
        if (QAbstractButton* b = key(name)) QTest::mouseClick(b, Qt::LeftButton);
    }
    void type(const QString& digits) const
    {
        for (QChar c : digits) tap(QString(c));
    }
    /// Types a whole PIN and waits until it was checked: unlocked, or the entry cleared.
    void enterPin(const QString& pin) const
    {
        type(pin);
        spinUntil([this] { return !screen() || screen()->enteredDigits() == 0; });
        QCoreApplication::processEvents();
    }
    /// The texts of the PIN screen's shown labels.
    QStringList texts() const
    {
        QStringList all;
        if (!screen()) return all;
        for (const QLabel* l : screen()->findChildren<QLabel*>()) {
            if (l->isVisibleTo(screen()) && !l->text().isEmpty()) all.append(l->text());
        }
        return all;
    }
    /// Whether every key of the keypad ignores taps now.
    bool keysDead() const
    {
        for (const QString& name : {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("9"),
                                    QStringLiteral("Backspace")}) {
            if (QAbstractButton* b = key(name); !b || b->isEnabled()) return false;
        }
        return true;
    }

    std::unique_ptr<OverlayHost> host;
    ShellStandIn* shell = nullptr;
    AppLockWrapper* wrapper = nullptr;
};

} // namespace corvane::test
