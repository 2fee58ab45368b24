/*
 * Builds the page that pairs the wallet with dApps over WalletConnect, lists the live sessions and
 * puts approval requests to the user. State flows one way: the coroutines change `m_busy`,
 * `m_initializing`, `m_error`, `m_projectId` or `m_sessions`, then `sync()` redraws the widgets
 * from those members and from the providers. `init()` has to get through the provider's start
 * before it installs the approval handler and reads the sessions; pairing, scanning and
 * disconnecting follow from button presses. `m_busy` keeps pairing and disconnecting from
 * overlapping. Since the page can be destroyed during an await, the coroutines that go on to use
 * its members hold a `QPointer` to it and check that first. The static functions turn session data
 * into labels and colours without touching the page.
 */
#include "features/wallet_connect/wallet_connect_screen.h"

#include "features/wallet_connect/widgets/approval_details_view.h"
#include "features/wallet_connect/widgets/wallet_connect_approval_dialog.h"
#include "features/wallet_connect/widgets/wallet_connect_blocks.h"

#include "core/config/api_key_repository.h"
#include "core/observability/app_zone.h"
#include "core/walletconnect/session_namespaces.h"
#include "platform/clock.h"
#include "platform/haptics.h"
#include "screens/screen_registry.h"
#include "state/admin_config_provider.h"
#include "state/wallet_connect_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/growing_text_edit.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/progress_ring.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/line_icons.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/errors.h"
#include "utils/next_turn.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/ipfs_fallback_image.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QSet>
#include <QStackedWidget>
#include <QTextBlock>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

using namespace wc_blocks;

// Divisors for counting whole days and hours. The integer division drops the remainder, so 1 day
// and 23 hours counts as 1 day.
constexpr qint64 kDaySeconds = 86'400;
constexpr qint64 kHourSeconds = 3'600;


// Leaves the suffix off for exactly 1; zero takes it, which gives "0 hours" and "1 hour".
QString plural(qint64 n) { return n == 1 ? QString() : QStringLiteral("s"); }

/// The globe in a circle that stands for a dApp without a usable icon.
class GlobeDisc : public QWidget {
public:
    // The fixed size makes the widget square, so the ellipse drawn into `rect()` comes out as a
    // circle.
    explicit GlobeDisc(int size, QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(size, size); }

protected:
    // Reads the theme colour at paint time and keeps no colour of its own: the disc is the primary
    // colour at 18 % opacity, the globe the same colour in full.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(Theme::current().primary, 0.18));
        p.drawEllipse(QRectF(rect()));
        // A quarter of the width is left free on either side, so the globe takes the middle half:
        // at 42 pixels the inset is 10.5 and the globe's box is 21 wide.
        const qreal inset = width() * 0.25;
        paintGlobe(p, QRectF(rect()).adjusted(inset, inset, -inset, -inset), Theme::current().primary);
    }
};

/// A dApp's icon clipped to a circle; the globe while it loads, without one or when it fails.
class DappFavicon : public QWidget {
public:
    // The globe is created first and stays for the widget's lifetime. An image made later by
    // `setUrl()` is a younger sibling and therefore lies on top of it; removing the image is
    // enough to bring the globe back.
    DappFavicon(int size, QWidget* parent = nullptr) : QWidget(parent), m_size(size)
    {
        setObjectName(QStringLiteral("wcDappFavicon"));
        setFixedSize(size, size);
        m_globe = new GlobeDisc(size, this);
        QPainterPath circle;
        circle.addEllipse(QRectF(0, 0, size, size));
        // The mask clips child widgets too, so a square image inside appears round. A region works
        // in whole pixels, hence the conversion to an integer polygon.
        setMask(QRegion(circle.toFillPolygon().toPolygon()));
    }
    // Replaces the image for a new address and falls back to the globe for a blank one. The text
    // is trimmed before it is compared and stored, so added spaces don't count as a change.
    void setUrl(const QString& url)
    {
        const QString trimmed = url.trimmed();
        // `SessionCard::set()` calls this on each refill. Without the early return the icon would
        // be thrown away and loaded again although nothing about it changed.
        if (trimmed == m_url) return;
        m_url = trimmed;
        delete m_image;
        // Cleared at once because the next line may return without making a new image; the next
        // call would otherwise delete a dangling pointer.
        m_image = nullptr;
        if (m_url.isEmpty()) return;
        IpfsFallbackImage::Params params;
        params.url = m_url;
        params.width = m_size;
        params.height = m_size;
        // A second globe for the image itself, since `m_globe` belongs to this widget and lies
        // hidden beneath the image.
        params.placeholder = new GlobeDisc(m_size);
        m_image = new IpfsFallbackImage(params, this);
        m_image->setGeometry(0, 0, m_size, m_size);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_image->show();
    }

private:
    int m_size;
    QString m_url;
    GlobeDisc* m_globe;
    // Null while the globe stands alone, which is the case before the first address and after a
    // blank one.
    IpfsFallbackImage* m_image = nullptr;
};

/// One live session: icon, name and domain, the transport's state, Extend and Disconnect,
/// chain chips and the expiry and connected-since lines.
class SessionCard : public AppCard {
public:
    // Lays out the empty card once; texts, colours and button actions come from `set()`, which can
    // run many times on the same card. The two callbacks receive the session's topic, so the card
    // needs no reference to the page or to its session list.
    SessionCard(std::function<void(QString)> onExtend, std::function<void(QString)> onDisconnect)
        : AppCard(new QWidget), m_onExtend(std::move(onExtend)), m_onDisconnect(std::move(onDisconnect))
    {
        setObjectName(QStringLiteral("wcSessionCard"));
        const AppTheme& t = Theme::current();
        auto* column = new QVBoxLayout(child());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);

        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        m_favicon = new DappFavicon(42, child());
        top->addWidget(m_favicon, 0, Qt::AlignTop);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        m_title = new StyledLabel(QString(), t.titleMedium.withWeight(700), child());
        m_title->setObjectName(QStringLiteral("wcSessionTitle"));
        m_title->setElide(true);
        // The name comes from the dApp. As plain text, markup inside it is displayed literally and
        // not rendered.
        m_title->setTextFormat(Qt::PlainText);
        m_domain = new StyledLabel(QString(), t.bodySmall.withColor(muted()), child());
        m_domain->setObjectName(QStringLiteral("wcSessionDomain"));
        m_domain->setElide(true);
        m_domain->setTextFormat(Qt::PlainText);
        names->addWidget(m_title);
        names->addWidget(m_domain);
        top->addLayout(names, 1);

        auto* right = new QVBoxLayout;
        right->setSpacing(6);
        auto* status = new QHBoxLayout;
        status->setSpacing(6);
        status->addStretch(1);
        m_dot = new StatusDot(child());
        status->addWidget(m_dot, 0, Qt::AlignVCenter);
        m_status = new StyledLabel(QString(), t.labelSmall.withWeight(600), child());
        m_status->setObjectName(QStringLiteral("wcSessionStatus"));
        status->addWidget(m_status);
        right->addLayout(status);
        auto* actions = new QHBoxLayout;
        actions->setSpacing(6);
        actions->addStretch(1);
        // Created without an action, because the topic it must pass on is known only when `set()`
        // runs. The same goes for Disconnect below.
        m_extend = new ToneButton(QStringLiteral("Extend"), t.primary, ToneButton::Look::outlined, {}, child());
        m_extend->setObjectName(QStringLiteral("wcSessionExtend"));
        actions->addWidget(m_extend);
        m_disconnect = new ToneButton(QStringLiteral("Disconnect"), red(), ToneButton::Look::outlined, {}, child());
        m_disconnect->setObjectName(QStringLiteral("wcSessionDisconnect"));
        actions->addWidget(m_disconnect);
        right->addLayout(actions);
        top->addLayout(right);
        column->addLayout(top);

        m_chips = new QHBoxLayout;
        m_chips->setSpacing(6);
        column->addLayout(m_chips);

