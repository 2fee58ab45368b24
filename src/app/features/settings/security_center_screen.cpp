/*
 * Shows the wallet's security state as a score, status tiles, a network row, alerts and action
 * cards. The constructor builds the views once; load() then awaits the overview, adds the count of
 * stale WalletConnect sessions and has updateContent() write the snapshot into the labels before
 * updateView() picks the error, skeleton or content view. refresh() renews the wallet's data
 * first, and disconnectInactiveSessions() ends with a load when nothing failed. Loads may overlap,
 * so a generation counter decides which one may change the screen. The screen can be destroyed
 * during a wait, so its coroutines hold a QPointer to it and test that before touching members
 * again.
 */
#include "features/settings/security_center_screen.h"

#include "core/dapp_session_service.h"
#include "core/security/secure_screen_state_mixin.h"
#include "core/walletconnect/reown_wallet_service.h"
#include "core/usecases/security_usecases.h"
#include "features/redesign/shell_tab_widgets.h"
#include "platform/clock.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/repositories/provider_repositories.h"
#include "state/wallet_connect_session_source.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "utils/errors.h"
#include "utils/wallet_ui_colors.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace corvane {

// Serves as the error view's text and as the value stored in m_error, whose presence makes view()
// choose that view.
const QString SecurityCenterScreen::kLoadError = QStringLiteral("Could not load security overview. Tap to retry.");

namespace {

// fromRgba() keeps the alpha channel of the constant, which the QColor constructor taking a QRgb
// would ignore.
QColor muted() { return QColor::fromRgba(WalletUiColors::muted); }
QColor amber() { return QColor::fromRgba(WalletUiColors::warning); }
QColor green() { return QColor::fromRgba(WalletUiColors::success); }
QColor red() { return QColor::fromRgba(WalletUiColors::error); }

// What the risky approvals read while the last scan missed some allowances: the known count
// would pass for the whole one.
const QString kUnknownCount = QStringLiteral("\u2014");

// Keyed on the text that riskLabel() returns: a label reworded there but not here falls through to
// the primary colour and loses its warning tone.
QColor labelColor(const QString& label)
{
    if (label == QLatin1String("High Risk")) return red();
    if (label == QLatin1String("Medium Risk")) return amber();
    if (label == QLatin1String("Good")) return green();
    if (label == QLatin1String("Approvals unchecked")) return amber();
    return WalletUiColors::primary();
}

// Wrapped text gets higher as it gets narrower, so the height for the real width is asked for
// first; a size hint is computed without knowing that width.
int heightOf(const QWidget* w, int width)
{
    return w->hasHeightForWidth() ? w->heightForWidth(width) : w->sizeHint().height();
}

/// Tiles in two columns, each `aspect` times as wide as it is high, `gap` apart.
class TileGrid : public QWidget {
public:
    // `aspect` divides the tile width, so it must be above zero.
    TileGrid(qreal aspect, int gap) : m_aspect(aspect), m_gap(gap) { setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred); }
    void addTile(QWidget* tile)
    {
        // Reparenting gives the grid ownership. A tile added before the grid is shown appears
        // together with it; one added to a visible grid would need its own show().
        tile->setParent(this);
        m_tiles.append(tile);
        place();
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        // Rounds up, so a last odd tile gets its own row: 6 tiles make 3 rows and 7 make 4.
        const int rows = int((m_tiles.size() + 1) / 2);
        if (rows == 0) return 0;
        // At width 400, gap 8 and an aspect of 2, a tile is (400 - 8) / 2 = 196 wide and 98 high;
        // 7 tiles then need 4 * 98 + 3 * 8 = 416.
        return rows * tileHeight(width) + (rows - 1) * m_gap;
    }
    QSize sizeHint() const override { return {400, heightForWidth(400)}; }
    // A minimum width of 0 lets the grid shrink with the window. The height follows the current
    // width, taken as at least 1 for a grid that has no width yet.
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(width(), 1))}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    // Clamped at 0, since a width below the gap would give a negative size. Integer division can
    // leave one pixel free at the right edge: at width 401 and gap 8 the second column ends at
    // 400.
    int tileWidth(int width) const { return std::max(0, (width - m_gap) / 2); }
    int tileHeight(int width) const { return int(std::lround(tileWidth(width) / m_aspect)); }
    void place()
    {
        const int w = tileWidth(width());
        const int h = tileHeight(width());
        for (qsizetype i = 0; i < m_tiles.size(); ++i) {
            // Fills row by row: tile 3 lands in column 1 of row 1, tile 6 in column 0 of row 3.
            const int column = int(i % 2);
            const int row = int(i / 2);
            m_tiles[i]->setGeometry(column * (w + m_gap), row * (h + m_gap), w, h);
        }
    }

    qreal m_aspect;
    int m_gap;
    QList<QWidget*> m_tiles;
};

