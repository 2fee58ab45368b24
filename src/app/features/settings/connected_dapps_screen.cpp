/*
 * Shows which sites hold browser grants and which WalletConnect sessions are open, and lets the
 * user take them away. load() reads visits, EVM grants and Solana grants into three members;
 * buildItems() joins them into one row per origin, and sync() carries the result into the widgets.
 * The revoke and disconnect coroutines do not edit those members: they change the stores, then
 * read them again through reloadAfterChange(). WalletConnect data takes another path, from the
 * provider's changed signal straight to sync().
 */
#include "features/settings/connected_dapps_screen.h"

#include "core/observability/app_zone.h"
#include "features/wallet_connect/widgets/wallet_connect_blocks.h"
#include "platform/clock.h"
#include "screens/screen_registry.h"
#include "state/wallet_connect_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/shimmer_skeleton.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/dapp_origin.h"
#include "utils/errors.h"
#include "widgets/ipfs_fallback_image.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

namespace corvane {

using namespace wc_blocks;

namespace {

// 30 days in microseconds: 2,592,000 seconds times 1,000,000 gives 2,592,000,000,000, far beyond
// 32 bits, hence the LL suffixes. The unit matches Clock's nowUs().
constexpr qint64 kInactiveUs = 2'592'000LL * 1'000'000LL;

/// A permission chip: "EVM · name" or "SOL · name" with a close mark; a tap revokes it.
class PermissionChip : public Pressable {
public:
    PermissionChip(const QString& label, std::function<void()> onTap, QWidget* parent = nullptr) : Pressable(parent)
    {
        setObjectName(QStringLiteral("dappPermissionChip"));
        setText(label);
        setAccessibleName(label);
        setInkRadius(10);
        setOnTap(std::move(onTap));
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        // The width is the text plus 34 pixels: 10 on the left and 24 on the right for the cross.
        // paintContent() subtracts the same 34, uses the same font and centres the cross 17 pixels
        // from the right edge, so these numbers have to change together. For an 80-pixel label the
        // chip is 114 wide, the text ends at 90 and the cross spans 94 to 100.
        const QFontMetrics fm(Theme::current().font(Theme::current().labelSmall.withWeight(600)));
        return {fm.horizontalAdvance(text()) + 20 + 14, fm.height() + 10};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        const QColor primary = Theme::current().primary;
        const QPainterPath shape = roundedShape(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
        p.fillPath(shape, WalletUiColors::at(primary, 0.15));
        paintInk(p, shape);
        const AppTheme& t = Theme::current();
        p.setFont(t.font(t.labelSmall.withWeight(600)));
        p.setPen(primary);
        p.drawText(QRect(10, 0, width() - 34, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        const qreal x = width() - 17, y = height() / 2.0;
        p.setPen(QPen(primary, 1.4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x - 3, y - 3), QPointF(x + 3, y + 3));
        p.drawLine(QPointF(x - 3, y + 3), QPointF(x + 3, y - 3));
    }
};

// The tinted square at the start of a site card; the globe's 20-pixel box sits centred in the
// 40-pixel square.
class GlobeSquare : public QWidget {
public:
    explicit GlobeSquare(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(Theme::current().primary, 0.15));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
        paintGlobe(p, QRectF(10, 10, 20, 20), Theme::current().primary);
    }
};

/// One browser site: title, host, last visit, what it may do and its grants.
class SiteCard : public AppCard {
public:
    // What a card can ask of the page. The argument called host is HostPermissionItem::host, which
    // buildItems() fills with the result of originOf(), so it can carry a scheme and a port and is
    // not a bare host name.
    struct Actions {
        std::function<void(QString host)> disconnect;
        std::function<void(QString host, QString permission, bool solana)> revokeOne;
        std::function<void(QString host)> revokeAll;
    };

    // Builds the widgets once with empty texts; set() fills them and can run again whenever the
    // page syncs.
    explicit SiteCard(Actions actions) : AppCard(new QWidget), m_actions(std::move(actions))
    {
        setObjectName(QStringLiteral("dappSiteCard"));
        const AppTheme& t = Theme::current();
        auto* column = new QVBoxLayout(child());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        top->addWidget(new GlobeSquare(child()), 0, Qt::AlignTop);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        m_title = new StyledLabel(QString(), t.titleMedium.withWeight(700), child());
        m_title->setObjectName(QStringLiteral("dappSiteTitle"));
        m_title->setElide(true);
        // The title comes from the site itself, so it is shown as plain text; otherwise markup in
        // it could be rendered as rich text.
        m_title->setTextFormat(Qt::PlainText);
        titleRow->addWidget(m_title, 1);
        m_inactive = new Pill(child());
        m_inactive->setObjectName(QStringLiteral("dappInactivePill"));
        m_inactive->set(QStringLiteral("Inactive"), amber());
        titleRow->addWidget(m_inactive);
        names->addLayout(titleRow);
        m_host = new StyledLabel(QString(), t.bodySmall.withColor(muted()), child());
        m_host->setObjectName(QStringLiteral("dappSiteHost"));
        m_host->setElide(true);
        m_host->setTextFormat(Qt::PlainText);
        names->addWidget(m_host);
        top->addLayout(names, 1);
        m_disconnect = new IconButton(paintLinkOffRed, QString(), {}, child());
        m_disconnect->setObjectName(QStringLiteral("dappSiteDisconnect"));
        top->addWidget(m_disconnect, 0, Qt::AlignTop);
        column->addLayout(top);

        m_lastVisit = new StyledLabel(QString(), t.bodySmall.withColor(muted()), child());
        m_lastVisit->setObjectName(QStringLiteral("dappLastVisit"));
        column->addWidget(m_lastVisit);
        m_summary = new StyledLabel(QString(), t.bodySmall.withWeight(700).withColor(muted()), child());
        m_summary->setObjectName(QStringLiteral("dappPermissionSummary"));
        column->addWidget(m_summary);
        m_none = new StyledLabel(QStringLiteral("No active permissions"), t.bodySmall.withColor(muted()), child());
        m_none->setObjectName(QStringLiteral("dappNoPermissions"));
        column->addWidget(m_none);
        m_chipBox = new QWidget(child());
        m_chips = new FlowLayout(m_chipBox, 6);
        column->addWidget(m_chipBox);
        m_revokeAll = new ToneButton(QStringLiteral("Revoke all permissions"), red(), ToneButton::Look::bare, {}, child());
        m_revokeAll->setObjectName(QStringLiteral("dappRevokeAll"));
        column->addWidget(m_revokeAll, 0, Qt::AlignLeft);
    }

    // Refreshes a card in place. The press handlers are bound anew each time with their own copy
    // of the host, because item is a reference into the page's list, which the next sync()
    // replaces.
    void set(const HostPermissionItem& item)
    {
        const QString host = item.host;
        const QString title = item.displayTitle();
        m_title->setText(title);
        m_host->setText(host);
        m_inactive->setVisible(item.isInactive(Clock::instance().nowUs()));
        m_disconnect->setToolTip(QStringLiteral("Disconnect ") + title);
        m_disconnect->setAccessibleName(QStringLiteral("Disconnect ") + title);
        m_disconnect->setOnPressed([this, host] { m_actions.disconnect(host); });
        const std::optional<QString> last = item.lastVisitedLabel(Clock::instance().now().toLocalTime());
        m_lastVisit->setVisible(last.has_value());
        m_lastVisit->setText(last.value_or(QString()));
        m_summary->setText(item.permissionSummary());
        const bool none = item.evmPermissions.isEmpty() && item.solanaPermissions.isEmpty();
        m_none->setVisible(none);
        m_chipBox->setVisible(!none);
        m_revokeAll->setVisible(!none);
        m_revokeAll->setOnPressed([this, host] { m_actions.revokeAll(host); });

        QStringList labels;
        QList<std::pair<QString, bool>> chips;
        // A QSet has no fixed order, so the names are sorted first; without that, equal sets could
        // give different label lists and rebuild the chips for nothing. {eth_sign, eth_accounts}
        // and {connect} become "EVM · eth_accounts", "EVM · eth_sign", "SOL · connect". labels and
        // chips share their indexes.
        QStringList evm(item.evmPermissions.begin(), item.evmPermissions.end());
        QStringList sol(item.solanaPermissions.begin(), item.solanaPermissions.end());
        std::sort(evm.begin(), evm.end());
        std::sort(sol.begin(), sol.end());
        for (const QString& p : evm) chips.append({p, false});
        for (const QString& p : sol) chips.append({p, true});
        for (const auto& [permission, solana] : chips)
            labels << (solana ? QStringLiteral("SOL · ") : QStringLiteral("EVM · ")) + permission;
        // Unchanged chips stay as they are. The host is compared too, since each chip's handler
        // has captured it.
        if (labels == m_chipLabels && host == m_chipHost) return;
        m_chipLabels = labels;
        m_chipHost = host;
        while (QLayoutItem* old = m_chips->takeAt(0)) {
            delete old->widget();
            delete old;
        }
        for (qsizetype i = 0; i < chips.size(); ++i) {
            const auto [permission, solana] = chips.at(i);
            m_chips->addWidget(new PermissionChip(labels.at(i), [this, host, permission, solana] {
                m_actions.revokeOne(host, permission, solana);
            }, m_chipBox));
        }
    }

private:
    // Ignores the colour the button passes in, so the icon stays red whatever tint the button
    // would use.
    static void paintLinkOffRed(QPainter& p, const QRectF& box, const QColor&) { paintLinkOff(p, box, red()); }

    Actions m_actions;
    StyledLabel* m_title;
    Pill* m_inactive;
    StyledLabel* m_host;
    IconButton* m_disconnect;
    StyledLabel* m_lastVisit;
    StyledLabel* m_summary;
    StyledLabel* m_none;
    QWidget* m_chipBox;
    FlowLayout* m_chips;
    ToneButton* m_revokeAll;
    QStringList m_chipLabels;
    QString m_chipHost;
};

/// A WalletConnect session's icon: its image with rounded corners, else a tinted link square.
class SessionAvatar : public QWidget {
public:
    explicit SessionAvatar(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(34, 34); }
    // Swaps the image only when the trimmed address differs, so repeated syncs do not create the
    // same image again. A missing or blank address removes the image, and paintEvent() then draws
    // the link square.
    void setUrl(const std::optional<QString>& url)
    {
        const QString trimmed = url.value_or(QString()).trimmed();
        if (trimmed == m_url) return;
        m_url = trimmed;
        delete m_image;
        m_image = nullptr;
        if (m_url.isEmpty()) return;
        IpfsFallbackImage::Params params;
        params.url = m_url;
        params.width = 34;
        params.height = 34;
        params.placeholder = new LinkSquare;
        m_image = new IpfsFallbackImage(params, this);
        m_image->setGeometry(rect());
        m_image->show();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image) return;
        QPainter p(this);
        LinkSquare::draw(p, QRectF(rect()));
    }

private:
    class LinkSquare : public QWidget {
    public:
        LinkSquare() { setFixedSize(34, 34); }
        // Shared by the placeholder widget and the avatar's own paintEvent(), so both look the
        // same. The box is inset by 8 on each side, which leaves an 18-pixel icon in a 34-pixel
        // square.
        static void draw(QPainter& p, const QRectF& box)
        {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(WalletUiColors::at(Theme::current().primary, 0.15));
            p.drawRoundedRect(box, 8, 8);
            linkIcon().paint(p, box.adjusted(8, 8, -8, -8), Theme::current().primary);
        }

    protected:
        void paintEvent(QPaintEvent*) override
        {
            QPainter p(this);
            draw(p, QRectF(rect()));
        }
    };

    QString m_url;
    IpfsFallbackImage* m_image = nullptr;
};

// One WalletConnect session as the provider reports it: avatar, name, transport state, address and
// age. Like SiteCard it is built empty and filled by set(), and it reports a disconnect by the
// session's topic.
class SessionSnapshotCard : public AppCard {
public:
    explicit SessionSnapshotCard(std::function<void(QString topic)> onDisconnect)
        : AppCard(new QWidget), m_onDisconnect(std::move(onDisconnect))
    {
        setObjectName(QStringLiteral("dappWalletConnectCard"));
        const AppTheme& t = Theme::current();
        auto* row = new QHBoxLayout(child());
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        m_avatar = new SessionAvatar(child());
        row->addWidget(m_avatar, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(2);
        auto* titleRow = new QHBoxLayout;
        titleRow->setSpacing(8);
        m_title = new StyledLabel(QString(), t.titleMedium.withWeight(700), child());
        m_title->setObjectName(QStringLiteral("dappWalletConnectTitle"));
        m_title->setElide(true);
        m_title->setTextFormat(Qt::PlainText);
        titleRow->addWidget(m_title, 1);
        m_badge = new Pill(child());
        m_badge->setObjectName(QStringLiteral("dappWalletConnectState"));
        titleRow->addWidget(m_badge);
        column->addLayout(titleRow);
        m_url = new StyledLabel(QString(), t.bodySmall.withColor(muted()), child());
        m_url->setElide(true);
        m_url->setTextFormat(Qt::PlainText);
        column->addWidget(m_url);
        m_since = new StyledLabel(QString(), t.bodySmall.withColor(muted()), child());
        m_since->setObjectName(QStringLiteral("dappWalletConnectSince"));
        column->addWidget(m_since);
        row->addLayout(column, 1);
        m_disconnect = new IconButton([](QPainter& p, const QRectF& box, const QColor&) { paintLinkOff(p, box, red()); },
                                      QString(), {}, child());
        m_disconnect->setObjectName(QStringLiteral("dappWalletConnectDisconnect"));
        row->addWidget(m_disconnect, 0, Qt::AlignTop);
    }

    void set(const WalletConnectSessionSnapshot& snapshot)
    {
        m_avatar->setUrl(snapshot.iconUrl);
        m_title->setText(snapshot.name.trimmed().isEmpty() ? snapshot.url : snapshot.name);
        m_badge->set(transportLabel(snapshot.transportState), transportColor(snapshot.transportState));
        m_url->setText(snapshot.url);
        m_since->setText(connectedSinceLabel(snapshot.connectedAtMs, Clock::instance().nowMs()));
        m_disconnect->setToolTip(QStringLiteral("Disconnect ") + snapshot.name);
        m_disconnect->setAccessibleName(QStringLiteral("Disconnect ") + snapshot.name);
        // Copied so that the handler does not depend on the snapshot, which belongs to a list the
        // next sync() replaces.
        const QString topic = snapshot.topic;
        m_disconnect->setOnPressed([this, topic] { m_onDisconnect(topic); });
    }

private:
    std::function<void(QString)> m_onDisconnect;
    SessionAvatar* m_avatar;
    StyledLabel* m_title;
    Pill* m_badge;
    StyledLabel* m_url;
    StyledLabel* m_since;
    IconButton* m_disconnect;
};

// A clock with an arrow head on its rim. drawArc() counts in sixteenths of a degree and a negative
// span runs clockwise, so the arc starts at 200 degrees and covers 320, leaving a 40-degree gap at
// the lower left. The next two lines are the hands, the last two the arrow head.
UiIcon historyIcon()
{
    return line_icons::drawn([](QPainter& p) {
        p.drawArc(QRectF(3, 3, 18, 18), 200 * 16, -320 * 16);
        p.drawLine(QPointF(12, 7), QPointF(12, 12));
        p.drawLine(QPointF(12, 12), QPointF(15, 14));
        p.drawLine(QPointF(3.5, 6), QPointF(3.8, 10));
        p.drawLine(QPointF(3.8, 10), QPointF(7.5, 9.2));
    });
}

} // namespace

// ---- rows ------------------------------------------------------------------------------------

QString HostPermissionItem::displayTitle() const
{
    // A row built from grants alone has no visit, and a visit may have a blank title; both show
    // the origin instead.
    if (visit && !visit->title.trimmed().isEmpty()) return visit->title.trimmed();
    return host;
}

// lastVisitedAt is in milliseconds, so it is multiplied by 1000 to match nowUs. The test is
// strict: exactly 30 days is still active, one microsecond more is not. A site with no recorded
// visit does not count as inactive, so the bulk cleanup does not pick rows that have only grants.
bool HostPermissionItem::isInactive(qint64 nowUs) const
{
    if (!visit || visit->lastVisitedAt <= 0) return false;
    return nowUs - visit->lastVisitedAt * 1000 > kInactiveUs;
}

// Rounds down to the largest unit that fits: 59 s is "just now", 5,400 s is 90 minutes and so "1h
// ago", 90,000 s is "1d ago". From seven days on a date takes over, with the year only when it
// differs from that of now. Without a visit there is no label.
std::optional<QString> HostPermissionItem::lastVisitedLabel(const QDateTime& now) const
{
    if (!visit || visit->lastVisitedAt <= 0) return std::nullopt;
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(visit->lastVisitedAt).toTimeZone(now.timeZone());
    // A visit stamped later than now, as after the clock was set back, counts as zero seconds and
    // reads "just now".
    const qint64 seconds = std::max<qint64>(0, at.secsTo(now));
    QString ago;
    if (seconds <= 59) {
        ago = QStringLiteral("just now");
    } else if (seconds / 60 <= 59) {
        ago = QString::number(seconds / 60) + QStringLiteral("m ago");
    } else if (seconds / 3'600 <= 23) {
        ago = QString::number(seconds / 3'600) + QStringLiteral("h ago");
    } else if (seconds / 86'400 > 6) {
        const QDate date = at.date();
        ago = QString::number(date.day()) + u' ' + ConnectedDappsScreen::monthAbbr(date.month()) + u' ' +
              (date.year() != now.date().year() ? QString::number(date.year()) : QString());
    } else {
        ago = QString::number(seconds / 86'400) + QStringLiteral("d ago");
    }
    return QStringLiteral("Last active ") + ago;
}

// Sums up the EVM and Solana grants together in one line. The checks run from the strongest right
// to the weakest and the first hit decides, so a site holding both eth_sendTransaction and
// personal_sign is described by the former.
QString HostPermissionItem::permissionSummary() const
{
    // Names are lower-cased because contains() is case-sensitive: eth_sendTransaction matches
    // "sendtransaction" only this way.
    QSet<QString> all;
    for (const QString& p : evmPermissions) all.insert(p.toLower());
    for (const QString& p : solanaPermissions) all.insert(p.toLower());
    if (all.isEmpty()) return QStringLiteral("No active permissions");
    const auto any = [&](auto test) { return std::any_of(all.begin(), all.end(), test); };
    if (any([](const QString& p) { return p.contains(QLatin1String("sendtransaction")) || p.contains(QLatin1String("sign_transaction")); }))
        return QStringLiteral("Can sign transactions");
    if (any([](const QString& p) { return p.contains(QLatin1String("sign")); })) return QStringLiteral("Can sign messages only");
    return QStringLiteral("Read-only / limited access");
}

// Gives English names whatever the system locale. The clamp keeps the index inside the list: 0,
// which QDate gives for an invalid date, becomes Jan, and 13 becomes Dec.
QString ConnectedDappsScreen::monthAbbr(int month)
{
    static const QStringList months{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mar"), QStringLiteral("Apr"),
                                    QStringLiteral("May"), QStringLiteral("Jun"), QStringLiteral("Jul"), QStringLiteral("Aug"),
                                    QStringLiteral("Sep"), QStringLiteral("Oct"), QStringLiteral("Nov"), QStringLiteral("Dec")};
    return months.at(std::clamp(month, 1, 12) - 1);
}

QString ConnectedDappsScreen::originOf(const QString& site)
{
    const QString trimmed = site.trimmed();
    const QString origin = dappOrigin(QUrl(trimmed.contains(QLatin1String("://")) ? trimmed : QStringLiteral("https://") + trimmed));
    return origin.isEmpty() ? trimmed.toLower() : origin;
}

QString ConnectedDappsScreen::hostOf(const QString& origin)
{
    const QString host = QUrl(origin).host().toLower();
    return host.isEmpty() ? origin : host;
}

// Joins the three sources by origin. A site appears if any one of them knows it, so a row may have
// grants without a visit or a visit without grants.
QList<HostPermissionItem> ConnectedDappsScreen::buildItems(const QList<DappSessionModel>& visits,
                                                           const QMap<QString, QSet<QString>>& evmByOrigin,
                                                           const QMap<QString, QSet<QString>>& solanaByOrigin)
{
    QMap<QString, HostPermissionItem> byHost;
    const auto row = [&](const QString& host) -> HostPermissionItem& {
        // operator[] creates the row on first use, so the key is written into it here and later
        // sources find the same row.
        HostPermissionItem& item = byHost[host];
        item.host = host;
        return item;
    };
    for (const DappSessionModel& visit : visits) {
        const QString origin = originOf(visit.url.trimmed().isEmpty() ? visit.host : visit.url);
        if (origin.isEmpty()) continue;
        row(origin).visit = visit;  // a later visit of the same site replaces an earlier one
    }
    // The sets are united, not assigned, because two stored keys can reduce to the same origin and
    // the second must not wipe the grants of the first.
    for (auto it = evmByOrigin.constBegin(); it != evmByOrigin.constEnd(); ++it) row(originOf(it.key())).evmPermissions.unite(it.value());
    for (auto it = solanaByOrigin.constBegin(); it != solanaByOrigin.constEnd(); ++it)
        row(originOf(it.key())).solanaPermissions.unite(it.value());
    return byHost.values();  // QMap keeps its keys sorted
}

// ---- the page --------------------------------------------------------------------------------

ConnectedDappsScreen::ConnectedDappsScreen(WalletConnectProvider* walletConnect, QWidget* parent)
    : QWidget(parent), m_walletConnect(walletConnect)
{
    setObjectName(QStringLiteral("connectedDappsScreen"));
    const AppTheme& t = Theme::current();
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_bar = new PageAppBar(QStringLiteral("Connected dApps"), inner);
    // Both bar buttons start without a handler; sync() gives them one or takes it away, depending
    // on loading and, for the second, on whether there are rows.
    auto* refresh = new IconButton(paintRefresh, QStringLiteral("Refresh connections"), {}, m_bar);
    refresh->setObjectName(QStringLiteral("dappsRefresh"));
    m_refreshButton = refresh;
    m_bar->addAction(refresh);
    auto* all = new IconButton(paintLinkOff, QStringLiteral("Disconnect all"), {}, m_bar);
    all->setObjectName(QStringLiteral("dappsDisconnectAll"));
    m_disconnectAllButton = all;
    m_bar->addAction(all);
    page->addWidget(m_bar);

    m_scroll = new WalletScrollArea;
    m_scroll->setObjectName(QStringLiteral("dappsScroll"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    m_wcSection = new QWidget(content);
    m_wcSection->setObjectName(QStringLiteral("dappsWalletConnectSection"));
    auto* wcColumn = new QVBoxLayout(m_wcSection);
    wcColumn->setContentsMargins(0, 0, 0, 0);
    wcColumn->setSpacing(10);
    auto* wcHeader = new QHBoxLayout;
    wcHeader->addWidget(new StyledLabel(QStringLiteral("WalletConnect sessions"), t.titleMedium.withWeight(700), m_wcSection));
    wcHeader->addStretch(1);
    // Ends WalletConnect sessions only. The bar's button of the same name clears the two browser
    // session stores instead and does not touch these sessions.
    auto* wcAll = new ToneButton(QStringLiteral("Disconnect all"), red(), ToneButton::Look::bare,
                                 [this] { AppZone::spawn(disconnectAllWalletConnect()); }, m_wcSection);
    wcAll->setObjectName(QStringLiteral("dappsWalletConnectDisconnectAll"));
    wcAll->setIcon(linkOffIcon());
    wcHeader->addWidget(wcAll);
    wcColumn->addLayout(wcHeader);
    // The first function creates an empty row and the second fills it from m_shownSnapshots by
    // index. So sync() has to set that list before it calls setKeys(), and the keys must be in the
    // same order as the list.
    m_wcList = new KeyedWidgetList(
        [this](int) {
            return new SessionSnapshotCard([this](QString topic) { AppZone::spawn(disconnectWalletConnectTopic(std::move(topic))); });
        },
        [this](QWidget* row, int index) { static_cast<SessionSnapshotCard*>(row)->set(m_shownSnapshots.at(index)); },
        m_wcSection);
    m_wcList->setSpacing(10);
    wcColumn->addWidget(m_wcList);
    column->addWidget(m_wcSection);

    auto* inactive = new ToneButton(QStringLiteral("Disconnect All Inactive"), t.primary, ToneButton::Look::bare,
                                    [this] { AppZone::spawn(disconnectAllInactive()); }, content);
    inactive->setObjectName(QStringLiteral("dappsDisconnectInactive"));
    inactive->setIcon(historyIcon());
    m_inactiveButton = inactive;
    column->addWidget(inactive, 0, Qt::AlignLeft);

    // sync() picks a page by number, so the order of the addWidget() calls is fixed: 0 for the
    // skeletons, 1 for the sites, 2 for the empty state.
    m_content = new QStackedWidget(content);
    auto* skeletons = new QWidget;
    skeletons->setObjectName(QStringLiteral("dappsLoading"));
    auto* skeletonColumn = new QVBoxLayout(skeletons);
    skeletonColumn->setContentsMargins(0, 0, 0, 0);
    skeletonColumn->setSpacing(12);
    for (int i = 0; i < 2; ++i) skeletonColumn->addWidget(new ShimmerSkeleton(72, CornerRadii::all(16), skeletons));
    skeletonColumn->addStretch(1);
    m_content->addWidget(skeletons);
    m_siteList = new KeyedWidgetList(
        [this](int) {
            SiteCard::Actions actions;
            actions.disconnect = [this](QString host) { AppZone::spawn(disconnectHost(std::move(host))); };
            actions.revokeOne = [this](QString host, QString permission, bool solana) {
                AppZone::spawn(revokeSinglePermission(std::move(host), std::move(permission), solana));
            };
            actions.revokeAll = [this](QString host) { AppZone::spawn(revokePermissions(std::move(host))); };
            return new SiteCard(std::move(actions));
        },
        [this](QWidget* row, int index) { static_cast<SiteCard*>(row)->set(m_shownItems.at(index)); });
    m_siteList->setObjectName(QStringLiteral("dappsSites"));
    m_siteList->setSpacing(12);
    auto* sitesHolder = new QWidget;
    auto* sitesColumn = new QVBoxLayout(sitesHolder);
    sitesColumn->setContentsMargins(0, 0, 0, 0);
    sitesColumn->addWidget(m_siteList);
    sitesColumn->addStretch(1);
    m_content->addWidget(sitesHolder);
    auto* empty = new EmptyState(UiIcon(linkOffIcon()), QStringLiteral("No connected dApps"),
                                 QStringLiteral("When you connect to a website or dApp, it will appear here. You can revoke "
                                                "access at any time."),
                                 QStringLiteral("Scan WalletConnect QR"), [this] { openWalletConnectScanner(); });
    empty->setObjectName(QStringLiteral("dappsEmptyState"));
    m_content->addWidget(empty);
    column->addWidget(m_content);
    column->addStretch(1);
    m_scroll->setContent(content);
    page->addWidget(m_scroll, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // Pulling down runs load() itself, without the visibility test and the actionFinished signal
    // of reloadAfterChange().
    m_pull = new PullToRefresh(m_scroll, [this] { return load(); }, true, this);
    m_pull->addRefreshKey(this);
    // The page as context object ends the connection when the page is destroyed, which matters if
    // the provider lives longer.
    if (walletConnect) connect(walletConnect, &WalletConnectProvider::changed, this, [this] { sync(); });
    sync();
    // Comes last because load() calls sync() before its first await, and sync() needs the widgets
    // built above.
    AppZone::spawn(load());
}

ConnectedDappsScreen::~ConnectedDappsScreen() = default;

// Alive is not the same as shown: the QPointer tests tell whether the page exists, this one
// whether it is visible inside a navigator. Messages and reloads after a change depend on it.
bool ConnectedDappsScreen::isStillShown() const { return isVisible() && Navigator::of(this) != nullptr; }

QList<HostPermissionItem> ConnectedDappsScreen::items() const
{
    return buildItems(m_visits, m_evmPermissionsByOrigin, m_solanaPermissionsByOrigin);
}

// Reads the stores one after the other into locals and moves them into the members together at the
// end. If the second or third read throws, the members still hold the previous set as a whole, not
// a mix of new visits and old grants.
QCoro::Task<void> ConnectedDappsScreen::load()
{
    QPointer<ConnectedDappsScreen> self(this);
    m_loading = true;
    sync();
    std::exception_ptr failure;
    try {
        auto visitsLoading = m_sessionService.loadSessions();
        QList<DappSessionModel> visits = co_await std::move(visitsLoading);
        auto evmLoading = m_sessionService.loadAllowedPermissionsByHost();
        QMap<QString, QSet<QString>> evm = co_await std::move(evmLoading);
        auto solanaLoading = m_solanaSessionService.loadAllowedPermissionsByHost();
        QMap<QString, QSet<QString>> solana = co_await std::move(solanaLoading);
        if (!self) co_return;
        m_visits = std::move(visits);
        m_evmPermissionsByOrigin = std::move(evm);
        m_solanaPermissionsByOrigin = std::move(solana);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // A failed read keeps the last lists; the failure goes to the caller, not the screen.
    m_loading = false;
    // Counted and announced after a failed load as well, so loadFinished means that the load has
    // ended, not that it worked. The exception follows only after m_loading is cleared and the
    // skeletons are gone.
    ++m_loadCount;
    sync();
    Q_EMIT loadFinished();
    if (failure) std::rethrow_exception(failure);
}

// The refresh used after a change to the stores and by the refresh button. A failure of load()
// stops here, and actionFinished is sent all the same. A page no longer shown skips the reload and
// returns without that signal.
QCoro::Task<void> ConnectedDappsScreen::reloadAfterChange()
{
    QPointer<ConnectedDappsScreen> self(this);
    if (!isStillShown()) co_return;
    try {
        auto loading = load();
        co_await std::move(loading);
    } catch (...) {
        // Shown as it was: a store that cannot be read answers empty lists anyway.
    }
    if (self) Q_EMIT actionFinished();
}

// Removes one grant from the store that holds it; the permission name alone does not tell which
// one that is, so the solana flag travels with the chip. The chip disappears only through the
// reload at the end, which reads the stores again.
QCoro::Task<void> ConnectedDappsScreen::revokeSinglePermission(QString host, QString permission, bool solana)
{
    QPointer<ConnectedDappsScreen> self(this);
    if (solana) {
        auto revoking = m_solanaSessionService.revokePermission(host, permission);
        co_await std::move(revoking);
    } else {
        auto revoking = m_sessionService.removePermissionForHost(host, permission);
        co_await std::move(revoking);
    }
    if (!self) co_return;
    if (isStillShown()) {
        WalletSnackBar::success(this, QStringLiteral("Revoked ") + (solana ? QStringLiteral("SOL") : QStringLiteral("EVM")) +
                                          QStringLiteral(" permission \"") + permission + QStringLiteral("\" for ") + host);
    }
    auto reloading = reloadAfterChange();
    co_await std::move(reloading);
}

QCoro::Task<void> ConnectedDappsScreen::revokePermissions(QString host)
{
    QPointer<ConnectedDappsScreen> self(this);
    // The row is one origin: its grants go one by one, so the same host's other scheme or
    // port keeps its own.
    const QStringList evm(m_evmPermissionsByOrigin.value(host).begin(), m_evmPermissionsByOrigin.value(host).end());
    const QStringList sol(m_solanaPermissionsByOrigin.value(host).begin(), m_solanaPermissionsByOrigin.value(host).end());
    for (const QString& permission : evm) {
        auto revoking = m_sessionService.removePermissionForHost(host, permission);
        co_await std::move(revoking);
    }
    for (const QString& permission : sol) {
        auto revoking = m_solanaSessionService.revokePermission(host, permission);
        co_await std::move(revoking);
    }
    // One message and one reload serve the whole batch; a reload per grant would bring up the
    // skeletons each time.
    if (!self) co_return;
    if (isStillShown()) WalletSnackBar::success(this, QStringLiteral("Permissions revoked for ") + host);
    auto reloading = reloadAfterChange();
    co_await std::move(reloading);
}

// Shared by the single and the bulk disconnect, and silent for that reason: the callers show the
// message and reload once. It takes the row's origin and reduces it with hostOf() itself.
QCoro::Task<void> ConnectedDappsScreen::removeHost(QString origin)
{
    // Visits and bookmarks are kept per host, so forgetting a site forgets the host.
    const QString host = hostOf(origin);
    auto visits = m_sessionService.removeByHost(host);
    co_await std::move(visits);
    auto bookmarks = m_sessionService.removeBookmark(host);
    co_await std::move(bookmarks);
    auto sol = m_solanaSessionService.revokeHost(host);
    co_await std::move(sol);
}

QCoro::Task<void> ConnectedDappsScreen::disconnectHost(QString host)
{
    QPointer<ConnectedDappsScreen> self(this);
    auto removing = removeHost(host);
    co_await std::move(removing);
    if (!self) co_return;
    if (isStillShown()) WalletSnackBar::success(this, QStringLiteral("Disconnected ") + host);
    auto reloading = reloadAfterChange();
    co_await std::move(reloading);
}

QCoro::Task<void> ConnectedDappsScreen::disconnectAllInactive()
{
    QPointer<ConnectedDappsScreen> self(this);
    // One reading of the clock serves the whole pass, so the rows are judged at the same moment.
    // The origins are collected before the first removal, because items() builds its result from
    // members that a load may replace during the awaits.
    const qint64 nowUs = Clock::instance().nowUs();
    QStringList hosts;
    for (const HostPermissionItem& item : items())
        if (item.isInactive(nowUs)) hosts << item.host;
    // With nothing to do there is no message, no reload and no actionFinished.
    if (hosts.isEmpty()) co_return;
    for (const QString& host : hosts) {
        auto removing = removeHost(host);
        co_await std::move(removing);
    }
    if (!self) co_return;
    if (isStillShown()) {
        WalletSnackBar::success(this, QStringLiteral("Disconnected ") + QString::number(hosts.size()) +
                                          QStringLiteral(" inactive dApp connection(s)"));
    }
    auto reloading = reloadAfterChange();
    co_await std::move(reloading);
}

// Empties both stores in one go without looking at the rows. WalletConnect sessions are not part
// of it, so their section can still be there afterwards.
QCoro::Task<void> ConnectedDappsScreen::disconnectAll()
{
    QPointer<ConnectedDappsScreen> self(this);
    auto evm = m_sessionService.clearAll();
    co_await std::move(evm);
    auto sol = m_solanaSessionService.clearAll();
    co_await std::move(sol);
    if (!self) co_return;
    if (isStillShown()) WalletSnackBar::success(this, QStringLiteral("Disconnected all dApps"));
    auto reloading = reloadAfterChange();
    co_await std::move(reloading);
}

// Unlike the grants, sessions are not reloaded here: the provider's changed signal brings the list
// up to date through sync(). An error is turned into text and shown as a warning, and
// actionFinished is sent either way while the page exists.
QCoro::Task<void> ConnectedDappsScreen::disconnectWalletConnectTopic(QString topic)
{
    QPointer<ConnectedDappsScreen> self(this);
    std::optional<QString> failure;
    if (m_walletConnect) {
        try {
            auto ending = m_walletConnect->disconnectSession(std::move(topic));
            co_await std::move(ending);
        } catch (const std::exception& error) {
            failure = errorTextForm(error);
        }
    }
    if (!self) co_return;
    // The session is gone here either way; a dApp that was not reached is said so.
    if (isStillShown()) {
        if (failure) WalletSnackBar::warning(this, *failure);
        else WalletSnackBar::success(this, QStringLiteral("Disconnected WalletConnect session"));
    }
    Q_EMIT actionFinished();
}

// Takes the same course as for a single topic, but with one provider call, so a failure yields one
// warning.
QCoro::Task<void> ConnectedDappsScreen::disconnectAllWalletConnect()
{
    QPointer<ConnectedDappsScreen> self(this);
    std::optional<QString> failure;
    if (m_walletConnect) {
        try {
            auto ending = m_walletConnect->disconnectAll();
            co_await std::move(ending);
        } catch (const std::exception& error) {
            failure = errorTextForm(error);
        }
    }
    if (!self) co_return;
    if (isStillShown()) {
        if (failure) WalletSnackBar::warning(this, *failure);
        else WalletSnackBar::success(this, QStringLiteral("Disconnected all WalletConnect sessions"));
    }
    Q_EMIT actionFinished();
}

namespace {

// A free coroutine rather than a member: it reaches the page only through a QPointer, which turns
// null when the page is destroyed.
QCoro::Task<void> openWalletConnect(QPointer<QWidget> opener)
{
    if (!opener) co_return;
    auto opening = openScreen(ScreenRegistry::instance().walletConnectScreen, QPointer<Navigator>(Navigator::of(opener)),
                              opener, std::optional<QString>(), false);
    co_await std::move(opening);
}

} // namespace

void ConnectedDappsScreen::openWalletConnectScanner() { AppZone::spawn(openWalletConnect(QPointer<QWidget>(this))); }

// Brings the widgets in line with the current state. It runs at construction, at the start and end
// of a load and on each change from the provider, so it has to give the same result when repeated
// with unchanged data.
void ConnectedDappsScreen::sync()
{
    m_shownSnapshots = m_walletConnect ? m_walletConnect->sessionSnapshots() : QList<WalletConnectSessionSnapshot>{};
    QStringList topics;
    for (const WalletConnectSessionSnapshot& snapshot : m_shownSnapshots) topics << snapshot.topic;
    m_wcList->setKeys(topics);
    m_wcSection->setVisible(!m_shownSnapshots.isEmpty());

    m_shownItems = items();
    const qint64 nowUs = Clock::instance().nowUs();
    const bool anyInactive = std::any_of(m_shownItems.begin(), m_shownItems.end(),
                                         [&](const HostPermissionItem& item) { return item.isInactive(nowUs); });
    // Hidden during a load, since the rows it would act on are about to be replaced.
    m_inactiveButton->setVisible(!m_loading && anyInactive);
    // While loading the button gets an empty function, so a second load cannot be started from
    // here. "Disconnect all" below also needs at least one row.
    static_cast<IconButton*>(m_refreshButton)
        ->setOnPressed(m_loading ? std::function<void()>() : std::function<void()>([this] { AppZone::spawn(reloadAfterChange()); }));
    static_cast<IconButton*>(m_disconnectAllButton)
        ->setOnPressed(m_loading || m_shownItems.isEmpty() ? std::function<void()>()
                                                           : std::function<void()>([this] { AppZone::spawn(disconnectAll()); }));
    QStringList hosts;
    for (const HostPermissionItem& item : m_shownItems) hosts << item.host;
    m_siteList->setKeys(hosts);

    // Loading wins over content. Open WalletConnect sessions alone are enough for page 1: with no
    // sites and one session the site list is just empty, and "No connected dApps" does not appear
    // below a live session.
    const int next = m_loading ? 0 : (!m_shownItems.isEmpty() || !m_shownSnapshots.isEmpty()) ? 1 : 2;
    // Fades only on a real change of page; otherwise each signal from the provider would start the
    // animation again.
    if (next != m_content->currentIndex()) {
        m_content->setCurrentIndex(next);
        // The three contents cross-fade.
        auto* effect = new QGraphicsOpacityEffect(m_content->currentWidget());
        m_content->currentWidget()->setGraphicsEffect(effect);
        // The animation is a child of the effect and the effect belongs to the widget, so they are
        // freed together and no member has to keep them.
        auto* fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(300);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        // Takes the effect off once the widget is opaque, so that later repaints no longer pass
        // through it.
        QObject::connect(fade, &QPropertyAnimation::finished, m_content->currentWidget(),
                         [widget = m_content->currentWidget()] { widget->setGraphicsEffect(nullptr); });
        fade->start();
    }
}

} // namespace corvane
