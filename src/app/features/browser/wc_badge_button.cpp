/*
 * Draws the round connections button of the browser and builds the sheet it opens. Painting reads
 * the injected state and asks the session source for its count again, so a redraw is enough to
 * bring the button up to date. The sheet works the other way: it is built once from a snapshot,
 * and later changes do not reach it while it is open. Its handlers can run after the button is
 * gone, so they go through a guarded pointer or through values copied when the sheet was built.
 */
#include "features/browser/wc_badge_button.h"

#include "features/browser/widgets/browser_sheet_parts.h"
#include "state/theme_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/theme.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/errors.h"
#include "utils/string_extension.h"
#include "utils/untrusted_text.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace corvane {

using namespace browser_sheets;

namespace {

class Card : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(WalletUiColors::at(kConnectedGreen, 0.35), 1));
        p.setBrush(WalletUiColors::at(kConnectedGreen, 0.08));
        // The half-pixel inset centres the 1 px pen on whole pixels and keeps the outline inside
        // the widget; on the bare rectangle half of the line would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }
};

TextStyle textStyle(qreal size, int weight, QColor color) { return TextStyle{size, weight, 0, 0, color}; }

} // namespace

WcBadgeButton::WcBadgeButton(Actions actions, QWidget* parent) : Pressable(parent), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("wc_badge_button"));
    setToolTip(QStringLiteral("Connections"));
    setAccessibleName(QStringLiteral("Connections"));
    // The coordinates in paintContent are absolute and assume this 40 px square, so a new size
    // means new numbers there too.
    setFixedSize(40, 40);
    setOnTap([this] { showOptions(); });
}

// Can be called again with other sources: the old connection is dropped first, otherwise a
// replaced state object would go on triggering redraws. The signal is looked up by name at run
// time, so a state object without changed() is accepted, but then the badge follows only the
// redraws that come from elsewhere.
void WcBadgeButton::setWalletConnect(const BrowserWalletConnectSources& sources)
{
    if (m_connection) disconnect(m_connection);
    m_wc = sources;
    if (m_wc.state && m_wc.state->metaObject()->indexOfSignal("changed()") >= 0)
        m_connection = connect(m_wc.state.data(), SIGNAL(changed()), this, SLOT(update()));
    update();
}

// There is no signal behind this value, so the owner has to call it again on every change of site,
// account or network. A sheet that is already open keeps the texts it was built with.
void WcBadgeButton::setInjected(Injected injected)
{
    m_injected = std::move(injected);
    update();
}

// Asks the source on each call and caches nothing; a source without a session function counts as
// zero.
int WcBadgeButton::sessionCount() const { return m_wc.sessions ? static_cast<int>(m_wc.sessions().size()) : 0; }

QString WcBadgeButton::badgeText(int count)
{
    if (count <= 0) return {};
    return count <= 9 ? QString::number(count) : QStringLiteral("9+");
}

// Twelve characters stay whole, while thirteen come out as eleven: six, the ellipsis and four.
QString WcBadgeButton::shortAddress(const QString& address)
{
    const QString trimmed = address.trimmed();
    if (trimmed.size() <= 12) return trimmed;
    return StringExtension::truncateMiddle(trimmed, 6, 4);
}