void setFade(QWidget* widget, qreal opacity)
{
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    // One effect per widget is created on first use and then reused. setGraphicsEffect() gives it
    // to the widget, which deletes it.
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
    // A fully shown view draws itself, so its text stays crisp.
    effect->setEnabled(opacity < 1);
}

/// Two views in one place that cross-fade; the place is as high as the view being shown needs,
/// and only that view takes input.
class CrossFade : public QWidget {
public:
    CrossFade(QWidget* first, QWidget* second, int durationMs) : m_views{first, second}
    {
        for (QWidget* view : m_views) {
            view->setParent(this);
            // The filter reports layout requests of the views, as they are placed by hand and no
            // layout of this widget would react to them.
            view->installEventFilter(this);
        }
        m_fade.setDuration(durationMs);
        QObject::connect(&m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { apply(v.toReal()); });
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Puts the first view on show and creates both opacity effects, the second of which
        // showSecond() reads later.
        apply(0);
    }
    void showSecond(bool second, bool animate)
    {
        // A repeated request for the same view returns here and does not restart a fade that is
        // still running.
        if (second == m_second) return;
        m_second = second;
        const qreal target = second ? 1 : 0;
        const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(m_views[1]->graphicsEffect());
        // Starts from the opacity reached so far, so turning back in mid-fade does not jump:
        // reversed at 0.4, the second view goes from 0.4 to 0. If that view is hidden, the start
        // is the end opposite to the target.
        const qreal from = m_views[1]->isVisibleTo(this) && effect ? effect->opacity() : 1 - target;
        m_fade.stop();
        // An animation nobody can see is skipped. The final state is applied directly, as happens
        // while the error view has taken this widget's place.
        if (animate && isVisible()) {
            m_fade.setStartValue(from);
            m_fade.setEndValue(target);
            m_fade.start();
        } else {
            apply(target);
        }
        // The height switches to the new view's at once and is not animated. The parent layout is
        // told first, then both views are placed at the current width.
        updateGeometry();
        place();
    }
    bool showsSecond() const { return m_second; }
    bool isFading() const { return m_fade.state() == QAbstractAnimation::Running; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return heightOf(shown(), width); }
    QSize sizeHint() const override
    {
        const QSize hint = shown()->sizeHint();
        // Before the first layout there is no width, so the view's own hint stands in for it.
        return {hint.width(), heightForWidth(width() > 0 ? width() : hint.width())};
    }
    QSize minimumSizeHint() const override { return {0, heightForWidth(std::max(width(), 1))}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A view's content changed its size: the place follows the view being shown.
        if (event->type() == QEvent::LayoutRequest && (watched == m_views[0] || watched == m_views[1])) {
            updateGeometry();
            place();
        }
        // The event is only observed and passed on, so the view still handles its own layout
        // request.
        return QWidget::eventFilter(watched, event);
    }

private:
    const QWidget* shown() const { return m_views[m_second ? 1 : 0]; }
    void place()
    {
        // The hidden view is placed too, so it has its right size when a fade brings it in. A view
        // higher than this widget is clipped at its edge.
        for (QWidget* view : m_views) view->setGeometry(0, 0, width(), heightOf(view, width()));
    }
    void apply(qreal t)
    {
        setFade(m_views[0], 1 - t);
        setFade(m_views[1], t);
        // Both views are visible only while t lies between the ends: at 0.25 the first has opacity
        // 0.75 and the second 0.25. At 0 or 1 the one faded out is hidden.
        m_views[0]->setVisible(t < 1);
        m_views[1]->setVisible(t > 0);
        // Mouse input follows the target view and not the opacity, so the view fading in can be
        // clicked while it is still faint. m_second must therefore be set before this runs.
        m_views[0]->setAttribute(Qt::WA_TransparentForMouseEvents, m_second);
        m_views[1]->setAttribute(Qt::WA_TransparentForMouseEvents, !m_second);
    }

    QWidget* m_views[2];
    bool m_second = false;
    QVariantAnimation m_fade;
};

/// A tinted box around an alert.
class TintedBox : public QWidget {
public:
    explicit TintedBox(const QColor& accent) : m_accent(accent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(box, WalletUiColors::at(m_accent, 0.12));
    }

private:
    QColor m_accent;
};

// The cast is unchecked and holds only as long as shell_tab::label() creates a StyledLabel.
StyledLabel* styled(const QString& text, const TextStyle& style, const QString& name, bool wrap = false)
{
    return static_cast<StyledLabel*>(shell_tab::label(text, style, name, wrap));
}

QWidget* column(QWidget* parent = nullptr, int spacing = 12)
{
    auto* w = new QWidget(parent);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return w;
}

// Meant for widgets made by column(): the cast is unchecked, so a widget with another kind of
// layout must not be passed.
QVBoxLayout* vbox(QWidget* w) { return static_cast<QVBoxLayout*>(w->layout()); }