        auto* footer = new QHBoxLayout;
        footer->setSpacing(6);
        m_expiry = new StyledLabel(QString(), t.bodySmall, child());
        m_expiry->setObjectName(QStringLiteral("wcSessionExpiry"));
        footer->addWidget(m_expiry);
        footer->addSpacing(12);
        m_since = new StyledLabel(QString(), t.bodySmall.withColor(muted()), child());
        m_since->setObjectName(QStringLiteral("wcSessionSince"));
        footer->addWidget(m_since);
        footer->addStretch(1);
        column->addLayout(footer);
    }

    // Fills the card from one session and may be called again for a later state of it. `snapshot`
    // may be empty, `evmName` turns an EVM chain number into a name, and `busy` takes the actions
    // off both buttons. Nothing from `session` is kept by reference after the call.
    void set(const WcSession& session, const std::optional<WalletConnectSessionSnapshot>& snapshot,
             WalletConnectTransportState transport, const QStringList& chains,
             const std::function<QString(qint64)>& evmName, bool busy)
    {
        const AppTheme& t = Theme::current();
        const QString domain = WalletConnectScreen::domainForUrl(session.peer.url);
        const QString name = wc_namespaces::sanitizePeerText(session.peer.name).trimmed();
        // A peer name that is empty after sanitising and trimming would leave the title blank, so
        // the domain takes its place and then appears on both lines.
        m_title->setText(name.isEmpty() ? domain : name);
        m_domain->setText(domain);
        // A peer may offer several icons; the first one is used. An empty list becomes an empty
        // address, which `DappFavicon` shows as the globe.
        m_favicon->setUrl(session.peer.icons.isEmpty() ? QString() : session.peer.icons.first());
        m_dot->setColor(transportColor(transport));
        m_status->setTextStyle(t.labelSmall.withWeight(600).withColor(transportColor(transport)));
        m_status->setText(transportLabel(transport));

        // One reading of the clock serves the Extend button, the expiry colour and the expiry
        // text, so the three can't disagree when a limit passes between them.
        const QDateTime now = Clock::instance().now();
        const QString topic = session.topic;
        m_extend->setVisible(WalletConnectScreen::canExtend(session.expiry, now));
        // An empty function removes the action while a pairing or disconnect runs. The lambda
        // captures a copy of the topic because the press comes long after the `session` reference
        // has ended.
        m_extend->setOnPressed(busy ? std::function<void()>() : std::function<void()>([this, topic] { m_onExtend(topic); }));
        m_disconnect->setOnPressed(busy ? std::function<void()>()
                                        : std::function<void()>([this, topic] { m_onDisconnect(topic); }));

        // At most three chains get a named chip; the rest are summed up in one "+n" chip.
        QStringList labels;
        for (qsizetype i = 0; i < std::min<qsizetype>(3, chains.size()); ++i)
            labels.append(WalletConnectScreen::chainLabel(chains.at(i), evmName));
        // Chips are rebuilt only when their content changes, which spares widget churn on ordinary
        // refreshes. The count is compared as well as the labels: going from 4 chains to 5 can
        // leave the first three labels equal, yet "+1" must become "+2".
        if (labels != m_chipLabels || chains.size() != m_chainCount) {
            m_chipLabels = labels;
            m_chainCount = chains.size();
            // `takeAt()` hands the layout item over but does not delete the widget in it, so both
            // are deleted here. The trailing stretch has no widget, and deleting null does
            // nothing.
            while (QLayoutItem* item = m_chips->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const QString& label : labels) {
                auto* chip = new Pill(child());
                chip->setObjectName(QStringLiteral("wcChainChip"));
                chip->set(label, t.primary);
                m_chips->addWidget(chip);
            }
            // With 5 chains this adds "+2" after the three named chips; with exactly 3 there is no
            // such chip.
            if (chains.size() > 3) {
                auto* more = new Pill(child());
                more->setObjectName(QStringLiteral("wcChainChip"));
                more->set(QStringLiteral("+") + QString::number(chains.size() - 3), muted(), 0.18);
                m_chips->addWidget(more);
            }
            m_chips->addStretch(1);
        }

        // No colour means the expiry is far enough away for the muted, regular style; red and
        // amber also switch the text to bold.
        const std::optional<QColor> color = WalletConnectScreen::expiryColor(session.expiry, now);
        m_expiry->setTextStyle(color ? t.bodySmall.withWeight(700).withColor(*color) : t.bodySmall.withColor(muted()));
        m_expiry->setText(WalletConnectScreen::expiresLabel(session.expiry, now));
        // Without a snapshot the connection time is unknown and 0 is passed in its place.
        m_since->setText(WalletConnectScreen::connectedSinceLabel(snapshot ? snapshot->connectedAtMs : 0,
                                                                  Clock::instance().nowMs()));
        // Taken from the title after it has been set, so assistive tools read the same name or
        // fallback domain.
        setAccessibleName(m_title->text());
    }

private:
    std::function<void(QString)> m_onExtend;
    std::function<void(QString)> m_onDisconnect;
    DappFavicon* m_favicon;
    StyledLabel* m_title;
    StyledLabel* m_domain;
    StatusDot* m_dot;
    StyledLabel* m_status;
    ToneButton* m_extend;
    ToneButton* m_disconnect;
    QHBoxLayout* m_chips;
    QStringList m_chipLabels;
    // Minus one matches no real count, so the first `set()` builds the chip row even when there
    // are no chains.
    qsizetype m_chainCount = -1;
    StyledLabel* m_expiry;
    StyledLabel* m_since;
};

/// "How to connect to a dApp": a header that folds the four steps in and out.
class HowToConnectCard : public AppCard {
public:
    // Builds the steps in full at construction and folds them away at the end; `toggle()` later
    // changes height and visibility without recreating anything.
    explicit HowToConnectCard(QWidget* parent = nullptr) : AppCard(new QWidget, parent)
    {
        setObjectName(QStringLiteral("wcHowToCard"));
        const AppTheme& t = Theme::current();
        auto* column = new QVBoxLayout(child());
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        m_header = new ToneButton(QStringLiteral("How to connect to a dApp"), Qt::white, ToneButton::Look::bare, [this] { toggle(); },
                                  child());
        m_header->setObjectName(QStringLiteral("wcHowToHeader"));
        m_header->setIcon(UiIcon(Glyph::infoOutline));
        m_header->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        auto* headerRow = new QHBoxLayout;
        headerRow->addWidget(m_header, 1, Qt::AlignLeft);
        m_chevron = new StyledLabel(QStringLiteral("\u25BE"), t.titleMedium.withColor(muted()), child());
        m_chevron->setObjectName(QStringLiteral("wcHowToChevron"));
        headerRow->addWidget(m_chevron);
        column->addLayout(headerRow);

        m_steps = new QWidget(child());
        m_steps->setObjectName(QStringLiteral("wcHowToSteps"));
        auto* steps = new QVBoxLayout(m_steps);
        steps->setContentsMargins(0, 0, 0, 0);
        steps->setSpacing(6);
        const QStringList texts{
            QStringLiteral("Open any DeFi app (Uniswap, Aave, OpenSea…)"),
            QStringLiteral("Tap \"Connect Wallet\" and choose WalletConnect"),
            QStringLiteral("Tap \"Scan dApp QR Code\" above and point your camera at the QR shown by the dApp"),
            QStringLiteral("Review the connection request and tap Approve"),
        };
        for (int i = 0; i < texts.size(); ++i) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            auto* number = new Pill(m_steps);
            // The loop index starts at 0, the numbers shown at 1.
            number->set(QString::number(i + 1), t.primary, 0.2);
            row->addWidget(number, 0, Qt::AlignTop);
            auto* text = new StyledLabel(texts.at(i), t.bodySmall.withColor(t.onSurfaceVariant), m_steps);
            text->setWordWrap(true);
            row->addWidget(text, 1);
            steps->addLayout(row);
        }
        auto* closing = new StyledLabel(
            QStringLiteral("Alternatively, copy the WalletConnect URI from the dApp and paste it in the field below."),
            t.bodySmall.withColor(muted()), m_steps);
        closing->setWordWrap(true);
        steps->addWidget(closing);
        column->addWidget(m_steps);
        // The folded state needs both parts: the height of 0 is where the opening animation
        // begins, and hiding takes the steps and the spacing around them out of the column.
        m_steps->setMaximumHeight(0);
        m_steps->hide();

