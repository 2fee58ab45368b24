#pragma once

#include "features/redesign/command_center.h"
#include "features/redesign/shell_glyphs.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QVBoxLayout;

namespace corvane {

class CorvaneRedesignShell;
class WalletProvider;

/// What the settings tab reads beyond wallet state, settings and the admin configuration.
/// An empty source reads as nothing known yet: no insight, no sessions, this year in the
/// United States.
struct SettingsTabSources {
    std::function<CommandCenterData()> commandCenter;
    std::function<int()> selectedTaxYear;
    std::function<QString()> selectedTaxCountry;
    std::function<int()> walletConnectSessionCount;
    /// Removes the wallet; empty calls `WalletProvider::removeWalletFromDevice`.
    std::function<QCoro::Task<void>(WalletProvider&)> removeWallet;
};

namespace settings_tab {

/// The country name of a tax country code; an unknown code is shown as it is.
QString taxCountryName(const QString& code);
/// "1 wallet", "2 wallets".
QString walletCountText(qsizetype count);
/// "No active sessions", "1 active session", "3 active sessions".
QString sessionText(int count);

} // namespace settings_tab

/// The Settings tab of the home shell: wallet card, command center, preferences, the
/// sections of settings screens, clear cache and wallet removal.
class SettingsTab : public QWidget {
    Q_OBJECT
public:
    static const QString kCacheCleared;
    static const QString kRemoveTitle;
    static const QString kRemoveText;

    explicit SettingsTab(CorvaneRedesignShell& shell, SettingsTabSources sources = {}, QWidget* parent = nullptr);

    bool isRemovingWallet() const { return m_isRemovingWallet; }
    /// How often the widgets were built: once, with the tab.
    int buildCount() const { return m_builds; }
    /// How often the shown values were brought up to date.
    int refreshCount() const { return m_refreshes; }
    /// Brings the rows' values up to date at the next turn of the event loop (a source the
    /// tab cannot watch changed); the widgets stay.
    void scheduleRebuild();

    void clearAppCache();
    QCoro::Task<void> removeWallet();

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// One row of a section: its subtitle is read again on every refresh, and a row with
    /// `shownWhen` is hidden (with its divider) while that says no.
    struct SectionRow {
        ShellGlyph glyph;
        QString title;
        std::function<QString()> subtitle;
        std::function<void()> action;
        std::function<bool()> shownWhen;
    };

    void buildContent();
    void refresh();
    QWidget* buildSection(const QString& title, const QList<SectionRow>& rows);
    template <typename Entry, typename... Args>
    void open(const Entry& entry, Args... args);

    QPointer<CorvaneRedesignShell> m_shell;
    SettingsTabSources m_sources;
    QVBoxLayout* m_holder = nullptr;
    QPointer<QWidget> m_content;
    /// Each sets one shown value from the current state.
    std::vector<std::function<void()>> m_refreshers;
    bool m_isRemovingWallet = false;
    bool m_queued = false;
    bool m_stale = false;
    int m_builds = 0;
    int m_refreshes = 0;
};

} // namespace corvane