// One colour in three strengths: a faint fill, a half-strength border and the full colour for the
// text.
ShellPill::Look chipLook(const QColor& color)
{
    ShellPill::Look look;
    look.fill = WalletUiColors::at(color, 0.16);
    look.border = WalletUiColors::at(color, 0.5);
    look.text = color;
    look.textSize = 12;
    look.weight = 700;
    return look;
}

// One row of the alerts panel. The accent colours its box, icon and title; the message keeps the
// style's own colour.
struct Alert {
    QString title;
    QString message;
    QColor accent;
};

// The order of the checks is the order on screen. Each check stands alone, so several alerts can
// appear together, and an empty list makes updateContent() show the healthy line instead.
QList<Alert> alertsFor(const SecurityCenterSnapshot& s)
{
    QList<Alert> alerts;
    if (!s.backupConfirmed)
        alerts.append({QStringLiteral("Backup required"), QStringLiteral("Confirm your recovery phrase to reduce loss risk."), amber()});
    if (!s.biometricsEnabled)
        alerts.append({QStringLiteral("Biometrics disabled"), QStringLiteral("Enable Face ID / Touch ID for safer unlock flow."),
                       WalletUiColors::primary()});
    if (s.riskyApprovalCount > 0)
        alerts.append({QStringLiteral("Risky approvals detected"),
                       QString::number(s.riskyApprovalCount) + QStringLiteral(" unlimited approval(s) should be reviewed."), red()});
    // Can appear along with the alert above it: if an incomplete scan found 2 risky approvals,
    // that alert names the 2 while the tile shows a dash.
    if (s.approvalsIncomplete)
        alerts.append({QStringLiteral("Approvals not checked"),
                       QStringLiteral("Some token allowances could not be read; the score leaves them out. Open Token "
                                      "approvals to scan again."),
                       amber()});
    if (s.suspiciousAssetCount > 0)
        alerts.append({QStringLiteral("Suspicious assets"),
                       QString::number(s.suspiciousAssetCount) + QStringLiteral(" token(s) flagged. Hide or mark spam."), red()});
    // The limit itself passes: 5 minutes raises no alert, 6 does.
    if (s.autoLockMinutes > 5)
        alerts.append({QStringLiteral("Auto-lock too relaxed"),
                       QStringLiteral("Current timeout is ") + QString::number(s.autoLockMinutes) +
                           QStringLiteral(" min. Set 1-5 min for better safety."),
                       amber()});
    return alerts;
}

} // namespace

// ---- the overview --------------------------------------------------------------------------

bool SecurityCenterScreen::isStale(const WalletConnectSessionSnapshot& session)
{
    // Age is measured from the time of connecting, not of last use, and must exceed the limit; an
    // expired session does not count. The stale count and the disconnect action share this test,
    // so they agree on which sessions are meant.
    return !session.isExpired() && session.connectedAtMs < Clock::instance().nowMs() - kStaleAfterMs;
}

int SecurityCenterScreen::countStaleSessions(const QList<WalletConnectSessionSnapshot>& sessions)
{
    return static_cast<int>(std::count_if(sessions.begin(), sessions.end(), &SecurityCenterScreen::isStale));
}

QCoro::Task<SecurityCenterSnapshot> SecurityCenterScreen::loadOverview(ProviderGraph& graph)
{
    WalletProvider& wallet = graph.walletProvider();
    QPointer<WalletProvider> walletRef(&wallet);
    auto repository = std::make_shared<SecurityCenterRepositoryImpl>(wallet, DappSessionService());
    // The closure goes to `useCase`, which stays in this coroutine's frame until the overview is
    // back. It holds a QPointer because the wallet may be destroyed before the networks are asked
    // for.
    GetSecurityOverviewUseCase useCase(repository, [walletRef]() -> QCoro::Task<QList<ChainModel>> {
        // Thrown inside a coroutine, so it surfaces where the task is awaited. If it leaves
        // execute(), load() catches it and shows the error view.
        if (!walletRef) throw StateError(QStringLiteral("Wallet state is no longer available"));
        co_return walletRef->customNetworks();
    });
    auto computing = useCase.execute();
    SecurityCenterSnapshot overview = co_await std::move(computing);
    co_return overview;
}

// ---- the screen ----------------------------------------------------------------------------

