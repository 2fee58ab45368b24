#pragma once

#include "platform/app_lifecycle_state.h"
#include "ui_kit/navigation/route.h"

#include <QCoro/QCoroTask>
#include <QLocale>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <optional>

namespace corvane {

class AppLocalizations;
class Engine;
class Navigator;
class OfflineBannerOverlay;
class OverlayHost;
class ProviderGraph;
class TxResultSnackBarListener;
class WalletProvider;

/// The root view of App, for the whole process. It makes its overlay host the root (its
/// navigator is the one code without a view of its own pushes through) and shows the first
/// page in it; lays the offline notice over everything; shows the transaction result notices;
/// takes the focus from a text field on a press elsewhere; and answers the window's keys:
///
///   Escape          closes the top dismissible overlay, else the top page
///   Ctrl+R          a full refresh of the wallet data (not awaited)
///   Ctrl+L          the application PIN lock (locks only with a PIN set)
///   Ctrl+comma      the home shell's Settings tab (or the function given to `setOpenSettingsTab`)
///
/// (Ctrl is Command on macOS.) A key that a page's own shortcut or focused control takes
/// never reaches these. Each action drops its own failures.
///
/// It follows theme, settings, admin configuration and network status: the window title is
/// the operator's application name ("Corvane" when blank); a new brand colour applies its
/// theme with a 200 ms cross-fade; the settings' locale resolves to a supported one. The
/// offline bookkeeping hands every change of the offline flag to wallet state, reports going
/// offline and coming back with the time away, and after coming back refreshes the wallet
/// data, the app configuration and the notifications, in order, stopping at the first
/// failure (which reaches the zone hook). Lifecycle changes go to wallet state; at start it
/// attaches the clipboard's lifecycle observer.
class MyApp : public QWidget {
    Q_OBJECT
public:
    /// `firstPage` empty: the admin configuration gate when its screen is ready, else a plain
    /// page saying it is unavailable.
    MyApp(ProviderGraph& graph, Engine& engine, Route::Builder firstPage = {}, QWidget* parent = nullptr);
    ~MyApp() override;

    Navigator& navigator();
    OverlayHost& overlayHost() { return *m_host; }
    OfflineBannerOverlay& offlineBanner() { return *m_offlineBanner; }

    /// What Ctrl+comma calls (the live home shell's settings tab); empty: nothing.
    void setOpenSettingsTab(std::function<void()> openSettingsTab);

    /// The locale in force (the settings' locale when supported, else English) and its
    /// localisation.
    QLocale appLocale() const { return m_locale; }
    const AppLocalizations& localizations() const;

    /// The brand colour whose theme is in force.
    const QString& appliedBrandColor() const { return m_brandColor; }
    /// Whether a theme cross-fade is running, and its time (200 ms).
    bool isThemeCrossFading() const;
    static constexpr int themeCrossFadeMs = 200;
    /// Off: a new theme shows at once (tests, reduced motion); also the host's animations.
    void setAnimationsEnabled(bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void observeNetwork();
    void applyTheme(const QString& brandColor);
    void applyLocale();
    bool handleShortcut(const QKeyEvent& key);
    void unfocusTextFieldOnPress(QObject* watched);
    void onLifecycleChanged(AppLifecycleState state);
    static QCoro::Task<void> refreshAfterReconnect(QPointer<MyApp> self);

    ProviderGraph& m_graph;
    Engine& m_engine;
    QPointer<WalletProvider> m_walletProvider;
    OverlayHost* m_host;
    OfflineBannerOverlay* m_offlineBanner;
    TxResultSnackBarListener* m_txNotices;
    std::function<void()> m_openSettingsTab;

    bool m_lastOffline = false;
    bool m_hasNetworkBaseline = false;
    /// On the monotonic clock, so a wall clock set while offline cannot bend the time away.
    std::optional<qint64> m_offlineSinceMs;

    QString m_brandColor;
    bool m_hasTheme = false;
    QLocale m_locale{QLocale::English};
    bool m_animationsEnabled = true;
    QWidget* m_fadeCover = nullptr;
    QVariantAnimation m_fade;
};

} // namespace corvane
