#pragma once

#include "core/models/security_center_snapshot.h"
#include "features/redesign/shell_glyphs.h"
#include "models/walletconnect_session_snapshot.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace corvane {

class AppCard;
class IconView;
class ProviderGraph;
class PullToRefresh;
class SecureScreenStateMixin;
class ShellPill;
class StyledLabel;
class WalletConnectSessionSource;

/// The security overview as a page: score, status tiles, custom RPC state, live alerts and
/// the cards that lead to where each finding is dealt with. Every load reads wallet state, the
/// browser's visits and the WalletConnect sessions afresh; the load started last is the one
/// shown. Holds screen-capture protection while it lives.
class SecurityCenterScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCrossFadeMs = 300;
    static constexpr int kStaleDays = 30;
    static constexpr qint64 kStaleAfterMs = qint64(kStaleDays) * 24 * 60 * 60 * 1000;
    static constexpr double kTileAspect = 1.85;
    static const QString kLoadError;

    enum class View { error, skeleton, content };

    using OverviewLoader = std::function<QCoro::Task<SecurityCenterSnapshot>(ProviderGraph&)>;
    struct Options {
        /// Computes the overview before the stale sessions are counted; empty: `loadOverview`.
        OverviewLoader loadOverview;
    };

    explicit SecurityCenterScreen(ProviderGraph& graph, Options options = {}, QWidget* parent = nullptr);
    ~SecurityCenterScreen() override;

    /// Recomputes the overview; a failure shows the error view.
    QCoro::Task<void> load();
    /// Reloads the approvals and runs a full wallet refresh (their failures ignored), then loads.
    QCoro::Task<void> refresh();
    /// Disconnects the sessions stale at the moment of the call, in order, then reloads. The
    /// first failure ends it there, without a reload.
    QCoro::Task<void> disconnectInactiveSessions();

    /// Not expired and connected more than 30 days before now.
    static bool isStale(const WalletConnectSessionSnapshot& session);
    static int countStaleSessions(const QList<WalletConnectSessionSnapshot>& sessions);
    /// The security overview over the graph's wallet state: a repository and a use case made
    /// for this one load, the custom networks read from wallet state.
    static QCoro::Task<SecurityCenterSnapshot> loadOverview(ProviderGraph& graph);

    View view() const;
    bool isLoading() const { return m_loading; }
    bool isFading() const;
    const std::optional<SecurityCenterSnapshot>& snapshot() const { return m_snapshot; }
    const std::optional<QString>& errorText() const { return m_error; }
    PullToRefresh* pull() const { return m_pull; }
    /// Loads that have ended, shown or overtaken.
    int endedLoads() const { return m_endedLoads; }
    bool isDisconnecting() const { return m_disconnecting; }

Q_SIGNALS:
    /// A load ended: what it found (or its failure) is shown, or a later load overtook it.
    void loadEnded();
    /// A disconnect action ended, however it ended.
    void disconnectEnded();

private:
    QWidget* buildErrorView();
    QWidget* buildSkeleton();
    QWidget* buildContent();
    QWidget* actionCard(const QString& name, ShellGlyph glyph, const QColor& iconColor, const QString& title,
                        QLabel*& subtitle, std::function<void()> onTap);
    void updateView();
    void updateContent(const SecurityCenterSnapshot& s);
    WalletConnectSessionSource* sessionSource() const;
    template <typename Entry, typename... Args>
    void open(const Entry& entry, Args... args);

    std::unique_ptr<SecureScreenStateMixin> m_secure;
    QPointer<ProviderGraph> m_graph;
    Options m_options;
    int m_endedLoads = 0;
    std::optional<SecurityCenterSnapshot> m_snapshot;
    bool m_loading = true;
    std::optional<QString> m_error;
    quint64 m_loadGeneration = 0;
    bool m_disconnecting = false;

    PullToRefresh* m_pull = nullptr;
    QWidget* m_errorView = nullptr;
    QWidget* m_fade = nullptr;

    QLabel* m_scoreText = nullptr;
    ShellPill* m_chip = nullptr;
    QList<StyledLabel*> m_tileValues;
    IconView* m_networkIcon = nullptr;
    StyledLabel* m_networkTitle = nullptr;
    QLabel* m_networkText = nullptr;
    QVBoxLayout* m_alerts = nullptr;
    QWidget* m_disconnectCard = nullptr;
    QLabel* m_backupSubtitle = nullptr;
    QLabel* m_approvalsSubtitle = nullptr;
    QLabel* m_dappsSubtitle = nullptr;
    QLabel* m_disconnectSubtitle = nullptr;
    QLabel* m_spamSubtitle = nullptr;
};

} // namespace corvane