SecurityCenterScreen::SecurityCenterScreen(ProviderGraph& graph, Options options, QWidget* parent)
    : QWidget(parent), m_secure(std::make_unique<SecureScreenStateMixin>()), m_graph(&graph), m_options(std::move(options))
{
    setObjectName(QStringLiteral("securityCenterScreen"));
    // load() calls the loader without testing it, so it has to be set before the first load. A
    // loader given in the options takes precedence.
    if (!m_options.loadOverview) m_options.loadOverview = &SecurityCenterScreen::loadOverview;

    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new PageAppBar(QStringLiteral("Security Center"), inner));
    auto* scroll = new WalletScrollArea;
    scroll->setObjectName(QStringLiteral("securityCenterScroll"));
    auto* holder = new QWidget;
    auto* list = new QVBoxLayout(holder);
    list->setContentsMargins(16, 8, 16, 24);
    list->setSpacing(0);
    // The error view and the cross-fade sit in the same list, and updateView() shows one of them
    // at a time.
    m_errorView = buildErrorView();
    list->addWidget(m_errorView);
    auto* fade = new CrossFade(buildSkeleton(), buildContent(), kCrossFadeMs);
    fade->setObjectName(QStringLiteral("securityCenterFade"));
    m_fade = fade;
    list->addWidget(m_fade);
    list->addStretch(1);
    scroll->setContent(holder);
    page->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    QPointer<SecurityCenterScreen> self(this);
    m_pull = new PullToRefresh(
        scroll,
        [self]() -> QCoro::Task<void> {
            // The closure may go before the frame does: nothing of it is read after the wait.
            QPointer<SecurityCenterScreen> screen = self;
            if (!screen) co_return;
            auto refreshing = screen->refresh();
            co_await std::move(refreshing);
        },
        true, this);
    m_pull->addRefreshKey(this);

    updateView();
    // Comes last because load() runs straight away up to its first wait and uses the views through
    // updateView(). The returned task is dropped; a QCoro task starts at once and goes on without
    // being awaited.
    load();
}

// Defaulted where SecureScreenStateMixin is a complete type, which a unique_ptr needs to delete
// its object.
SecurityCenterScreen::~SecurityCenterScreen() = default;

WalletConnectSessionSource* SecurityCenterScreen::sessionSource() const
{
    return m_graph ? m_graph->readAs<WalletConnectSessionSource>(ProviderGraph::Slot::walletConnect) : nullptr;
}

SecurityCenterScreen::View SecurityCenterScreen::view() const
{
    // The order matters. An error wins over an older snapshot that is still held, and a running
    // load shows the skeleton even when there is a snapshot from before.
    if (m_error) return View::error;
    if (m_loading || !m_snapshot) return View::skeleton;
    return View::content;
}

// CrossFade is local to this file, so the member has a base type and is cast back. The constructor
// stores nothing else in it.
bool SecurityCenterScreen::isFading() const { return static_cast<const CrossFade*>(m_fade)->isFading(); }

QCoro::Task<void> SecurityCenterScreen::load()
{
    QPointer<SecurityCenterScreen> self(this);
    QPointer<ProviderGraph> graph = m_graph;
    // Copied into the coroutine's frame: a loader that is itself a coroutine lambda reads its
    // captures from the closure, which must survive the wait even if the screen does not.
    OverviewLoader loader = m_options.loadOverview;
    // If load 1 is still waiting when a retry starts load 2, the member becomes 2. Should load 1
    // end last, its own 1 no longer matches and its result is dropped.
    const quint64 generation = ++m_loadGeneration;
    m_loading = true;
    m_error.reset();
    updateView();

    std::optional<SecurityCenterSnapshot> found;
    try {
        // Thrown inside the try block so that a missing graph ends in the error view like a failed
        // computation.
        if (!graph) throw StateError(QStringLiteral("The provider graph is gone"));
        auto computing = loader(*graph);
        const SecurityCenterSnapshot overview = co_await std::move(computing);
        if (!self) co_return;
        WalletConnectSessionSource* source = self->sessionSource();
        // Counted after the wait, from the sessions as they are then. Without a session source the
        // count is 0.
        const int stale = source ? countStaleSessions(source->sessionSnapshots()) : 0;
        found = overview.copyWith(std::nullopt, std::nullopt, stale);
    } catch (...) {
        // Shown as the error view below.
    }
    // Tested again because the catch block also leads here, and the screen may have gone during a
    // wait that ended in an exception.
    if (!self) co_return;
    // Counts superseded loads too, and loadEnded() is emitted for them as well, so neither means
    // that the screen has changed.
    ++m_endedLoads;
    // Loads are not serialised; the one started last decides what is shown, whichever ends last.
    if (generation == m_loadGeneration) {
        m_loading = false;
        if (found) {
            m_snapshot = found;
            // Fills the labels before updateView() starts the fade, so the content does not appear
            // with old or empty values.
            updateContent(*found);
        } else {
            // The previous snapshot stays in its member, but view() tests the error first and does
            // not show it.
            m_error = kLoadError;
        }
        updateView();
    }
    Q_EMIT loadEnded();
}

