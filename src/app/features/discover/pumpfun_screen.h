#pragma once

#include "models/token_model.h"
#include "services/pumpfun_service.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointF>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QUrl>
#include <QWidget>
#include <array>
#include <chrono>
#include <optional>

class QListView;
class QStackedWidget;
class QVariantAnimation;

namespace corvane {

class AdminConfigProvider;
class ClockTimer;
class ShellPill;
class IpfsFallbackImage;
class Overlay;
class PullToRefresh;
class SegmentTabs;
class SheetExtentDrag;
class StyledLabel;
class WalletScrollArea;

/// Number texts and derived looks of the launchpad screen.
namespace pumpfun_view {
/// "$1.2M", "$3.4K" or "$999".
QString formatUsd(double amount);
/// "999" or "1.0K" (no larger unit).
QString formatCount(qint64 count);
/// Green from 0.8, orange from 0.5, else the brand colour.
QColor progressColor(double progress);
/// The sparkline's stroke: the brand colour when graduated, orange from 0.85, green from 0.5,
/// else grey.
QColor sparklineColor(double progress, bool complete);
/// The 29 points of the decorative market-cap curve on a canvas of `width` × `height`;
/// empty when either is 0 or less.
QList<QPointF> sparklinePoints(double progress, bool complete, qreal width, qreal height);
/// The lettered avatar: the symbol's first character upper-cased, or "?".
QString avatarLetter(const QString& symbol);
QColor avatarColor(const QString& symbol);
/// The coin as the swap screen's token to receive.
TokenModel toTokenModel(const PumpFunToken& token);
/// The coin's page on the launchpad's site: https only, the mint as one encoded segment;
/// nothing when the site setting is not https.
std::optional<QUrl> coinPageUrl(const QString& mint);
} // namespace pumpfun_view

/// One tab's coins, replaced in place on refresh.
class PumpFunTokenListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TokenRole = Qt::UserRole + 1 };

    explicit PumpFunTokenListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    /// Rows that stay are updated in place; only the surplus is inserted or removed.
    void setTokens(const QList<PumpFunToken>& tokens);
    const QList<PumpFunToken>& tokens() const { return m_tokens; }
    const PumpFunToken& tokenAt(int row) const { return m_tokens.at(row); }

private:
    QList<PumpFunToken> m_tokens;
};

/// Paints one coin row: accent, avatar letter, name and symbol chip, age and holders,
/// sparkline, market cap with its badge, and the bonding-curve bar when asked for.
class PumpFunRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowGap = 10;
    static constexpr int kAvatarSize = 42;

    PumpFunRowDelegate(bool showCurve, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    /// Where the avatar sits inside a row's rectangle.
    static QRect avatarRect(const QRect& rowRect);

private:
    bool m_showCurve;
};

/// The green "LIVE" dot and label; its opacity eases over 600 ms between full and 0.25.
class LiveBadge : public QWidget {
    Q_OBJECT
public:
    explicit LiveBadge(QWidget* parent = nullptr);
    void setLive(bool live);
    bool isLive() const { return m_live; }
    qreal opacity() const { return m_opacity; }
    int paintCount() const { return m_paints; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_live = true;
    qreal m_opacity = 1;
    int m_paints = 0;
    QVariantAnimation* m_fade;
};

/// The coin's detail sheet: it opens at 82 % of the height it is shown in and drags between
/// 50 % and 95 %.
class PumpFunTokenSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal initialExtent = 0.82;
    static constexpr qreal minExtent = 0.50;
    static constexpr qreal maxExtent = 0.95;

    explicit PumpFunTokenSheet(PumpFunToken token, QWidget* parent = nullptr);

    static Overlay* showFor(QWidget* context, const PumpFunToken& token);

    const PumpFunToken& token() const { return m_token; }
    SheetExtentDrag* drag() const { return m_drag; }
    WalletScrollArea* list() const { return m_list; }
    /// "0.1 SOL", "0.5 SOL", "1 SOL", "Custom".
    const QList<ShellPill*>& quickBuyChips() const { return m_chips; }
    ShellPill* swapButton() const { return m_swap; }
    ShellPill* viewButton() const { return m_view; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }

private:
    void openSwap();
    QCoro::Task<void> openCoinPage();