// Paints back to front: the press ink, the icon, the dot at the top left, then the count at the
// top right, so both marks lie over the icon.
void WcBadgeButton::paintContent(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    paintInk(p, roundedShape(QRectF(rect()), 20));
    line_icons::qrScanner().paint(p, QRectF(8, 8, 24, 24), Theme::current().onSurface);
    const QColor green = QColor::fromRgba(kConnectedGreen);
    if (m_injected.connected) {
        // The dot overlaps the icon's corner, which starts at 8,8; a ring in the page's background
        // colour keeps the two apart.
        p.setPen(QPen(QColor::fromRgba(WalletUiColors::pageBackground), 1.5));
        p.setBrush(green);
        p.drawEllipse(QRectF(5, 5, 9, 9));
    }
    const QString text = badgeText(sessionCount());
    if (!text.isEmpty()) {
        // Both widths end at x = 39, just inside the button: "5" takes 24 + 15 and "9+" takes 20 +
        // 19. The radius of 7.5 is half the height, which makes a circle of the first and a pill
        // of the second.
        const QRectF badge(text.size() > 1 ? 20 : 24, 2, text.size() > 1 ? 19 : 15, 15);
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawRoundedRect(badge, 7.5, 7.5);
        p.setPen(Qt::white);
        p.setFont(TextStyle{9, 800, 0, 0, Qt::white}.font());
        p.drawText(badge, Qt::AlignCenter, text);
    }
}