QCoro::Task<void> SecurityCenterScreen::refresh()
{
    QPointer<SecurityCenterScreen> self(this);
    QPointer<WalletProvider> wallet = m_graph ? &m_graph->walletProvider() : nullptr;
    // Both wallet calls come before load() because the overview is computed from wallet state; in
    // the other order it would show the data from before the refresh. Each has its own try block,
    // so a failure of the first does not skip the second.
    if (wallet) {
        try {
            auto approvals = wallet->loadTokenApprovals();
            co_await std::move(approvals);
        } catch (...) {
            // The overview is recomputed from whatever wallet state holds.
        }
    }
    if (!self) co_return;
    // Tested again, as the wallet may have been destroyed while the approvals were loading.
    if (wallet) {
        try {
            auto refreshing = wallet->refreshWalletData();
            co_await std::move(refreshing);
        } catch (...) {
            // As above: an offline refresh still ends with a recomputed overview.
        }
    }
    if (!self) co_return;
    auto loading = load();
    co_await std::move(loading);
}

QCoro::Task<void> SecurityCenterScreen::disconnectInactiveSessions()
{
    // A second tap while sessions are being ended returns here, before any signal, so no two runs
    // ask to end the same session.
    if (m_disconnecting) co_return;
    QPointer<SecurityCenterScreen> self(this);
    QPointer<WalletConnectSessionSource> source = sessionSource();
    if (!source) co_return;
    // Collected before the first disconnect, since ending sessions may change the source's list
    // while this loop is waiting.
    QList<WalletConnectSessionSnapshot> stale;
    for (const WalletConnectSessionSnapshot& session : source->sessionSnapshots())
        if (isStale(session)) stale.append(session);
    // Set only after the check for a source; the early return above would otherwise leave the flag
    // on and block later taps.
    m_disconnecting = true;
    bool failed = false;
    for (const WalletConnectSessionSnapshot& session : stale) {
        // The source can go during a wait. That counts as a failure, so no reload follows.
        if (!source) {
            failed = true;
            break;
        }
        try {
            auto disconnecting = source->disconnectSession(session.topic);
            co_await std::move(disconnecting);
        } catch (const WalletConnectPeerNotToldError&) {
            // Ended here; only its dApp was not told. The others go on.
        } catch (...) {
            // The remaining sessions stay connected; nothing is shown.
            failed = true;
        }
        if (failed) break;
    }
    if (!self) co_return;
    // Cleared before the reload, so the action can be used again while the overview is being
    // computed.
    m_disconnecting = false;
    // With no stale session the loop does nothing and `failed` stays false, so the overview is
    // still recomputed.
    if (!failed) {
        auto loading = load();
        co_await std::move(loading);
        if (!self) co_return;
    }
    // Emitted after a failure as well; it says that the run is over, not that the sessions were
    // ended.
    Q_EMIT disconnectEnded();
}

template <typename Entry, typename... Args>
void SecurityCenterScreen::open(const Entry& entry, Args... args)
{
    // Outside a navigator there is nowhere to open the screen, and the tap does nothing.
    Navigator* navigator = Navigator::of(this);
    if (!navigator) return;
    openScreen(entry, QPointer<Navigator>(navigator), QPointer<QWidget>(this), args...);
}

// ---- views ---------------------------------------------------------------------------------

QWidget* SecurityCenterScreen::buildErrorView()
{
    const AppTheme& t = Theme::current();
    auto* view = column(nullptr, 14);
    view->setObjectName(QStringLiteral("securityCenterError"));
    vbox(view)->setContentsMargins(0, 48, 0, 24);
    vbox(view)->addWidget(new IconView(Glyph::shield, 48, amber()), 0, Qt::AlignHCenter);
    auto* text = styled(kLoadError, t.bodyMedium, QStringLiteral("securityCenterErrorText"), true);
    text->setAlignment(Qt::AlignHCenter);
    vbox(view)->addWidget(text);
    QPointer<SecurityCenterScreen> self(this);
    auto* retry = new FilledButton(QStringLiteral("Retry"), [self] {
        // Calls load() and not refresh(): the overview is computed again from the wallet state at
        // hand, without fetching first. load() clears the error, which brings the skeleton back.
        if (self) self->load();
    });
    retry->setObjectName(QStringLiteral("securityCenterRetry"));
    retry->setIcon(UiIcon(Glyph::refresh));
    vbox(view)->addWidget(retry, 0, Qt::AlignHCenter);
    return view;
}

QWidget* SecurityCenterScreen::buildSkeleton()
{
    auto* view = column(nullptr, 12);
    view->setObjectName(QStringLiteral("securityCenterSkeleton"));
    vbox(view)->addWidget(new ShimmerSkeleton(96, CornerRadii::all(16)));
    // Uses the same aspect and gap as the real tiles, so the placeholders match their size. Six
    // fill three rows; the content's seventh tile adds a fourth.
    auto* grid = new TileGrid(kTileAspect, 8);
    for (int i = 0; i < 6; ++i) grid->addTile(new ShimmerSkeleton(ShimmerSkeleton::fill, CornerRadii::all(16)));
    vbox(view)->addWidget(grid);
    return view;
}