    PumpFunToken m_token;
    SheetExtentDrag* m_drag = nullptr;
    WalletScrollArea* m_list = nullptr;
    QList<ShellPill*> m_chips;
    ShellPill* m_swap = nullptr;
    ShellPill* m_view = nullptr;
};

/// The token launchpad's feeds in four tabs (New, Trending, Graduating, Graduated), refreshed
/// every 30 s while open, with a pulsing LIVE badge and a detail sheet per coin. The operator
/// can switch it off.
class PumpFunScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabCount = 4;

    explicit PumpFunScreen(AdminConfigProvider& adminConfig, QWidget* parent = nullptr);
    ~PumpFunScreen() override;

    /// The refresh period and the pulse step (30 s and 800 ms).
    std::chrono::milliseconds refreshInterval{30'000};
    std::chrono::milliseconds pulseInterval{800};

    struct TabState {
        bool loading = false;
        bool error = false;
        /// Counts the tab's fetches: only the newest one's answer is shown.
        quint64 generation = 0;
    };

    int currentTab() const;
    void selectTab(int index);
    const TabState& tabState(int index) const { return m_tabs.at(index); }
    PumpFunTokenListModel* model(int index) const { return m_models.at(index); }
    QListView* listView(int index) const { return m_lists.at(index); }
    PullToRefresh* pull(int index) const { return m_pulls.at(index); }
    /// What a tab shows now: 0 skeleton, 1 error or empty notice, 2 rows.
    int tabPage(int index) const;
    StyledLabel* notice(int index) const { return m_notices.at(index); }
    ShellPill* retryButton(int index) const { return m_retries.at(index); }
    bool isSwitchedOff() const;
    StyledLabel* titleLabel() const { return m_title; }
    StyledLabel* offHeading() const { return m_offHeading; }
    LiveBadge* liveBadge() const { return m_live; }
    SegmentTabs* tabBar() const { return m_tabBar; }
    /// The open detail sheet, while there is one.
    PumpFunTokenSheet* openSheet() const;

    /// Loads one tab; with `forceRefresh`, after emptying every feed's cache, even while one
    /// of its fetches runs.
    QCoro::Task<void> fetchTab(int index, bool forceRefresh = false);
    /// Opens the detail sheet of a row of the current tab.
    void showTokenSheet(int row);

Q_SIGNALS:
    /// A tab's fetch ended (shown or not).
    void tabSettled(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildOn();
    void applySwitch();
    void onTabChanged(int index);
    void onRefreshTick();
    void onPulse();
    void updateTabView(int index);
    void reportFailure(int index, std::exception_ptr error);

    AdminConfigProvider& m_admin;
    std::array<TabState, kTabCount> m_tabs{};
    std::array<PumpFunTokenListModel*, kTabCount> m_models{};
    std::array<QListView*, kTabCount> m_lists{};
    std::array<PullToRefresh*, kTabCount> m_pulls{};
    std::array<QStackedWidget*, kTabCount> m_pages{};
    std::array<StyledLabel*, kTabCount> m_notices{};
    std::array<ShellPill*, kTabCount> m_retries{};
    std::array<QList<IpfsFallbackImage*>, kTabCount> m_avatars{};
    QStackedWidget* m_body = nullptr;
    QStackedWidget* m_tabStack = nullptr;
    SegmentTabs* m_tabBar = nullptr;
    StyledLabel* m_title = nullptr;
    StyledLabel* m_offHeading = nullptr;
    LiveBadge* m_live = nullptr;
    ClockTimer* m_refreshTimer = nullptr;
    ClockTimer* m_pulseTimer = nullptr;
    bool m_liveFlag = true;
    QPointer<Overlay> m_sheet;
    QPointer<PumpFunTokenSheet> m_sheetView;
    void placeAvatars(int index);
};

} // namespace corvane