        m_fold.setDuration(200);
        m_fold.setEasingCurve(QEasingCurve::InOutCubic);
        // The animation drives the maximum height, so the layout gives the steps a little more or
        // less room on each frame.
        QObject::connect(&m_fold, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            m_steps->setMaximumHeight(value.toInt());
        });
        // Runs when a fold reaches its end. After closing, the steps are hidden. After opening,
        // the height limit is lifted, because a narrower window wraps the texts onto more lines
        // and a fixed limit would cut them off.
        QObject::connect(&m_fold, &QVariantAnimation::finished, this, [this] {
            if (!m_expanded) m_steps->hide();
            else m_steps->setMaximumHeight(QWIDGETSIZE_MAX);
        });
    }
    bool isExpanded() const { return m_expanded; }
    // Flips the state first, since the arrow, the animation's range and the `finished` handler all
    // go by the new value. It can be called while a fold is still running.
    void toggle()
    {
        m_expanded = !m_expanded;
        m_chevron->setText(m_expanded ? QStringLiteral("\u25B4") : QStringLiteral("\u25BE"));
        // The steps must be visible in both directions: when opening so that there is something to
        // reveal, when closing so that the shrinking can be seen. The handler hides them at the
        // end.
        m_steps->show();
        const int full = m_steps->sizeHint().height();
        // Stopping early does not emit `finished`, so a fold interrupted halfway does not hide the
        // steps that are about to move again.
        m_fold.stop();
        // Closing starts from the current height, not the full one. If the steps stand at 60
        // pixels of 120 when the header is pressed, they shrink from 60 to 0 without jumping.
        m_fold.setStartValue(m_expanded ? 0 : m_steps->height());
        m_fold.setEndValue(m_expanded ? full : 0);
        m_fold.start();
    }

private:
    ToneButton* m_header;
    StyledLabel* m_chevron;
    QWidget* m_steps;
    QVariantAnimation m_fold;
    bool m_expanded = false;
};

/// The pairing field: two lines high, growing to four with its text, then scrolling.
class UriEdit : public GrowingTextEdit {
public:
    explicit UriEdit(QWidget* parent = nullptr) : GrowingTextEdit(2, 4, 8, parent)
    {
        setObjectName(QStringLiteral("wcUriInput"));
        setPlaceholderText(QStringLiteral("wc:..."));
        // Tab moves on to the next control; by default a plain text edit would insert a tab
        // character, which has no use in a URI.
        setTabChangesFocus(true);
        setFrameShape(QFrame::NoFrame);
        setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        // The ARGB form of the colour names keeps their alpha; the shorter RGB form would turn
        // translucent theme colours opaque.
        setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: white; border: 1px solid %2;"
                                     " border-radius: 12px; padding: 6px; }")
                          .arg(Theme::current().textFieldFill.name(QColor::HexArgb),
                               Theme::current().textFieldBorder.name(QColor::HexArgb)));
    }
};

/// A thin line that runs while a pairing or disconnect is under way.
class BusyLine : public QWidget {
public:
    // Sets up an endless run from 0 to 1 that lasts 1.2 seconds per pass, but does not start it;
    // the show and hide events do that.
    explicit BusyLine(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("wcBusyLine"));
        setFixedHeight(2);
        m_run.setStartValue(0.0);
        m_run.setEndValue(1.0);
        m_run.setDuration(1200);
        m_run.setLoopCount(-1);
        // The value is not passed on: a repaint is requested and `paintEvent()` reads the current
        // value itself.
        QObject::connect(&m_run, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

protected:
    // Ties the animation to visibility, so showing or hiding the line is the whole interface.
    // While hidden it causes no timer ticks or repaints.
    void showEvent(QShowEvent*) override { m_run.start(); }
    void hideEvent(QHideEvent*) override { m_run.stop(); }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QColor primary = Theme::current().primary;
        p.fillRect(rect(), WalletUiColors::at(primary, 0.2));
        const qreal at = m_run.currentValue().toReal();
        const qreal segment = width() * 0.3;
        // The segment is 30 % of the width and travels from just outside the left edge to just
        // outside the right one. At a width of 100 it starts at -30, stands at 35 halfway and ends
        // at 100, so the jump back to the start can't be seen.
        p.fillRect(QRectF(at * (width() + segment) - segment, 0, segment, height()), primary);
    }

private:
    QVariantAnimation m_run;
};

/// The content of a small question dialog: a title row, a body and right-aligned actions,
/// each action closing the dialog with its value.
class QuestionDialog : public QWidget {
public:
    // Takes over the title and body: adding them to the card's layout makes them its children, so
    // they go when the dialog is deleted. Buttons are added afterwards, because their handlers
    // need the pointer to the finished dialog.
    QuestionDialog(QWidget* titleWidget, QWidget* body, QWidget* parent = nullptr) : QWidget(parent)
    {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* card = new TintedPanel(QColor::fromRgba(WalletUiColors::sheet), 20);
        outer->addWidget(card);
        auto* column = new QVBoxLayout(card);
        column->setContentsMargins(24, 20, 24, 16);
        column->setSpacing(12);
        column->addWidget(titleWidget);
        column->addWidget(body);
        m_actions = new QHBoxLayout;
        m_actions->setSpacing(8);
        // The stretch comes first and takes up the free space, which pushes the buttons added
        // later to the right in the order they were added.
        m_actions->addStretch(1);
        column->addLayout(m_actions);
    }
    void addAction(QWidget* button) { m_actions->addWidget(button); }
    // Closes the overlay that holds the dialog and passes the value on as its result, which
    // `ask()` is waiting for. It does nothing outside an overlay or once closing has begun, so a
    // second press or a late withdrawal can't replace the first answer.
    void answer(bool value)
    {
        if (Overlay* overlay = Overlay::of(this); overlay && !overlay->isClosing()) overlay->close(value);
    }

private:
    QHBoxLayout* m_actions;
};

// Returned without a parent; the layout it is placed in takes it over.
StyledLabel* dialogTitle(const QString& text)
{
    auto* title = new StyledLabel(text, TextStyle{20, 700, 0, 0, Qt::white});
    title->setWordWrap(true);
    return title;
}

// Plain text keeps line breaks in the message as they are and shows markup characters literally.
// Like the title, the label has no parent until it is placed in a layout.
StyledLabel* dialogText(const QString& text)
{
    auto* body = new StyledLabel(text, Theme::current().bodyMedium.withColor(QColor(0xE0, 0xE6, 0xF0)));
    body->setWordWrap(true);
    body->setTextFormat(Qt::PlainText);
    return body;
}

/// Shows `dialog` on the screen's host; true only for an action that answers true.
QCoro::Task<bool> ask(QPointer<QWidget> context, QuestionDialog* dialog, bool dismissible)
{
    // The context is a guarded pointer, so a page that is already gone leads to the same outcome
    // as a page without a host.
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host) {
        // Nothing has taken the dialog over at this point, so it has to be deleted here, along
        // with its title, body and buttons.
        delete dialog;
        co_return false;
    }
    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    options.dismissible = dismissible;
    QPointer<Overlay> overlay = host->showDialog(dialog, options);
    // Without an overlay there is no completion to wait for, and awaiting it would be pointless;
    // the question counts as declined.
    if (!overlay) co_return false;
    detail::CompletionAwaiter awaiter(overlay.data(), &Overlay::completed);
    const QVariant result = co_await awaiter;
    // Dismissing the dialog without an answer leaves no boolean true in the result, and an invalid
    // `QVariant` converts to false. Callers can therefore treat true as an explicit yes.
    co_return result.toBool();
}

} // namespace

// ---- labels and rules ----------------------------------------------------------------------

QString WalletConnectScreen::normalizeWalletConnectInput(const QString& text)
{
    // Tries the forms from strict to loose: a bare URI, a link that carries one in its query, then
    // a URI somewhere in other text. Text with none of these comes back trimmed but otherwise
    // unchanged, so a non-empty result is no proof of a URI; callers that depend on it must check
    // for the "wc:" start.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return {};
    if (trimmed.startsWith(QLatin1String("wc:"))) return trimmed;
    // Strict parsing rejects text with spaces or other illegal characters, so a sentence that
    // merely contains a link falls through to the plain search below.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (url.isValid() && url.hasQuery()) {
        const QUrlQuery query(url);
        if (query.hasQueryItem(QStringLiteral("uri"))) {
            // The URI is percent-encoded inside the link, so it is decoded fully: a query of
            // `uri=wc%3Aabc%402` yields `wc:abc@2`. If the value does not begin with "wc:", the
            // search goes on.
            const QString decoded = query.queryItemValue(QStringLiteral("uri"), QUrl::FullyDecoded).trimmed();
            if (decoded.startsWith(QLatin1String("wc:"))) return decoded;
        }
    }
    // Drops what stands before the URI: "Link: wc:abc@2" becomes "wc:abc@2". Text that follows the
    // URI stays attached.
    const qsizetype at = trimmed.indexOf(QLatin1String("wc:"));
    if (at >= 0) return trimmed.mid(at).trimmed();
    return trimmed;
}