Overlay* WcBadgeButton::showOptions()
{
    // Built once, from the sessions of this moment.
    const QList<WcSession> sessions = m_wc.sessions ? m_wc.sessions() : QList<WcSession>();
    SheetBody sheet = makeSheet(QStringLiteral("wcOptionsSheet"));
    QPointer<WcBadgeButton> self(this);
    // The overlay is looked up at the moment of the click, because the widgets join one only in
    // present(), after these handlers have been made.
    auto overlayOf = [](QWidget* widget) { return QPointer<Overlay>(Overlay::of(widget)); };

    if (m_injected.connected) {
        sheet.column->addWidget(sectionTitle(QStringLiteral("Injected connection")));
        auto* card = new Card;
        card->setObjectName(QStringLiteral("wcInjectedCard"));
        auto* row = new QHBoxLayout(card);
        row->setContentsMargins(12, 10, 8, 10);
        row->setSpacing(10);
        row->addWidget(dot(QColor::fromRgba(kConnectedGreen), 10), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        const QString site = m_injected.site.trimmed();
        auto* siteLabel = new StyledLabel(site.isEmpty() ? QStringLiteral("Connected") : site, textStyle(14, 700, Qt::white));
        siteLabel->setObjectName(QStringLiteral("wcInjectedSite"));
        siteLabel->setElide(true);
        texts->addWidget(siteLabel);
        const QString network = m_injected.networkName.trimmed();
        auto* detail = new StyledLabel((network.isEmpty() ? QStringLiteral("Network") : network) + QStringLiteral(" · ") +
                                           shortAddress(m_injected.address),
                                       textStyle(12, 400, QColor::fromRgba(WalletUiColors::muted)));
        detail->setObjectName(QStringLiteral("wcInjectedDetail"));
        detail->setElide(true);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        auto* disconnectButton = new QPushButton(QStringLiteral("Disconnect"));
        disconnectButton->setObjectName(QStringLiteral("wcInjectedDisconnect"));
        disconnectButton->setFlat(true);
        disconnectButton->setCursor(Qt::PointingHandCursor);
        disconnectButton->setStyleSheet(QStringLiteral("QPushButton { color: #FF4D6A; font-weight: 600; border: none; padding: 6px 10px; }"));
        // The sheet closes first and the disconnect follows after disconnectDelay. The timer is
        // bound to the badge button, not to the sheet's own button, so it outlasts the sheet but
        // is dropped if the badge button is destroyed in the meantime.
        connect(disconnectButton, &QPushButton::clicked, disconnectButton, [self, disconnectButton, overlayOf] {
            if (QPointer<Overlay> overlay = overlayOf(disconnectButton)) overlay->close();
            if (!self) return;
            QTimer::singleShot(self->disconnectDelay, self.data(), [self] {
                if (self && self->m_actions.disconnect) self->m_actions.disconnect();
            });
        });
        row->addWidget(disconnectButton, 0, Qt::AlignVCenter);
        sheet.column->addWidget(card);
    }

    sheet.column->addWidget(sectionTitle(QStringLiteral("WalletConnect sessions")));
    if (sessions.isEmpty()) {
        sheet.column->addWidget(emptyHint(QStringLiteral("No WalletConnect sessions connected.")));
    } else {
        for (const WcSession& session : sessions) {
            const QString topic = session.topic;
            auto* remove = new IconButton(
                [](QPainter& p, const QRectF& box, const QColor& color) { brokenLinkIcon().paint(p, box, color); },
                QStringLiteral("Disconnect"), {});
            remove->setObjectName(QStringLiteral("wcSessionDisconnect"));
            // Copied so that the handler needs neither the badge button nor its current sources: a
            // session is ended through the callback it was listed with, even if setWalletConnect
            // has run since.
            auto disconnectSession = m_wc.disconnectSession;
            remove->setOnPressed([remove, topic, disconnectSession, overlayOf]() {
                QPointer<Overlay> overlay = overlayOf(remove);
                if (!disconnectSession) {
                    if (overlay) overlay->close();
                    return;
                }
                // Taken before the wait, since the pressed button may be gone with its sheet by
                // the time a failure has to be shown.
                QPointer<QWidget> anchor(remove->window());
                // The coroutine lambda captures nothing and takes its values as parameters.
                // Parameters are copied into the coroutine's frame and survive the wait, whereas
                // captures would sit in this temporary lambda object, which is destroyed once the
                // statement ends.
                [](std::function<QCoro::Task<void>(QString)> run, QString topic, QPointer<Overlay> overlay,
                   QPointer<QWidget> anchor) -> QCoro::Task<void> {
                    std::optional<QString> failure;
                    try {
                        auto ending = run(topic);
                        co_await std::move(ending);
                    } catch (const std::exception& error) {
                        failure = errorTextForm(error);
                    }
                    // The user may have dismissed the sheet during the wait, so it can be gone or
                    // already closing here.
                    if (overlay && !overlay->isClosing()) overlay->close();
                    // The session is gone here either way; a dApp that was not told is said so.
                    if (failure && anchor) WalletSnackBar::warning(anchor, *failure);
                }(disconnectSession, topic, overlay, anchor);
            });
            // The peer chose both texts: shown escaped, never applied.
            QWidget* row = actionRow(linkIcon(), QColor::fromRgba(kConnectedGreen), untrusted_text::escapeForDisplay(session.peer.name, 80),
                                     untrusted_text::escapeForDisplay(session.peer.url, 200), {}, remove);
            // The row is given an empty tap handler, so ending a session takes the trailing
            // button.
            row->setObjectName(QStringLiteral("wcSessionRow"));
            sheet.column->addWidget(row);
        }
    }

    auto* scan = new FilledButton(QStringLiteral("Scan WalletConnect QR"), {}, FilledButton::Variant::filled);
    scan->setObjectName(QStringLiteral("wcScanButton"));
    scan->setIcon(line_icons::qrScanner());
    scan->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Set after construction because the handler captures the button itself to find its overlay.
    // The sheet is closed before the action runs, so whatever the action opens does not compete
    // with it.
    scan->setOnPressed([self, scan, overlayOf] {
        if (QPointer<Overlay> overlay = overlayOf(scan)) overlay->close();
        if (self && self->m_actions.scan) self->m_actions.scan();
    });
    sheet.column->addWidget(scan);
    auto* manage = new FilledButton(QStringLiteral("Manage sessions"), {}, FilledButton::Variant::outlined);
    manage->setObjectName(QStringLiteral("wcManageButton"));
    manage->setIcon(settingsIcon());
    manage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    manage->setOnPressed([self, manage, overlayOf] {
        if (QPointer<Overlay> overlay = overlayOf(manage)) overlay->close();
        if (self && self->m_actions.manage) self->m_actions.manage();
    });
    sheet.column->addWidget(manage);
    // Null when the button has no overlay host; the card and the handlers built above are then
    // already deleted.
    return present(this, sheet.card);
}

} // namespace corvane