// `subtitle` is an output: it is pointed at a new, empty label that the card owns. The caller sets
// its text at once or keeps the pointer for updateContent().
QWidget* SecurityCenterScreen::actionCard(const QString& name, ShellGlyph glyph, const QColor& iconColor,
                                          const QString& title, QLabel*& subtitle, std::function<void()> onTap)
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    auto* line = new QHBoxLayout(body);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    line->addWidget(shell_tab::glyphLabel(glyph, iconColor, 24));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(styled(title, t.titleMedium.withWeight(700), QStringLiteral("securityActionTitle")));
    subtitle = styled(QString(), t.bodySmall.withColor(muted()), QStringLiteral("securityActionSubtitle"), true);
    texts->addWidget(subtitle);
    line->addLayout(texts, 1);
    line->addWidget(shell_tab::chevron());
    AppCardParams params;
    params.padding = QMargins(14, 14, 14, 14);
    params.onTap = std::move(onTap);
    auto* card = new AppCard(body, params);
    card->setObjectName(name);
    card->setAccessibleName(title);
    return card;
}

// Stores pointers to the labels that updateContent() writes on later loads. It must run only once
// per screen: a second run would append another set of labels to m_tileValues, which
// updateContent() addresses by position.
QWidget* SecurityCenterScreen::buildContent()
{
    const AppTheme& t = Theme::current();
    QPointer<SecurityCenterScreen> self(this);
    auto* view = column(nullptr, 12);
    view->setObjectName(QStringLiteral("securityCenterContent"));

    // Score.
    {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        line->addWidget(shell_tab::glyphLabel(ShellGlyph::shield, WalletUiColors::primary(), 32));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(styled(QStringLiteral("Wallet Security Score"), t.titleMedium.withWeight(700),
                                QStringLiteral("securityScoreTitle")));
        m_scoreText = styled(QString(), t.headlineMedium.withWeight(700), QStringLiteral("securityScoreText"));
        texts->addWidget(m_scoreText);
        line->addLayout(texts, 1);
        // A placeholder the user does not see: the content appears only once there is a snapshot,
        // and updateContent() has replaced the chip by then.
        m_chip = new ShellPill(QStringLiteral("Excellent"), chipLook(WalletUiColors::primary()));
        m_chip->setObjectName(QStringLiteral("securityScoreChip"));
        line->addWidget(m_chip, 0, Qt::AlignVCenter);
        auto* card = new AppCard(body);
        card->setObjectName(QStringLiteral("securityRiskSummary"));
        vbox(view)->addWidget(card);
    }

    // Status tiles.
    {
        auto* grid = new TileGrid(kTileAspect, 8);
        grid->setObjectName(QStringLiteral("securityStatusGrid"));
        // The order is tied to the `values` list in updateContent(), which is matched by index. A
        // tile inserted here needs its value at the same place there, and the index of the stale
        // sessions must follow.
        const QStringList labels{QStringLiteral("Wallet lock"),     QStringLiteral("Biometrics"),
                                 QStringLiteral("Auto-lock"),       QStringLiteral("Connected dApps"),
                                 QStringLiteral("Stale sessions"),  QStringLiteral("Risky approvals"),
                                 QStringLiteral("Spam hidden")};
        for (const QString& label : labels) {
            auto* body = column(nullptr, 6);
            vbox(body)->addStretch(1);
            vbox(body)->addWidget(styled(label, t.bodySmall.withColor(muted()), QStringLiteral("securityTileLabel")));
            auto* value = styled(QString(), t.titleLarge.withWeight(700), QStringLiteral("securityTileValue"));
            m_tileValues.append(value);
            vbox(body)->addWidget(value);
            vbox(body)->addStretch(1);
            AppCardParams params;
            params.padding = QMargins(14, 10, 14, 10);
            auto* tile = new AppCard(body, params);
            tile->setObjectName(QStringLiteral("securityStatusTile"));
            tile->setAccessibleName(label);
            grid->addTile(tile);
        }
        vbox(view)->addWidget(grid);
    }

    // Custom RPC endpoints.
    {
        auto* body = new QWidget;
        auto* line = new QHBoxLayout(body);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        m_networkIcon = new IconView(Glyph::checkCircle, 24, green());
        line->addWidget(m_networkIcon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_networkTitle = styled(QString(), t.titleMedium.withWeight(700), QStringLiteral("securityNetworkTitle"), true);
        texts->addWidget(m_networkTitle);
        m_networkText = styled(QString(), t.bodySmall.withColor(muted()), QStringLiteral("securityNetworkText"), true);
        texts->addWidget(m_networkText);
        line->addLayout(texts, 1);
        auto* card = new AppCard(body);
        card->setObjectName(QStringLiteral("securityNetworkRow"));
        vbox(view)->addWidget(card);
    }

    // Alerts.
    {
        auto* body = column(nullptr, 10);
        // Only the layout is kept, because its rows are rebuilt from each new snapshot.
        m_alerts = vbox(body);
        auto* card = new AppCard(body);
        card->setObjectName(QStringLiteral("securityAlertsPanel"));
        vbox(view)->addWidget(card);
    }

    // Actions.
    auto run = [self](auto action) {
        // Turns an action on the screen into a callback without arguments that does nothing once
        // the screen is gone.
        return [self, action] {
            if (self) action(*self);
        };
    };
    // A local is enough for this subtitle: its text does not depend on the snapshot and is set
    // once below.
    QLabel* controls = nullptr;
    vbox(view)->addWidget(actionCard(QStringLiteral("securityActionControls"), ShellGlyph::lock, WalletUiColors::primary(),
                                     QStringLiteral("Security controls"), controls,
                                     run([](SecurityCenterScreen& s) { s.open(ScreenRegistry::instance().securitySettingsScreen); })));
    controls->setText(QStringLiteral("Biometrics, auto-lock and background lock behavior"));
    vbox(view)->addWidget(actionCard(QStringLiteral("securityActionBackup"), ShellGlyph::key, WalletUiColors::primary(),
                                     QStringLiteral("Backup and verification"), m_backupSubtitle,
                                     run([](SecurityCenterScreen& s) { s.open(ScreenRegistry::instance().backupRecoveryScreen); })));
    vbox(view)->addWidget(actionCard(QStringLiteral("securityActionApprovals"), ShellGlyph::check, WalletUiColors::primary(),
                                     QStringLiteral("Token approvals"), m_approvalsSubtitle,
                                     run([](SecurityCenterScreen& s) { s.open(ScreenRegistry::instance().tokenApprovalManagerScreen); })));
    vbox(view)->addWidget(actionCard(QStringLiteral("securityActionDapps"), ShellGlyph::link, WalletUiColors::primary(),
                                     QStringLiteral("Connected dApps"), m_dappsSubtitle,
                                     run([](SecurityCenterScreen& s) { s.open(ScreenRegistry::instance().connectedDappsScreen); })));
    m_disconnectCard = actionCard(QStringLiteral("securityActionDisconnect"), ShellGlyph::broom, amber(),
                                  QStringLiteral("Disconnect inactive sessions"), m_disconnectSubtitle,
                                  run([](SecurityCenterScreen& s) { s.disconnectInactiveSessions(); }));
    vbox(view)->addWidget(m_disconnectCard);
    vbox(view)->addWidget(actionCard(QStringLiteral("securityActionSpam"), ShellGlyph::flame, WalletUiColors::primary(),
                                     QStringLiteral("Spam and suspicious assets"), m_spamSubtitle,
                                     run([](SecurityCenterScreen& s) { s.open(ScreenRegistry::instance().tokenManagementScreen, false); })));
    // An explicit hide() also holds when the parent is shown, so the card stays away until a
    // snapshot reports stale sessions.
    m_disconnectCard->hide();
    return view;
}

void SecurityCenterScreen::updateView()
{
    const View v = view();
    m_errorView->setVisible(v == View::error);
    auto* fade = static_cast<CrossFade*>(m_fade);
    // Comes before showSecond(), which animates only when the cross-fade is visible.
    fade->setVisible(v != View::error);
    fade->showSecond(v == View::content, true);
}

void SecurityCenterScreen::updateContent(const SecurityCenterSnapshot& s)
{
    const AppTheme& t = Theme::current();
    const QString label = s.riskLabel();
    m_scoreText->setText(QString::number(s.securityScore()) + QStringLiteral("/100 \u2022 ") + label);
    const QColor chipColor = labelColor(label);
    auto* chip = new ShellPill(label, chipLook(chipColor));
    chip->setObjectName(QStringLiteral("securityScoreChip"));
    chip->setAccessibleName(label);
    // replaceWidget() returns the layout item of the old chip, which the caller has to delete. The
    // chip itself is not deleted with it and is dealt with below.
    delete m_chip->parentWidget()->layout()->replaceWidget(m_chip, chip);
    // Until its deferred deletion the old chip is still a child: it gives up its name so a
    // lookup (accessibility, tests) finds only the current one.
    m_chip->setObjectName(QString());
    m_chip->hide();
    m_chip->deleteLater();
    // The next update replaces the chip found here, so the member must not keep pointing at the
    // one about to be deleted.
    m_chip = chip;

    const QStringList values{
        s.isLocked ? QStringLiteral("Locked") : QStringLiteral("Unlocked"),
        s.biometricsEnabled ? QStringLiteral("Enabled") : QStringLiteral("Disabled"),
        QString::number(s.autoLockMinutes) + QStringLiteral(" min"),
        QString::number(s.connectedDappCount),
        QString::number(s.staleWcSessionCount),
        s.approvalsIncomplete ? kUnknownCount : QString::number(s.riskyApprovalCount),
        QString::number(s.hiddenSpamTokenCount),
    };
    for (qsizetype i = 0; i < m_tileValues.size(); ++i) {
        StyledLabel* value = m_tileValues[i];
        // value() gives an empty text for an index past the end, where operator[] would be out of
        // range.
        value->setText(values.value(i));
        // Index 4 is the "Stale sessions" tile.
        const bool amberValue = i == 4 && s.staleWcSessionCount > 0;
        // The normal colour is set explicitly as well, so a tile that was amber goes back once its
        // count drops to 0.
        value->setTextStyle(t.titleLarge.withWeight(700).withColor(amberValue ? amber() : t.titleLarge.color));
    }

    // The gravest case is tested first: with two custom endpoints of which one is insecure, only
    // the red warning appears, not the amber count.
    if (s.hasInsecureRpc) {
        m_networkIcon->setIcon(Glyph::warningAmber, red());
        m_networkTitle->setText(QStringLiteral("Insecure RPC endpoint detected"));
        m_networkText->setText(QStringLiteral("A mainnet custom RPC is using HTTP. Switch to HTTPS or WSS."));
    } else if (s.customRpcCount > 0) {
        m_networkIcon->setIcon(Glyph::info, amber());
        m_networkTitle->setText(QStringLiteral("Custom RPCs configured"));
        m_networkText->setText(QString::number(s.customRpcCount) +
                               QStringLiteral(" custom RPC endpoint(s) configured. Verify you trust them."));
    } else {
        m_networkIcon->setIcon(Glyph::checkCircle, green());
        m_networkTitle->setText(QStringLiteral("Using default safe endpoints"));
        m_networkText->setText(QStringLiteral("No custom RPC endpoints are configured."));
    }

    // The panel holds either the healthy line or a heading with alerts from the last load; without
    // clearing, new rows would be added below the old ones.
    shell_tab::clearLayout(m_alerts);
    const QList<Alert> alerts = alertsFor(s);
    QWidget* panel = m_alerts->parentWidget();
    if (alerts.isEmpty()) {
        auto* line = new QHBoxLayout;
        line->setSpacing(10);
        line->addWidget(new IconView(Glyph::checkCircle, 22, green(), panel), 0, Qt::AlignTop);
        line->addWidget(styled(QStringLiteral("No critical alerts. Wallet security posture is healthy."), t.bodyMedium,
                               QStringLiteral("securityHealthy"), true),
                        1);
        m_alerts->addLayout(line);
    } else {
        m_alerts->addWidget(styled(QStringLiteral("Live security alerts"), t.titleMedium.withWeight(700),
                                   QStringLiteral("securityAlertsHeading")));
        for (const Alert& alert : alerts) {
            auto* item = new TintedBox(alert.accent);
            item->setObjectName(QStringLiteral("securityAlertItem"));
            item->setAccessibleName(alert.title);
            auto* line = new QHBoxLayout(item);
            line->setContentsMargins(12, 10, 12, 10);
            line->setSpacing(10);
            line->addWidget(new IconView(Glyph::warningAmber, 20, alert.accent), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(styled(alert.title, t.bodyMedium.withWeight(700).withColor(alert.accent),
                                    QStringLiteral("securityAlertTitle"), true));
            texts->addWidget(styled(alert.message, t.bodySmall, QStringLiteral("securityAlertMessage"), true));
            line->addLayout(texts, 1);
            m_alerts->addWidget(item);
        }
    }

    m_backupSubtitle->setText(s.backupConfirmed ? QStringLiteral("Recovery phrase confirmed")
                                                : QStringLiteral("Backup required. Verify recovery words now."));
    // Shows the same dash as the tile when the scan was incomplete, so the two places do not
    // contradict each other.
    m_approvalsSubtitle->setText((s.approvalsIncomplete ? kUnknownCount : QString::number(s.riskyApprovalCount)) +
                                 QStringLiteral(" risky approval(s) detected"));
    m_dappsSubtitle->setText(QString::number(s.connectedDappCount) +
                             QStringLiteral(" active connection(s) with permission controls"));
    m_disconnectSubtitle->setText(QString::number(s.staleWcSessionCount) + QStringLiteral(" session(s) inactive for >") +
                                  QString::number(kStaleDays) + QStringLiteral(" days"));
    // After a successful disconnect the reload brings the count to 0, and the card disappears
    // unless another session has become stale.
    m_disconnectCard->setVisible(s.staleWcSessionCount > 0);
    // Two separate counts: the first is also shown in the "Spam hidden" tile, the second is the
    // one that raises the "Suspicious assets" alert.
    m_spamSubtitle->setText(QString::number(s.hiddenSpamTokenCount) + QStringLiteral(" hidden spam token(s), ") +
                            QString::number(s.suspiciousAssetCount) + QStringLiteral(" suspicious asset(s)"));
}

} // namespace corvane