QString WalletConnectScreen::friendlyError(const QString& text)
{
    // Matches on fragments of the message, and the first hit wins, so the order matters: a text
    // with both "Invalid URI" and "expired" is reported as an invalid URI. Just the two spellings
    // listed in each test are recognised.
    if (text.contains(QLatin1String("Invalid URI")) || text.contains(QLatin1String("invalid uri")))
        return QStringLiteral("Invalid WalletConnect URI. Make sure you copied the full link.");
    if (text.contains(QLatin1String("expired")) || text.contains(QLatin1String("Expired")))
        return QStringLiteral("This connection link has expired. Please generate a new one in the dApp.");
    if (text.contains(QLatin1String("already")) || text.contains(QLatin1String("Already")))
        return QStringLiteral("Already connected to this dApp. Check active sessions below.");
    if (text.contains(QLatin1String("timeout")) || text.contains(QLatin1String("Timeout")))
        return QStringLiteral("Connection timed out. Check your internet connection and try again.");
    // For other errors the part up to the first ": " is treated as a prefix and removed. "Error:
    // relay closed: 1006" becomes "relay closed: 1006", as later colons are left alone.
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    return colon >= 0 ? text.mid(colon + 2) : text;
}

QStringList WalletConnectScreen::chainsForSession(const WcSession& session, qint64 selectedChainId)
{
    // A set, because the same chain can be named in several namespaces or by several accounts and
    // should give one chip.
    QSet<QString> ids;
    for (auto it = session.namespaces.constBegin(); it != session.namespaces.constEnd(); ++it) {
        const QJsonObject ns = it.value().toObject();
        const QJsonArray chains = ns.value(QStringLiteral("chains")).toArray();
        // An explicit chain list takes precedence. The accounts of a namespace are looked at only
        // if its list is missing or empty.
        if (!chains.isEmpty()) {
            for (const QJsonValue& chain : chains) {
                if (chain.isString()) ids.insert(chain.toString());
            }
            continue;
        }
        for (const QJsonValue& account : ns.value(QStringLiteral("accounts")).toArray()) {
            // An account reads namespace, chain and address, separated by colons: "eip155:1:0xabc"
            // gives the chain "eip155:1". Entries with fewer than two parts, including values that
            // aren't strings, are skipped.
            const QStringList parts = account.toString().split(u':');
            if (parts.size() < 2) continue;
            ids.insert(parts.at(0) + u':' + parts.at(1));
        }
    }
    // A session that names no chain at all is shown under the wallet's selected one, so the result
    // has at least one entry: a selected id of 137 gives "eip155:137".
    if (ids.isEmpty()) return {QStringLiteral("eip155:") + QString::number(selectedChainId)};
    QStringList sorted(ids.begin(), ids.end());
    // A hash set has no dependable order. Sorting keeps the chips in place between refreshes and
    // lets `SessionCard` recognise an unchanged list. The order is that of text, so "eip155:137"
    // comes before "eip155:56".
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QString WalletConnectScreen::chainLabel(const QString& chainId, const std::function<QString(qint64)>& evmName)
{
    const QStringList parts = chainId.split(u':');
    // Without a colon there is no namespace to go by, and reading the second part below would be
    // out of range.
    if (parts.size() == 1) return chainId;
    const QString& ns = parts.at(0);
    if (ns == QLatin1String("eip155")) {
        bool ok = false;
        const qint64 id = parts.at(1).toLongLong(&ok);
        // A chain reference that isn't a number, or a caller that supplies no name lookup, leaves
        // the raw identifier as the label.
        if (!ok || !evmName) return chainId;
        return evmName(id);
    }
    if (ns == QLatin1String("solana")) return QStringLiteral("Solana");
    if (ns == QLatin1String("tron")) return QStringLiteral("Tron");
    if (ns == QLatin1String("sui")) return QStringLiteral("Sui");
    // Namespaces not listed above keep their full identifier, so the chip still tells them apart.
    return chainId;
}

QString WalletConnectScreen::expiresLabel(qint64 expirySeconds, const QDateTime& now)
{
    // Works in whole seconds. Exactly 0 still counts as running and gives "Expires in 0 min"; -1
    // is expired.
    const qint64 remaining = expirySeconds - now.toSecsSinceEpoch();
    if (remaining < 0) return QStringLiteral("Expired");
    const qint64 days = remaining / kDaySeconds;
    // These are total hours, not the hours left over after the days; they are used only when there
    // is less than one day.
    const qint64 hours = remaining / kHourSeconds;
    // The largest unit that fits is shown, rounded down: 3,599 seconds read as 59 min, 5,400 as 1
    // hour and 172,799 as 1 day. The clamps spell out the ranges that the conditions already
    // ensure.
    if (days < 1 && hours < 1) return QStringLiteral("Expires in ") + QString::number(std::clamp<qint64>(remaining / 60, 0, 59)) + QStringLiteral(" min");
    if (days < 1) {
        const qint64 n = std::clamp<qint64>(hours, 0, 23);
        return QStringLiteral("Expires in ") + QString::number(n) + QStringLiteral(" hour") + plural(n);
    }
    return QStringLiteral("Expires in ") + QString::number(days) + QStringLiteral(" day") + plural(days);
}

std::optional<QColor> WalletConnectScreen::expiryColor(qint64 expirySeconds, const QDateTime& now)
{
    const qint64 remaining = expirySeconds - now.toSecsSinceEpoch();
    if (remaining < 0) return red();
    // The comparison uses whole days, so amber lasts until just under four days: 345,599 seconds
    // count as 3 days and are amber, 345,600 count as 4 and get no colour.
    if (remaining / kDaySeconds <= 3) return amber();
    return std::nullopt;
}

bool WalletConnectScreen::canExtend(qint64 expirySeconds, const QDateTime& now)
{
    // Uses the same limit as `expiryColor()`, so the Extend button appears together with the amber
    // text. An expired session can't be extended and shows red without the button. A change to the
    // limit has to be made in both places.
    const qint64 remaining = expirySeconds - now.toSecsSinceEpoch();
    return remaining >= 0 && remaining / kDaySeconds <= 3;
}

QString WalletConnectScreen::connectedSinceLabel(qint64 connectedAtMs, qint64 nowMs)
{
    // The namespace must be written out: inside this member the bare name would find the member
    // itself and recurse without end.
    return wc_blocks::connectedSinceLabel(connectedAtMs, nowMs);
}

QString WalletConnectScreen::domainForUrl(const QString& url)
{
    const QString trimmed = url.trimmed();
    // An address without a scheme parses as a path and has no host. In that case the text is
    // returned as it was given, so the card still has something to show.
    const QUrl parsed(trimmed);
    if (parsed.isValid() && !parsed.host().isEmpty()) return parsed.host();
    return url;
}

QString WalletConnectScreen::statusText(int count, WalletConnectTransportState transport)
{
    // Zero comes first because the state of the transport says nothing useful without sessions.
    // Otherwise the results read like "2 active sessions", "Reconnecting 1 session" or "3 sessions
    // disconnected".
    if (count == 0) return QStringLiteral("No active sessions");
    const QString n = QString::number(count);
    const QString session = count == 1 ? QStringLiteral(" session") : QStringLiteral(" sessions");
    switch (transport) {
    case WalletConnectTransportState::connected:
        return n + (count == 1 ? QStringLiteral(" active session") : QStringLiteral(" active sessions"));
    case WalletConnectTransportState::reconnecting: return QStringLiteral("Reconnecting ") + n + session;
    // Leaves the switch for the common return below. With no default branch, compilers can point
    // out a state added to the enumeration later.
    case WalletConnectTransportState::disconnected: break;
    }
    return n + session + QStringLiteral(" disconnected");
}

QColor WalletConnectScreen::statusColor(int count, WalletConnectTransportState transport)
{
    // Follows the zero rule of `statusText()`, so text and colour of the chip match: without
    // sessions it is muted even when the transport is connected.
    return count == 0 ? muted() : transportColor(transport);
}

QString WalletConnectScreen::highRiskWarning(const QString& method)
{
    // Built on the first call and kept from then on. The lookup needs the exact method name, which
    // is why the typed-data variants have entries of their own.
    static const QHash<QString, QString> warnings{
        {QStringLiteral("eth_sign"),
         QStringLiteral("eth_sign is deprecated and can sign arbitrary data that may result in asset loss. Only "
                        "approve if you trust this dApp completely.")},
        {QStringLiteral("personal_sign"),
         QStringLiteral("personal_sign can sign arbitrary messages that may authorise actions on dApps. Only approve "
                        "if you recognise the message content.")},
        {QStringLiteral("eth_signTypedData"),
         QStringLiteral("eth_signTypedData (EIP-712) signs structured data that can authorise on-chain actions. "
                        "Verify the data carefully before approving.")},
        {QStringLiteral("eth_signTypedData_v3"),
         QStringLiteral("eth_signTypedData_v3 (EIP-712) signs structured data that can authorise on-chain actions. "
                        "Verify the data carefully before approving.")},
        {QStringLiteral("eth_signTypedData_v4"),
         QStringLiteral("eth_signTypedData_v4 (EIP-712) signs structured data that can authorise on-chain actions. "
                        "Verify the data carefully before approving.")},
        {QStringLiteral("wallet_switchEthereumChain"),
         QStringLiteral("wallet_switchEthereumChain changes your active network. Malicious dApps can use this to "
                        "redirect you to a phishing chain.")},
    };
    // A method without an entry gives an empty string. `requestApproval()` reads that as "no extra
    // warning", so adding an entry here also adds the warning dialog for that method.
    return warnings.value(method);
}

// ---- the page ------------------------------------------------------------------------------

WalletConnectScreen::WalletConnectScreen(WalletConnectProvider& walletConnect, WalletProvider& wallet,
                                         AdminConfigProvider& adminConfig, std::optional<QString> uri, bool autoConnect,
                                         QWidget* parent)
    : QWidget(parent),
      m_walletConnect(&walletConnect),
      m_wallet(&wallet),
      m_adminConfig(&adminConfig),
      m_uri(std::move(uri)),
      m_autoConnect(autoConnect)
{
    setObjectName(QStringLiteral("walletConnectScreen"));
    const AppTheme& t = Theme::current();
    // The order in which pages are added matters: `sync()` selects index 0 for the working page
    // and 1 for the notice.
    m_modes = new QStackedWidget;

    // The page.
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_bar = new PageAppBar(QStringLiteral("WalletConnect"), inner);
    // `sync()` casts this member back to `Pill`, so the object stored in it must stay one. The
    // same applies to the refresh button, the status chip and the "Disconnect all" button.
    m_countPill = new Pill(m_bar);
    m_countPill->setObjectName(QStringLiteral("wcSessionCountPill"));
    m_bar->addAction(m_countPill);
    // Gets no action here; `sync()` assigns it and takes it away again while `init()` runs.
    auto* refresh = new IconButton(paintRefresh, QStringLiteral("Refresh"), {}, m_bar);
    refresh->setObjectName(QStringLiteral("wcRefresh"));
    m_refreshButton = refresh;
    m_bar->addAction(refresh);
    page->addWidget(m_bar);
    m_busyLine = new BusyLine(inner);
    m_busyLine->hide();
    page->addWidget(m_busyLine);

    // The second stack works by index too: the progress ring is 0 and is shown during `init()`,
    // the scrolling content is 1.
    m_body = new QStackedWidget(inner);
    auto* progressHolder = new QWidget;
    auto* progressLayout = new QVBoxLayout(progressHolder);
    auto* ring = new ProgressRing(ProgressRing::defaultDiameter, progressHolder);
    ring->setObjectName(QStringLiteral("wcInitializing"));
    progressLayout->addWidget(ring, 0, Qt::AlignCenter);
    m_body->addWidget(progressHolder);

    m_scroll = new WalletScrollArea;
    m_scroll->setObjectName(QStringLiteral("wcScroll"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    auto* chip = new Pill(content);
    chip->setObjectName(QStringLiteral("wcStatusChip"));
    chip->label()->setObjectName(QStringLiteral("wcStatusText"));
    m_statusChip = chip;
    column->addWidget(chip, 0, Qt::AlignLeft);

    {
        auto* body = new QWidget;
        auto* layout = new QHBoxLayout(body);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        auto* icon = new GlyphView(paintLinkOff, amber(), 24, body);
        layout->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(new StyledLabel(QStringLiteral("WalletConnect not configured"), t.titleMedium.withWeight(700).withColor(amber())));
        auto* explanation = new StyledLabel(
            QStringLiteral("Add a WalletConnect Project ID in Settings → API Keys to enable dApp connections."),
            t.bodySmall.withColor(t.onSurfaceVariant));
        explanation->setWordWrap(true);
        texts->addWidget(explanation);
        layout->addLayout(texts, 1);
        auto* how = new ToneButton(QStringLiteral("How?"), amber(), ToneButton::Look::bare, [this] { showHowToSnack(); }, body);
        how->setObjectName(QStringLiteral("wcHowButton"));
        layout->addWidget(how, 0, Qt::AlignVCenter);
        AppCardParams params;
        params.color = WalletUiColors::at(amber(), 0.12);
        // Visible as long as `m_projectId` is empty. That is also so before the first reading, but
        // the progress ring covers the content during that time.
        m_notConfigured = new AppCard(body, params, content);
        m_notConfigured->setObjectName(QStringLiteral("wcNotConfigured"));
        column->addWidget(m_notConfigured);
    }

    column->addWidget(new HowToConnectCard(content));

    m_scanButton = new FilledButton(QStringLiteral("Scan dApp QR Code"), {}, FilledButton::Variant::filled, content);
    m_scanButton->setObjectName(QStringLiteral("wcScanButton"));
    m_scanButton->setIcon(line_icons::qrScanner());
    m_scanButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_scanButton);

    column->addWidget(new StyledLabel(QStringLiteral("Or paste WalletConnect URI"), t.labelMedium.withColor(t.onSurfaceVariant), content));
    auto* inputRow = new QHBoxLayout;
    inputRow->setSpacing(8);
    m_uriInput = new UriEdit(content);
    inputRow->addWidget(m_uriInput, 1);
    // The icon object is wrapped in a lambda because the button expects a function that paints
    // into a given box with a given colour.
    auto* paste = new IconButton([](QPainter& p, const QRectF& box, const QColor& color) { line_icons::paste().paint(p, box, color); },
                                 QStringLiteral("Paste from clipboard"), [this] { pasteFromClipboard(); }, content);
    paste->setObjectName(QStringLiteral("wcPasteButton"));
    inputRow->addWidget(paste, 0, Qt::AlignTop);
    column->addLayout(inputRow);

    m_connectButton = new FilledButton(QStringLiteral("Connect via URI"), {}, FilledButton::Variant::outlined, content);
    m_connectButton->setObjectName(QStringLiteral("wcConnectButton"));
    m_connectButton->setIcon(linkIcon());
    m_connectButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(m_connectButton);

    {
        auto* box = new TintedPanel(WalletUiColors::at(red(), 0.12), 12, content);
        box->setObjectName(QStringLiteral("wcErrorBox"));
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        auto* icon = new StyledLabel(QStringLiteral("\u26A0"), t.titleMedium.withColor(red()), box);
        row->addWidget(icon, 0, Qt::AlignTop);
        m_errorLabel = new StyledLabel(QString(), t.bodySmall.withColor(red()), box);
        m_errorLabel->setObjectName(QStringLiteral("wcErrorText"));
        m_errorLabel->setWordWrap(true);
        // Error texts can contain wording from outside the program, so they are shown as plain
        // text.
        m_errorLabel->setTextFormat(Qt::PlainText);
        row->addWidget(m_errorLabel, 1);
        // Retry runs the whole initialisation again, which clears the error first. It does not
        // repeat a pairing that failed; the URI is still in the field for that.
        auto* retry = new ToneButton(QStringLiteral("Retry"), red(), ToneButton::Look::bare, [this] { AppZone::spawn(init()); }, box);
        retry->setObjectName(QStringLiteral("wcRetry"));
        row->addWidget(retry, 0, Qt::AlignVCenter);
        m_errorBox = box;
        column->addWidget(box);
    }

    auto* header = new QHBoxLayout;
    header->addWidget(new StyledLabel(QStringLiteral("Active sessions"), t.titleMedium.withWeight(700), content));
    header->addStretch(1);
    auto* all = new ToneButton(QStringLiteral("Disconnect all"), red(), ToneButton::Look::bare, {}, content);
    all->setObjectName(QStringLiteral("wcDisconnectAll"));
    all->setIcon(linkOffIcon());
    m_disconnectAllButton = all;
    header->addWidget(all);
    column->addLayout(header);

    {
        auto* empty = new QWidget(content);
        empty->setObjectName(QStringLiteral("wcEmptyState"));
        auto* layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 16, 0, 16);
        layout->setSpacing(8);
        auto* logos = new QWidget(empty);
        logos->setObjectName(QStringLiteral("wcDappLogoRow"));
        // Room for three icons of 46 pixels set 32 apart: they start at 0, 32 and 64 and end at
        // 110, each covering 14 pixels of the one before. A fourth would stick out and be cut off,
        // so the size has to grow with the list of icons.
        logos->setFixedSize(46 + 2 * 32, 46);
        for (int i = 0; i < emptyStateIconUrls.size(); ++i) {
            auto* icon = new DappFavicon(46, logos);
            icon->move(i * 32, 0);
            icon->setUrl(emptyStateIconUrls.at(i));
        }
        layout->addWidget(logos, 0, Qt::AlignHCenter);
        auto* title = new StyledLabel(QStringLiteral("No connected dApps"), t.titleMedium.withWeight(700), empty);
        title->setAlignment(Qt::AlignHCenter);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        auto* text = new StyledLabel(QStringLiteral("Connect to any dApp using WalletConnect\nor via the built-in browser."),
                                     t.bodySmall.withColor(muted()), empty);
        text->setAlignment(Qt::AlignHCenter);
        layout->addWidget(text, 0, Qt::AlignHCenter);
        auto* browser = new FilledButton(QStringLiteral("Open browser"), [this] { navigateToBrowser(); },
                                         FilledButton::Variant::outlined, empty);
        browser->setObjectName(QStringLiteral("wcOpenBrowser"));
        layout->addWidget(browser, 0, Qt::AlignHCenter);
        m_emptyState = empty;
        column->addWidget(empty);
    }

    // The list takes two functions: the first creates an empty card, the second fills a card for a
    // position. Cards are told apart by session topic, which `sync()` supplies as keys.
    m_list = new KeyedWidgetList(
        [this](int) {
            // The callbacks work with the topic and not the position, since positions shift when a
            // session ends.
            return new SessionCard([this](QString topic) { extend(topic); },
                                   [this](QString topic) { AppZone::spawn(disconnect(std::move(topic))); });
        },
        [this](QWidget* row, int index) {
            // The position counts in `m_sessions`. This holds because `sync()` builds the keys
            // from that same list in the same order, so a change to the list has to be followed by
            // `sync()`.
            const WcSession& session = m_sessions.at(index);
            const qint64 selected = m_wallet ? m_wallet->currentChain().chainId : 1;
            // The name lookup gets its own guarded copy of the pointer and falls back to the bare
            // number if the wallet has gone.
            QPointer<WalletProvider> wallet = m_wallet;
            static_cast<SessionCard*>(row)->set(
                session, m_walletConnect ? m_walletConnect->sessionSnapshotForTopic(session.topic) : std::nullopt,
                m_walletConnect ? m_walletConnect->transportState() : WalletConnectTransportState::disconnected,
                chainsForSession(session, selected),
                [wallet](qint64 id) { return wallet ? wallet->chainModelForChainId(id).name : QString::number(id); },
                m_busy);
        },
        content);
    m_list->setSpacing(12);
    column->addWidget(m_list);
    column->addStretch(1);
    m_scroll->setContent(content);
    m_body->addWidget(m_scroll);
    page->addWidget(m_body, 1);
    m_modes->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // The operator switched connections off: nothing but the notice.
    {
        auto* notice = new QWidget;
        notice->setObjectName(QStringLiteral("wcDisabledNotice"));
        auto* layout = new QVBoxLayout(notice);
        layout->addStretch(1);
        auto* icon = new GlyphView(paintLinkOff, muted(), 48, notice);
        layout->addWidget(icon, 0, Qt::AlignHCenter);
        auto* title = new StyledLabel(QStringLiteral("WalletConnect is currently disabled."), t.titleMedium.withWeight(700), notice);
        layout->addWidget(title, 0, Qt::AlignHCenter);
        auto* text = new StyledLabel(QStringLiteral("The operator has temporarily turned off dApp connections."),
                                     t.bodySmall.withColor(muted()), notice);
        layout->addWidget(text, 0, Qt::AlignHCenter);
        layout->addStretch(1);
        m_modes->addWidget(new WalletAppBackground(notice));
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_modes);

    // Pulling down runs the same `init()` as the refresh button and Retry, so the three ways of
    // refreshing behave alike.
    m_pull = new PullToRefresh(m_scroll, [this] { return init(); }, true, this);
    m_pull->addRefreshKey(this);
    // The page is given as context, so these connections end with it, and the providers can go on
    // emitting after it is destroyed.
    connect(&walletConnect, &WalletConnectProvider::changed, this, [this] { sync(); });
    connect(&adminConfig, &AdminConfigProvider::changed, this, [this] { sync(); });
    m_scanButton->setOnPressed([this] { AppZone::spawn(scanQrCode()); });
    // Gives the widgets a consistent first state before the asynchronous start, which calls
    // `sync()` again as it progresses.
    sync();
    AppZone::spawn(init());
}

WalletConnectScreen::~WalletConnectScreen()
{
    // Approvals go back to the program's own dialog.
    if (m_walletConnect) m_walletConnect->setApprovalHandler({});
}

// Asked before a dialog opens and after waits. It needs both conditions: the page may still exist
// but be hidden, or be visible without a navigator above it.
bool WalletConnectScreen::isStillShown() const { return isVisible() && Navigator::of(this) != nullptr; }

QCoro::Task<void> WalletConnectScreen::init()
{
    QPointer<WalletConnectScreen> self(this);
    // Numbers the runs, because refresh, Retry and a pull can overlap. If run 1 is still waiting
    // when run 2 begins, run 1 finds 2 in `m_initRun` at its end and leaves the progress ring to
    // run 2.
    const quint64 run = ++m_initRun;
    m_initializing = true;
    m_error.reset();
    sync();
    try {
        auto reading = ApiKeyRepository::getWalletConnectProjectId();
        QString projectId = co_await std::move(reading);
        if (!self) co_return;
        // An ID that is blank after trimming is not an error here: the rest still runs, and
        // `sync()` shows the notice and withholds pairing.
        m_projectId = projectId.trimmed();
        if (m_walletConnect && m_wallet) {
            // The provider has to be started before its sessions are read below. If the start
            // throws, the handler isn't installed in this run and the error is shown.
            auto starting = m_walletConnect->init(m_wallet.data());
            co_await std::move(starting);
            if (!self) co_return;
        }
        if (m_walletConnect) {
            QPointer<WalletConnectScreen> handlerOwner(this);
            // The provider can outlive the page, so the handler holds a guarded pointer and
            // answers false once the page is gone. A repeated `init()` sets it again in place of
            // the earlier one.
            m_walletConnect->setApprovalHandler([handlerOwner](WalletConnectApprovalRequest request) -> QCoro::Task<bool> {
                if (!handlerOwner) co_return false;
                auto asking = handlerOwner->requestApproval(std::move(request));
                const bool approved = co_await std::move(asking);
                co_return approved;
            });
            m_sessions = m_walletConnect->sessions();
        }
        const QString given = m_uri ? m_uri->trimmed() : QString();
        if (!given.isEmpty() && m_autoConnect) {
            const QString normalized = normalizeWalletConnectInput(given);
            if (!normalized.isEmpty()) {
                // The text goes into the field because `pair()` reads its URI from there and takes
                // no argument.
                m_uriInput->setPlainText(normalized);
                // After the first frame, and only while the page is still there.
                auto waiting = nextTurn();
                co_await std::move(waiting);
                // Started without being awaited, so this run can finish and remove the progress
                // ring while the pairing goes on and shows its own busy line.
                if (self && self->isStillShown()) AppZone::spawn(self->pair());
            }
        } else {
            auto asking = tryAutoFillFromClipboard();
            co_await std::move(asking);
        }
    } catch (...) {
        // Reached when reading the ID or starting the provider fails. The text is shown as it is,
        // without the rewording that `friendlyError()` does for pairing.
        if (self) m_error = errorTextForm(std::current_exception());
    }
    if (!self) co_return;
    // The signal below is emitted after a failed run as well, but not when the page was destroyed
    // in the meantime.
    if (run == m_initRun) m_initializing = false;
    sync();
    Q_EMIT initFinished();
}

QCoro::Task<void> WalletConnectScreen::tryAutoFillFromClipboard()
{
    QPointer<WalletConnectScreen> self(this);
    try {
        const QString text = QApplication::clipboard()->text().trimmed();
        if (text.isEmpty()) co_return;
        const QString normalized = normalizeWalletConnectInput(text);
        // The normaliser returns unrelated text unchanged, so the "wc:" start is what decides
        // whether to ask. Other clipboard content passes without a word.
        if (!normalized.startsWith(QLatin1String("wc:")) || !isStillShown()) co_return;
        auto* body = dialogText(QStringLiteral("A WalletConnect URI was detected in your clipboard.\n\nOnly paste URIs "
                                               "from apps and websites you trust."));
        auto* dialog = new QuestionDialog(dialogTitle(QStringLiteral("Paste WalletConnect URI?")), body);
        dialog->setObjectName(QStringLiteral("wcPasteQuestion"));
        auto* cancel = new FilledButton(QStringLiteral("Cancel"), [dialog] { dialog->answer(false); }, FilledButton::Variant::outlined);
        cancel->setObjectName(QStringLiteral("wcPasteCancel"));
        auto* yes = new FilledButton(QStringLiteral("Paste"), [dialog] { dialog->answer(true); });
        yes->setObjectName(QStringLiteral("wcPasteConfirm"));
        dialog->addAction(cancel);
        dialog->addAction(yes);
        // The dialog may be dismissed, which counts as Cancel.
        auto asking = ask(QPointer<QWidget>(this), dialog, true);
        const bool paste = co_await std::move(asking);
        // Fills the field and stops there; connecting still takes a press of the button. The page
        // is checked first because the question may have been open for a long time.
        if (self && paste) m_uriInput->setPlainText(normalized);
    } catch (...) {
        // The clipboard is a convenience: nothing here may stop the page.
    }
}

void WalletConnectScreen::pasteFromClipboard()
{
    // Unlike the automatic offer, this accepts text of whatever kind and replaces what is in the
    // field: the user asked for it, and a wrong URI shows up when pairing.
    const QString text = QApplication::clipboard()->text().trimmed();
    if (text.isEmpty() || !isStillShown()) return;
    m_uriInput->setPlainText(normalizeWalletConnectInput(text));
}

QCoro::Task<void> WalletConnectScreen::pair()
{
    QPointer<WalletConnectScreen> self(this);
    // Normalised again because the field can be edited by hand after it was filled.
    const QString uri = normalizeWalletConnectInput(m_uriInput->toPlainText());
    // No await lies between this test and `setBusy(true)`, so two quick presses can't both get
    // through on the user-interface thread.
    if (uri.isEmpty() || m_busy) co_return;
    Haptics::instance().lightImpact();
    m_error.reset();
    setBusy(true);
    // The exception is only stored in the handler and dealt with after the page has been checked,
    // because showing it touches members.
    std::exception_ptr failure;
    try {
        // Thrown inside the block so that a missing provider takes the same route to the error box
        // as a failed pairing.
        if (!m_walletConnect) throw StateError(QStringLiteral("WalletConnect not initialised"));
        auto pairing = m_walletConnect->pairUri(uri);
        co_await std::move(pairing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        m_error = friendlyError(errorTextForm(failure));
    } else {
        // Cleared after success only; a URI that failed stays in the field to be corrected or
        // tried again.
        m_uriInput->clear();
        // Read here explicitly because `sync()` leaves the list alone while `init()` is running,
        // even after the busy state has ended.
        if (m_walletConnect) m_sessions = m_walletConnect->sessions();
    }
    setBusy(false);
    Q_EMIT pairFinished();
}

QCoro::Task<void> WalletConnectScreen::scanQrCode()
{
    QPointer<WalletConnectScreen> self(this);
    Haptics::instance().lightImpact();
    // Awaiting this yields the scanner's route, not the scan; the result is collected from the
    // route afterwards.
    auto opening = openScreen(ScreenRegistry::instance().qrScannerScreen, QPointer<Navigator>(Navigator::of(this)),
                              QPointer<QWidget>(this));
    QPointer<Route> scanner = co_await std::move(opening);
    if (!self || !scanner) co_return;
    QVariant result = scanner->result();
    // The scanner may have closed already by the time this resumes. Its completion signal would
    // then be missed and the wait would not end, so the stored result is used and the signal is
    // awaited only if it is still to come.
    if (!scanner->isCompleted()) {
        detail::CompletionAwaiter closing(scanner.data(), &Route::completed);
        result = co_await closing;
    }
    // Closing the scanner without a code gives a result that isn't a string, and this ends the
    // action quietly.
    if (!self || !isStillShown() || result.typeId() != QMetaType::QString) co_return;
    const QString text = result.toString().trimmed();
    if (text.isEmpty()) co_return;
    m_uriInput->setPlainText(normalizeWalletConnectInput(text));
    // The field must be filled before this call, as `pair()` takes the URI from it. A scan that
    // arrives during another pairing leaves its text there but starts nothing.
    auto pairing = pair();
    co_await std::move(pairing);
}

QCoro::Task<void> WalletConnectScreen::disconnect(QString topic)
{
    // The busy test belongs to the callers: `endSessions()` sets the flag without looking at it.
    // The topic is taken by value because it must last across the wait.
    if (m_busy) co_return;
    auto ending = endSessions([topic](WalletConnectProvider& state) { return state.disconnectSession(topic); });
    co_await std::move(ending);
}

QCoro::Task<void> WalletConnectScreen::endSessions(std::function<QCoro::Task<void>(WalletConnectProvider&)> ending)
{
    // The common course for ending one session or all of them; `ending` supplies the provider
    // call. Busy state, error text and the fresh list are handled here so both behave the same.
    QPointer<WalletConnectScreen> self(this);
    m_error.reset();
    setBusy(true);
    std::exception_ptr failure;
    try {
        // With the provider gone there is nothing to end: no error is raised, and the page just
        // leaves the busy state.
        if (m_walletConnect) {
            auto running = ending(*m_walletConnect);
            co_await std::move(running);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) m_error = friendlyError(errorTextForm(failure));
    // Read after a failure too, so the cards follow what the provider holds now and not what was
    // asked for.
    if (m_walletConnect) m_sessions = m_walletConnect->sessions();
    setBusy(false);
    Q_EMIT disconnectFinished();
}

QCoro::Task<bool> WalletConnectScreen::askDisconnectAll(int count)
{
    // For two sessions this begins "This will end 2 active sessions." The number is the one at the
    // moment of asking.
    auto* body = dialogText(QStringLiteral("This will end ") + QString::number(count) + QStringLiteral(" active session") +
                            plural(count) + QStringLiteral(". You can reconnect from within any dApp."));
    auto* dialog = new QuestionDialog(dialogTitle(QStringLiteral("Disconnect all?")), body);
    dialog->setObjectName(QStringLiteral("wcDisconnectAllQuestion"));
    auto* cancel = new FilledButton(QStringLiteral("Cancel"), [dialog] { dialog->answer(false); }, FilledButton::Variant::outlined);
    cancel->setObjectName(QStringLiteral("wcDisconnectAllCancel"));
    auto* yes = new ToneButton(QStringLiteral("Disconnect all"), red(), ToneButton::Look::filled, [dialog] { dialog->answer(true); });
    yes->setObjectName(QStringLiteral("wcDisconnectAllConfirm"));
    dialog->addAction(cancel);
    dialog->addAction(yes);
    auto asking = ask(QPointer<QWidget>(this), dialog, true);
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

QCoro::Task<void> WalletConnectScreen::disconnectAll()
{
    QPointer<WalletConnectScreen> self(this);
    if (m_busy) co_return;
    Haptics::instance().mediumImpact();
    auto asking = askDisconnectAll(static_cast<int>(m_sessions.size()));
    const bool confirmed = co_await std::move(asking);
    // Tested a second time because a pairing or another disconnect can have started while the
    // question was open.
    if (!self || !confirmed || m_busy) co_return;
    auto ending = endSessions([](WalletConnectProvider& state) { return state.disconnectAll(); });
    co_await std::move(ending);
}

void WalletConnectScreen::extend(const QString& topic)
{
    // Not awaited: the new expiry shows when the state announces it; a failure is not reported.
    if (m_walletConnect) AppZone::spawn(m_walletConnect->extendSession(topic));
}

namespace {

// A free function that touches nothing but the guarded opener, so it needs no check for the page
// after the await. The address is taken by value because the coroutine can outlast the caller's
// string.
QCoro::Task<void> openBrowser(QPointer<QWidget> opener, QString url)
{
    if (!opener) co_return;
    auto opening = openScreen(ScreenRegistry::instance().browserScreen, QPointer<Navigator>(Navigator::of(opener)),
                              opener, std::move(url), std::optional<QString>(), qint64(1));
    co_await std::move(opening);
}

} // namespace

void WalletConnectScreen::navigateToBrowser() { AppZone::spawn(openBrowser(QPointer<QWidget>(this), browserStartUrl)); }

void WalletConnectScreen::showHowToSnack()
{
    SnackBarSpec spec = WalletSnackBar::specFor(
        WalletSnackBar::Style::info,
        QStringLiteral("Visit ") + projectDashboardHost + QStringLiteral(" to create a project and get your project ID."));
    // Sets four seconds in place of the duration that came with the style, as the message contains
    // a place to visit.
    spec.duration = std::chrono::seconds(4);
    WalletSnackBar::present(this, spec);
}

QCoro::Task<bool> WalletConnectScreen::requestApproval(WalletConnectApprovalRequest request)
{
    QPointer<WalletConnectScreen> self(this);
    // With the page hidden there is nowhere to put the question, so it is answered with false and
    // not left open.
    if (!isStillShown()) co_return false;
    // Methods with a known risk need two confirmations: for `personal_sign` the user must press
    // Proceed and then Approve. A request without a method, or with one that has no warning, goes
    // straight to the second dialog.
    if (request.method && !highRiskWarning(*request.method).isEmpty()) {
        auto warning = showHighRiskWarning(*request.method);
        const bool proceed = co_await std::move(warning);
        // The page may have been closed or left while the warning was open, so both checks are
        // repeated before the next dialog is built.
        if (!self || !proceed || !isStillShown()) co_return false;
    }
    // Who asks, how their address was judged, and what they ask, laid out a part at a time.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* requester = new StyledLabel(QStringLiteral("From: ") + WalletConnectApprovalDialog::requesterText(request),
                                      TextStyle{13, 600, 0, 0, QColor(0x9F, 0xB3, 0xD1)});
    requester->setObjectName(QStringLiteral("wcApprovalRequester"));
    requester->setWordWrap(true);
    // The requester's text describes the other side, so it is displayed literally; the warning
    // below is treated the same way.
    requester->setTextFormat(Qt::PlainText);
    column->addWidget(requester);
    if (!request.phishingWarning.isEmpty()) {
        auto* warning = new StyledLabel(request.phishingWarning, TextStyle{13, 700, 0, 0, red()});
        warning->setObjectName(QStringLiteral("wcApprovalPhishingWarning"));
        warning->setWordWrap(true);
        warning->setTextFormat(Qt::PlainText);
        column->addWidget(warning);
    }
    column->addWidget(new ApprovalDetailsView(request.message, 12, 320, true));
    auto* dialog = new QuestionDialog(dialogTitle(request.title), body);
    dialog->setObjectName(QStringLiteral("wcScreenApprovalDialog"));
    auto* reject = new FilledButton(QStringLiteral("Reject"), [dialog] { dialog->answer(false); }, FilledButton::Variant::outlined);
    reject->setObjectName(QStringLiteral("wcApprovalReject"));
    auto* approve = new FilledButton(QStringLiteral("Approve"), [dialog] { dialog->answer(true); });
    approve->setObjectName(QStringLiteral("wcApprovalApprove"));
    dialog->addAction(reject);
    dialog->addAction(approve);
    // A question that lapsed or was withdrawn leaves no dialog behind that still looks answerable.
    if (auto* settled = qobject_cast<detail::WcApprovalAnswer*>(request.settledBy.data())) {
        // The dialog is the context of the connection, which therefore ends with it. If the user
        // has already answered, the overlay is closing and `answer()` ignores the late signal.
        connect(settled, &detail::WcApprovalAnswer::done, dialog, [dialog] { dialog->answer(false); });
    }
    // This dialog may be dismissed, and dismissal counts as Reject.
    auto asking = ask(QPointer<QWidget>(this), dialog, true);
    const bool approved = co_await std::move(asking);
    co_return approved;
}

// Expects a method for which `highRiskWarning()` has a text; otherwise the dialog would have an
// empty body. The result is true for Proceed alone, and even then it approves nothing: it merely
// lets `requestApproval()` go on.
QCoro::Task<bool> WalletConnectScreen::showHighRiskWarning(QString method)
{
    auto* titleRow = new QWidget;
    auto* titleLayout = new QHBoxLayout(titleRow);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    titleLayout->setSpacing(8);
    titleLayout->addWidget(new StyledLabel(QStringLiteral("\u26A0"), TextStyle{20, 700, 0, 0, amber()}));
    titleLayout->addWidget(dialogTitle(QStringLiteral("Security Warning")), 1);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* badge = new Pill(body);
    badge->setObjectName(QStringLiteral("wcRiskMethod"));
    // Shows the exact method name in a fixed-width font, so similar names such as the typed-data
    // versions can be told apart.
    badge->set(method, amber());
    badge->label()->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    badge->label()->setTextFormat(Qt::PlainText);
    column->addWidget(badge, 0, Qt::AlignLeft);
    auto* text = dialogText(highRiskWarning(method));
    text->setObjectName(QStringLiteral("wcRiskText"));
    column->addWidget(text);
    auto* dialog = new QuestionDialog(titleRow, body);
    dialog->setObjectName(QStringLiteral("wcRiskWarning"));
    auto* reject = new FilledButton(QStringLiteral("Reject"), [dialog] { dialog->answer(false); }, FilledButton::Variant::outlined);
    reject->setObjectName(QStringLiteral("wcRiskReject"));
    auto* proceed = new ToneButton(QStringLiteral("Proceed with Caution"), amber(), ToneButton::Look::outlined, [dialog] { dialog->answer(true); });
    proceed->setObjectName(QStringLiteral("wcRiskProceed"));
    dialog->addAction(reject);
    dialog->addAction(proceed);
    // Not dismissible, unlike the page's other questions: the warning has to be answered with one
    // of its two buttons.
    auto asking = ask(QPointer<QWidget>(this), dialog, false);
    const bool confirmed = co_await std::move(asking);
    co_return confirmed;
}

void WalletConnectScreen::setBusy(bool busy)
{
    // The flag is set before the redraw because `sync()` derives button actions and the busy line
    // from it, and also decides by it whether to read the sessions again.
    m_busy = busy;
    sync();
}

void WalletConnectScreen::sync()
{
    // Redraws the page from the current state and can be called at any moment, including while
    // `init()` or a pairing waits. Without an admin configuration the page counts as switched on.
    const bool enabled = !m_adminConfig || m_adminConfig->config().walletconnectEnabled;
    m_modes->setCurrentIndex(enabled ? 0 : 1);
    // A fresh list whenever nothing is under way; a pairing or disconnect keeps what it showed.
    if (!m_busy && !m_initializing && m_walletConnect) m_sessions = m_walletConnect->sessions();
    const WalletConnectTransportState transport =
        m_walletConnect ? m_walletConnect->transportState() : WalletConnectTransportState::disconnected;
    // Taken after the list may have been replaced above, so the pill, chip, buttons and cards
    // below agree on one number.
    const int count = static_cast<int>(m_sessions.size());

    static_cast<Pill*>(m_countPill)->set(QString::number(count), green(), 0.2);
    m_countPill->setVisible(!m_initializing && count > 0);
    m_busyLine->setVisible(m_busy);
    // An empty function takes the action away, so the button can't start a second `init()` during
    // the first.
    static_cast<IconButton*>(m_refreshButton)->setOnPressed(m_initializing ? std::function<void()>()
                                                                           : std::function<void()>([this] { AppZone::spawn(init()); }));
    m_body->setCurrentIndex(m_initializing ? 0 : 1);

    static_cast<Pill*>(m_statusChip)->set(statusText(count, transport), statusColor(count, transport));
    m_notConfigured->setVisible(m_projectId.isEmpty());
    // Pairing needs a project ID and no other action in progress. The scan and connect buttons
    // share this condition, because a scan ends in a pairing.
    const bool canPair = !m_busy && !m_projectId.isEmpty();
    m_scanButton->setOnPressed(canPair ? std::function<void()>([this] { AppZone::spawn(scanQrCode()); }) : std::function<void()>());
    m_connectButton->setText(m_busy ? QStringLiteral("Connecting...") : QStringLiteral("Connect via URI"));
    m_connectButton->setOnPressed(canPair ? std::function<void()>([this] { AppZone::spawn(pair()); }) : std::function<void()>());
    // The two texts differ in width, so the layout is told to ask for the size again.
    m_connectButton->updateGeometry();
    m_errorBox->setVisible(m_error.has_value());
    m_errorLabel->setText(m_error.value_or(QString()));
    m_disconnectAllButton->setVisible(count > 0);
    static_cast<ToneButton*>(m_disconnectAllButton)
        ->setOnPressed(m_busy ? std::function<void()>() : std::function<void()>([this] { AppZone::spawn(disconnectAll()); }));
    // The counterpart of the last line: with no sessions the empty state shows, with one or more
    // the list does, so the two are not visible together.
    m_emptyState->setVisible(count == 0);

    QStringList keys;
    keys.reserve(count);
    // The topic identifies a session across refreshes, so a card can stay with its session when
    // others come or go.
    for (const WcSession& session : m_sessions) keys.append(session.topic);
    // Has to come after `m_sessions` is up to date, since filling a card looks up its session
    // there by position.
    m_list->setKeys(keys);
    m_list->setVisible(count > 0);
}

} // namespace corvane
