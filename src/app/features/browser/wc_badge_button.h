#pragma once

#include "features/browser/browser_screen.h"
#include "ui_kit/pressable.h"

#include <QPointer>
#include <functional>

namespace corvane {

class Overlay;

/// The browser's "Connections" button: a QR-scanner icon with a green dot while the site is
/// connected through the injected provider and a green count of WalletConnect sessions ("9+"
/// above nine). Its sheet lists the injected connection and every session, and offers the
/// QR scan and the sessions screen.
class WcBadgeButton : public Pressable {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> scan;
        std::function<void()> manage;
        std::function<void()> disconnect;
    };
    struct Injected {
        bool connected = false;
        QString site;
        QString address;
        QString networkName;
    };

    explicit WcBadgeButton(Actions actions, QWidget* parent = nullptr);

    /// Follows `sources`' state and redraws on each of its notices.
    void setWalletConnect(const BrowserWalletConnectSources& sources);
    void setInjected(Injected injected);
    const Injected& injected() const { return m_injected; }

    /// The session count as drawn now.
    int sessionCount() const;
    /// The text of the count badge: empty without sessions, the count up to 9, else "9+".
    static QString badgeText(int count);
    /// Trimmed; more than 12 characters become the first 6, "…" and the last 4.
    static QString shortAddress(const QString& address);

    /// Opens the sheet from the sessions of this moment; null without a window.
    Overlay* showOptions();

    /// Waited between closing the sheet and the disconnect.
    std::chrono::milliseconds disconnectDelay{50};

    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintContent(QPainter& painter) override;

private:
    Actions m_actions;
    Injected m_injected;
    BrowserWalletConnectSources m_wc;
    QMetaObject::Connection m_connection;
};

} // namespace corvane
