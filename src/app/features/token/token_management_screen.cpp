/*
 * Lets the user manage the current chain's tokens: search, filter, pin, hide, mark as spam, choose
 * home spotlight assets and add tokens. The wallet provider holds the state; its change signal,
 * the search field and the filter chips lead to rebuild(), which recomputes the listed tokens and
 * has a keyed list refill its swipeable cards. Card actions run as coroutines that mark an address
 * busy until they end. The add sheet checks an identifier against the chain, shows what it
 * detected and then tracks it; an edit drops that result. Coroutines recheck guarded pointers
 * after waiting, because the user can close the widgets meanwhile.
 */
#include "features/token/token_management_screen.h"

#include "core/chain_registry.h"
#include "core/encoding/eip55.h"
#include "core/solana/solana_rpc_service.h"
#include "core/solana/solana_token_service.h"
#include "core/usecases/wallet_platform_usecases.h"
#include "features/token/add_custom_token_sheet.h"
#include "state/repositories/provider_repositories.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/flow_layout.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/pull_to_refresh.h"
#include "ui_kit/theme.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/currency_formatter.h"
#include "utils/errors.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/ipfs_fallback_image.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Shared by validateForm and runChecks. Their error texts spell out 0 and 36 as literals, so a new
// limit has to be changed there as well.
constexpr int kDecimalsMax = 36;
/// Longer than any contract, mint or coin type ("0x…::module::coin").
constexpr int kIdentifierMaxLength = 256;
constexpr int kLabelMaxLength = 64;

// The icon is captured by value, so the returned painter stays usable after the argument is gone.
GlyphPainter glyphOf(UiIcon icon)
{
    return [icon](QPainter& p, const QRectF& box, const QColor& color) { icon.paint(p, box, color); };
}

/// A whole decimals number typed by the user: nothing when empty or not a number.
std::optional<int> typedDecimals(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Nine digits at most keep the number inside an int: 999999999 fits, while ten digits could
    // overflow toInt. Longer input counts as not a number.
    if (trimmed.isEmpty() || trimmed.size() > 9) return std::nullopt;
    // The pattern admits digits alone, so "+6", "-1" and "6.0" are refused, while "018" passes and
    // gives 18. Being static, it is built once.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    if (!digits.match(trimmed).hasMatch()) return std::nullopt;
    return trimmed.toInt();
}

/// A pill: label, optionally a round avatar letter before it; highlighted when selected.
class Chip : public Pressable {
public:
    // Without a tap callback the chip is made non-interactive, which is how the counter chips are
    // built. A callback that needs the chip's own pointer has to be set afterwards, together with
    // setInteractive(true).
    Chip(QString label, QString avatar, std::function<void()> onTap, QWidget* parent = nullptr)
        : Pressable(parent), m_avatar(std::move(avatar))
    {
        setText(label);
        setAccessibleName(label);
        setInkRadius(16);
        // Checked reports the selection to assistive technologies; only the owner changes it.
        setCheckable(true);
        if (onTap) {
            setOnTap(std::move(onTap));
        } else {
            setInteractive(false);
        }
    }
    // The checked state is written before the early return, so what assistive technologies see is
    // brought into line even when the drawn state is unchanged.
    void setSelected(bool selected)
    {
        setChecked(selected);
        if (selected == m_selected) return;
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }
    // A new text changes the width from sizeHint, so the layout has to be told through
    // updateGeometry as well as the chip repainted.
    void setLabel(const QString& label)
    {
        if (label == text()) return;
        setText(label);
        setAccessibleName(label);
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        // These widths must fit the offsets in paintContent. Without an avatar the text starts at
        // 14 and keeps 12 free on the right, so 28 extra leaves 2 to spare. With an avatar it
        // starts at 36, and 28 + 26 = 54 extra leaves 6.
        const int avatarWidth = m_avatar.isEmpty() ? 0 : 26;
        return {metrics.horizontalAdvance(text()) + 28 + avatarWidth, 32};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // QAbstractButton calls this on a click to flip the checked state. Left empty, a click leaves
    // the chip as it is until setSelected is called.
    void nextCheckState() override {}
    void paintContent(QPainter& p) override
    {
        p.setRenderHint(QPainter::Antialiasing);
        // The half-unit inset centres the 1-unit outline inside the widget, so its outer half is
        // not cut off at the edges.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const QColor primary = WalletUiColors::primary();
        p.setPen(QPen(m_selected ? primary : WalletUiColors::at(WalletUiColors::muted, 0.35), 1));
        p.setBrush(m_selected ? WalletUiColors::at(primary, 0.28) : WalletUiColors::at(QColor(Qt::white), 0.04));
        p.drawRoundedRect(box, 16, 16);
        // Painted after the fill and before the avatar and text, so the press effect tints the
        // pill without covering the label.
        paintInk(p);
        qreal x = 14;
        if (!m_avatar.isEmpty()) {
            const QRectF disc(10, (height() - 20) / 2.0, 20, 20);
            p.setPen(Qt::NoPen);
            p.setBrush(WalletUiColors::at(primary, 0.45));
            p.drawEllipse(disc);
            QFont small = font();
            small.setPixelSize(11);
            small.setBold(true);
            p.setFont(small);
            p.setPen(Qt::white);
            p.drawText(disc, Qt::AlignCenter, m_avatar);
            x = 36;
        }
        p.setFont(font());
        p.setPen(m_selected ? QColor(Qt::white) : QColor::fromRgba(0xFFD5DEEE));
        p.drawText(QRectF(x, 0, width() - x - 12, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    QString m_avatar;
    bool m_selected = false;
};

/// A 44-unit round frame around the token's image.
class RoundIcon : public QWidget {
public:
    // Mouse events pass through the icon, so a press on it can still start a swipe of the card.
    explicit RoundIcon(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(44, 44);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // The image becomes a child of the frame, which then owns it. An image set earlier is not
    // removed, so showToken calls this once per card and later changes only the image's
    // parameters.
    void setImage(IpfsFallbackImage* image)
    {
        m_image = image;
        image->setParent(this);
        image->setGeometry(rect());
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        // setParent hides a widget, so it has to be shown again.
        image->show();
    }
    IpfsFallbackImage* image() const { return m_image; }

private:
    IpfsFallbackImage* m_image = nullptr;
};

// Builds the image parameters with a newly allocated placeholder that has no parent. The caller
// must hand the result to an IpfsFallbackImage or delete the placeholder itself, as showToken
// does.
IpfsFallbackImage::Params iconParams(const TokenModel& token, qint64 chainId)
{
    IpfsFallbackImage::Params params;
    params.url = token.iconUrl.value_or(QString());
    params.width = 44;
    params.height = 44;
    params.symbol = token.symbol;
    // A native coin gets no token address here, so its image has the url, the symbol and the chain
    // id to go by.
    if (!token.isNative) params.tokenAddress = token.address;
    params.chainId = chainId;
    params.candidateTimeout = std::chrono::seconds(3);
    auto* placeholder = new StyledLabel(token.symbol.isEmpty() ? QStringLiteral("?") : token.symbol.left(1),
                                        Theme::current().labelLarge.withWeight(700));
    placeholder->setAlignment(Qt::AlignCenter);
    params.placeholder = placeholder;
    return params;
}

// Draws a five-pointed star from ten corners that alternate between an outer and an inner radius.
// Both radii come from the width alone, so the box should be square; a 14-unit box gives 7 and
// 3.15.
void drawStar(QPainter& p, const QRectF& box, const QColor& color)
{
    QPainterPath star;
    const QPointF c = box.center();
    const qreal outer = box.width() / 2;
    const qreal inner = outer * 0.45;
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 == 0 ? outer : inner;
        // Corners are 36 degrees apart. Starting at -90 degrees puts the first tip at the top,
        // because y grows downwards in Qt.
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF point(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            star.moveTo(point);
        else
            star.lineTo(point);
    }
    star.closeSubpath();
    p.fillPath(star, color);
}

// The marker beside the title of a pinned token. It lets mouse events through, so it does not get
// in the way of a swipe.
class StarView : public QWidget {
public:
    explicit StarView(QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(14, 14);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        drawStar(p, QRectF(rect()), QColor::fromRgba(WalletUiColors::warning));
    }
};

/// The grab bar at the top of a sheet.
class SheetHandle : public QWidget {
public:
    explicit SheetHandle(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(12); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(WalletUiColors::at(WalletUiColors::muted, 0.45));
        // A bar of 40 by 4 units, centred across the sheet and starting 2 units from the top of
        // the 12-unit strip.
        p.drawRoundedRect(QRectF((width() - 40) / 2.0, 2, 40, 4), 2, 2);
    }
};

QColor panelColor() { return QColor::fromRgba(WalletUiColors::sheet); }

// Fills the widget with a panel whose top corners are rounded by 20 units and whose bottom corners
// stay square. It opens its own painter on the widget, so call it from that widget's paintEvent
// while no other painter is active there.
void paintSheetPanel(QWidget* widget)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(widget->rect());
    const qreal r = 20;
    QPainterPath panel;
    panel.moveTo(box.bottomLeft());
    panel.lineTo(box.left(), box.top() + r);
    // The box corner serves as the control point, which bends the edge from 20 units below the
    // corner to 20 units beside it.
    panel.quadTo(box.topLeft(), QPointF(box.left() + r, box.top()));
    panel.lineTo(box.right() - r, box.top());
    panel.quadTo(box.topRight(), QPointF(box.right(), box.top() + r));
    panel.lineTo(box.bottomRight());
    panel.closeSubpath();
    p.fillPath(panel, panelColor());
}

} // namespace

// ---- TokenManageCard ---------------------------------------------------------------------

TokenManageCard::TokenManageCard(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
{
    // The three buttons start without callbacks, and title, value and address start empty. The
    // card is ready for use only after showToken has filled it.
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    auto* icon = new RoundIcon(body);
    // RoundIcon is local to this file, so the member keeps it as a general widget and showToken
    // casts it back. Nothing but a RoundIcon may be stored there.
    m_icon = icon;
    top->addWidget(icon, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    m_title = new StyledLabel(QString(), t.titleMedium.withWeight(700), body);
    // Symbol and name are data from outside the program; as plain text, markup in them is shown
    // literally instead of being rendered. The same goes for the other labels that show token
    // data.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setElide(true);
    titleRow->addWidget(m_title, 1);
    m_star = new StarView(body);
    m_star->hide();
    titleRow->addWidget(m_star);
    texts->addLayout(titleRow);
    m_value = new StyledLabel(QString(), t.bodyMedium.withWeight(600), body);
    m_value->setTextFormat(Qt::PlainText);
    texts->addWidget(m_value);
    m_address = new StyledLabel(QString(), t.bodySmall.withColor(muted), body);
    m_address->setTextFormat(Qt::PlainText);
    m_address->setElide(true);
    texts->addWidget(m_address);
    top->addLayout(texts, 1);
    column->addLayout(top);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_pin = new FilledButton(QStringLiteral("Pin"), {}, FilledButton::Variant::tonal, body);
    m_hide = new FilledButton(QStringLiteral("Hide"), {}, FilledButton::Variant::tonal, body);
    m_spam = new FilledButton(QStringLiteral("Spam"), {}, FilledButton::Variant::tonal, body);
    m_pin->setObjectName(QStringLiteral("tokenPinButton"));
    m_hide->setObjectName(QStringLiteral("tokenHideButton"));
    m_spam->setObjectName(QStringLiteral("tokenSpamButton"));
    for (FilledButton* b : {m_pin, m_hide, m_spam}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b, 1);
    }
    column->addLayout(buttons);
    // The AppCard is a direct child without a layout around it, so setOffset can slide it
    // sideways. In return, sizeHint and resizeEvent have to do the work a layout would do.
    m_card = new AppCard(body, AppCard::Params{}, this);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_spring.setDuration(springBackMs);
    // OutBack runs a little past its end value before settling, so a card returning from the right
    // briefly gets a negative offset.
    m_spring.setEasingCurve(QEasingCurve::OutBack);
    connect(&m_spring, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setOffset(v.toInt()); });
}

// Swipes use the new actions at once, but the buttons hold copies made in showToken, so they
// change at the next showToken call.
void TokenManageCard::setActions(Actions actions) { m_actions = std::move(actions); }

// The height follows from the inner card at the current width, with 320 as the least width
// considered. A card that has not been laid out yet therefore does not ask for the great height a
// very narrow column would need.
QSize TokenManageCard::sizeHint() const
{
    const int w = std::max(width(), 320);
    int h = m_card->hasHeightForWidth() ? m_card->heightForWidth(w) : -1;
    if (h < 0) h = m_card->sizeHint().height();
    return {m_card->sizeHint().width(), h};
}

QSize TokenManageCard::minimumSizeHint() const { return {320, sizeHint().height()}; }

// Fills the card for a token and can be called again at any time, since the list reuses cards. The
// flags are passed in by the owner; the card does not ask the wallet itself.
void TokenManageCard::showToken(const TokenModel& token, qint64 chainId, const QString& fiatCode, bool busy,
                                bool pinned, bool hidden, bool spam)
{
    m_token = token;
    m_busy = busy;
    auto* icon = static_cast<RoundIcon*>(m_icon);
    if (!icon->image()) {
        icon->setImage(new IpfsFallbackImage(iconParams(token, chainId)));
    } else {
        IpfsFallbackImage::Params params = iconParams(token, chainId);
        const IpfsFallbackImage::Params& now = icon->image()->params();
        // The image gets new parameters only when the url or symbol differs, so ordinary rebuilds
        // leave it alone. In the other case the placeholder just made by iconParams has no owner
        // and is deleted here.
        if (now.url != params.url || now.symbol != params.symbol) icon->image()->setParams(std::move(params));
        else delete params.placeholder;
    }
    m_title->setText(token.symbol + QStringLiteral(" \u2022 ") + token.name);
    m_star->setVisible(pinned);
    const std::optional<double> usd = token.balanceUsd();
    // A token without a known USD value shows a dash, not zero. A leading "~" marks a value that
    // is a stablecoin estimate.
    m_value->setText(!usd ? QStringLiteral("\u2013")
                          : (token.isStablecoinEstimate() ? QStringLiteral("~") : QString()) + formatFiat(fiatCode, *usd));
    m_address->setText(token.address);
    // Each button names what a press will do, not the present state: a pinned token offers "Unpin"
    // and a spam token offers "Trust".
    m_pin->setText(pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"));
    m_hide->setText(hidden ? QStringLiteral("Unhide") : QStringLiteral("Hide"));
    m_spam->setText(spam ? QStringLiteral("Trust") : QStringLiteral("Spam"));
    // While an action on this token is running, the buttons get empty callbacks, so a second one
    // cannot be started from them. mouseReleaseEvent checks m_busy for the same reason.
    m_pin->setOnPressed(busy ? std::function<void()>() : m_actions.pin);
    m_hide->setOnPressed(busy ? std::function<void()>() : m_actions.hide);
    m_spam->setOnPressed(busy ? std::function<void()>() : m_actions.spam);
    updateGeometry();
}

// Drag and spring animation both move the card through here. Besides moving the card, it repaints
// this widget, because the strip the card uncovers is drawn by paintEvent below it.
void TokenManageCard::setOffset(int offset)
{
    if (offset == m_offset) return;
    m_offset = offset;
    m_card->move(m_offset, 0);
    QWidget::update();
}

void TokenManageCard::resizeEvent(QResizeEvent*)
{
    // The current offset is kept, so a resize in the middle of a drag or spring does not snap the
    // card back.
    m_card->setGeometry(m_offset, 0, width(), height());
}

void TokenManageCard::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Stopping the spring lets the user catch a card that is still moving back.
    m_spring.stop();
    // Stores the press position less the current offset, so the card does not jump when caught.
    // Pressed at 150 with an offset of 30 this is 120, and moving to 170 gives an offset of 50.
    m_pressX = qRound(event->position().x()) - m_offset;
    event->accept();
}

void TokenManageCard::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressX) return;
    // The card can be dragged at most six tenths of its width to either side; a 400-unit card
    // stops at 240.
    const int limit = width() * 6 / 10;
    setOffset(std::clamp(qRound(event->position().x()) - *m_pressX, -limit, limit));
    event->accept();
}

// Ends the drag: it runs an action if the card was moved far enough, then springs the card back
// whether or not an action ran.
void TokenManageCard::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressX) return;
    m_pressX.reset();
    event->accept();
    const int offset = m_offset;
    if (!m_busy) {
        // The threshold itself counts as reached. Right pins and left hides; a shorter drag does
        // neither. The callbacks toggle, so the same swipe on a pinned token unpins it.
        if (offset >= swipeThreshold && m_actions.pin) m_actions.pin();
        else if (offset <= -swipeThreshold && m_actions.hide) m_actions.hide();
    }
    // A press without movement leaves nothing to animate.
    if (m_offset == 0) return;
    m_spring.setStartValue(m_offset);
    m_spring.setEndValue(0);
    m_spring.start();
}

void TokenManageCard::paintEvent(QPaintEvent*)
{
    // At rest the card covers the whole widget, so there is nothing to draw behind it.
    if (m_offset == 0) return;
    // The action revealed behind the dragged card.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool pinSide = m_offset > 0;
    const QColor accent = pinSide ? QColor::fromRgba(WalletUiColors::warning) : WalletUiColors::primary();
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
    p.fillPath(box, WalletUiColors::at(accent, 0.22));
    QFont font = Theme::current().font(Theme::current().labelLarge.withWeight(700));
    p.setFont(font);
    p.setPen(accent);
    const QString label = pinSide ? QStringLiteral("Pin") : QStringLiteral("Hide");
    const int textWidth = QFontMetrics(font).horizontalAdvance(label);
    const qreal midY = height() / 2.0;
    if (pinSide) {
        drawStar(p, QRectF(20, midY - 9, 18, 18), accent);
        p.drawText(QRectF(46, 0, textWidth + 4, height()), Qt::AlignVCenter | Qt::AlignLeft, label);
    } else {
        // The mirror image of the pin side: the label ends at width - 46, and the eye takes the
        // space from width - 40 to width - 20, which leaves a gap of 6.
        p.drawText(QRectF(width() - 46 - textWidth - 4, 0, textWidth + 4, height()), Qt::AlignVCenter | Qt::AlignRight,
                   label);
        // An eye crossed out.
        const QRectF eye(width() - 40, midY - 7, 20, 14);
        p.setPen(QPen(accent, 1.8, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(eye);
        p.drawLine(QPointF(eye.left(), eye.bottom() + 2), QPointF(eye.right(), eye.top() - 2));
    }
}

// ---- AddByContractSheet ------------------------------------------------------------------

QString AddByContractSheet::titleLabel(ChainFamily family)
{
    // Families without wording of their own fall through to the general text. The subtitle and
    // field label below follow the same pattern, so a new family works without an entry but reads
    // less precisely.
    switch (family) {
    case ChainFamily::evm: return QStringLiteral("Add token by contract");
    case ChainFamily::solana: return QStringLiteral("Add SPL token");
    case ChainFamily::tron: return QStringLiteral("Add TRC-20 token");
    case ChainFamily::sui: return QStringLiteral("Add SUI token");
    default: return QStringLiteral("Add token");
    }
}

QString AddByContractSheet::subtitleLabel(ChainFamily family)
{
    switch (family) {
    case ChainFamily::evm:
        return QStringLiteral("Validate checksum, symbol, and decimals against on-chain metadata before adding.");
    case ChainFamily::solana:
        return QStringLiteral(
            "Add a Solana SPL mint address. If metadata is unavailable, set symbol and decimals manually.");
    case ChainFamily::tron: return QStringLiteral("Add a TRC-20 token contract address and verify symbol/decimals.");
    case ChainFamily::sui:
        return QStringLiteral("Add a SUI token using coin type (`0x..::module::coin`) or token address.");
    default: return QStringLiteral("Add a custom tracked token identifier.");
    }
}

QString AddByContractSheet::addressFieldLabel(ChainFamily family)
{
    switch (family) {
    case ChainFamily::evm: return QStringLiteral("Contract address");
    case ChainFamily::solana: return QStringLiteral("Mint address");
    case ChainFamily::tron: return QStringLiteral("Token contract address");
    case ChainFamily::sui: return QStringLiteral("Coin type or token address");
    default: return QStringLiteral("Token identifier");
    }
}

// Turns an EVM address into its checksummed form, or gives nothing when it is empty, malformed or
// fails the checksum check. The "0x" may be left out: 40 hex digits alone are accepted and get the
// prefix.
std::optional<QString> AddByContractSheet::normalizeAndValidateChecksumAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    static const QRegularExpression form(QStringLiteral("^(0x)?[0-9a-fA-F]{40}$"));
    if (!form.match(trimmed).hasMatch()) return std::nullopt;
    // A capital "0X" never gets this far, since the pattern allows only the lower-case prefix.
    const QString digits = trimmed.startsWith(u"0x") ? trimmed.mid(2) : trimmed;
    const QString prefixed = QStringLiteral("0x") + digits;
    // The digits are checked in the case they were typed, because in EIP-55 the letter case
    // carries the checksum. Lowering them first would lose the evidence of a typing error.
    if (!Eip55::isValid(prefixed)) return std::nullopt;
    // Rebuilding from lower case gives one spelling per address, whichever accepted form was
    // typed.
    return Eip55::checksumAddress(QStringView(QStringLiteral("0x") + digits.toLower()));
}

// Makes a stand-by symbol for an identifier when the user typed none. Up to 6 characters are used
// whole, so "abc" gives "TKNABC"; from longer ones the last 4 are taken, so "0x2::sui::SUI" gives
// "TKN:SUI".
QString AddByContractSheet::shortSymbol(const QString& identifier)
{
    QString text = identifier.trimmed();
    if (text.size() > 6) text = text.right(4);
    return QStringLiteral("TKN") + text.toUpper();
}

// The status text doubles as the success flag: it picks the label colour and the snack bar, and
// tells addToken whether it must validate again. A success text set in runChecks must contain one
// of these two words, and an error text must contain neither.
bool AddByContractSheet::isSuccessStatus(const QString& status)
{
    return status.contains(QLatin1String("validated"), Qt::CaseInsensitive) ||
           status.contains(QLatin1String("verified"), Qt::CaseInsensitive);
}

AddByContractSheet::AddByContractSheet(WalletProvider& wallet, QWidget* feedback, QWidget* parent)
    : QWidget(parent),
      m_wallet(&wallet),
      m_feedback(feedback),
      m_family(wallet.currentChain().chainFamily),
      m_isEvm(m_family == ChainFamily::evm)
{
    // The chain family was read once in the initialisers above. Labels, field rules and checks
    // keep using it for as long as the sheet exists.
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    const QColor red = QColor::fromRgba(WalletUiColors::error);
    setObjectName(QStringLiteral("addByContractSheet"));

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new WalletScrollArea(this);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(12);

    column->addWidget(new SheetHandle(content));
    auto* title = new StyledLabel(titleLabel(m_family), t.titleLarge.withWeight(700), content);
    title->setObjectName(QStringLiteral("addByContractTitle"));
    column->addWidget(title);
    auto* subtitle = new StyledLabel(subtitleLabel(m_family), t.bodyMedium.withColor(muted), content);
    subtitle->setWordWrap(true);
    subtitle->setTextFormat(Qt::PlainText);
    column->addWidget(subtitle);

    auto makeField = [&](const QString& label, const QString& hint, int maxLength) {
        auto* field = new WalletTextField(label, hint, UiIcon(), content);
        field->setMaxLength(maxLength);
        // Suggestions and automatic capitals would alter what is typed, and in an EVM address the
        // letter case is part of the checksum.
        field->edit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
        return field;
    };
    // Error labels are created hidden; validateForm fills them and shows or hides them.
    auto makeError = [&]() {
        auto* label = new StyledLabel(QString(), t.bodySmall.withColor(red), content);
        label->setTextFormat(Qt::PlainText);
        label->hide();
        return label;
    };

    auto* identifier = makeField(addressFieldLabel(m_family), m_isEvm ? QStringLiteral("0x...") : QString(),
                                 kIdentifierMaxLength);
    m_identifier = identifier->edit();
    m_identifier->setObjectName(QStringLiteral("identifierField"));
    column->addWidget(identifier);
    m_identifierError = makeError();
    m_identifierError->setObjectName(QStringLiteral("identifierError"));
    column->addWidget(m_identifierError);

    auto* names = new QHBoxLayout;
    names->setSpacing(12);
    auto* symbol = makeField(QStringLiteral("Symbol (optional)"), QString(), kLabelMaxLength);
    m_symbol = symbol->edit();
    m_symbol->setObjectName(QStringLiteral("symbolField"));
    auto* name = makeField(QStringLiteral("Name (optional)"), QString(), kLabelMaxLength);
    m_name = name->edit();
    m_name->setObjectName(QStringLiteral("nameField"));
    names->addWidget(symbol, 1);
    names->addWidget(name, 1);
    column->addLayout(names);

    auto* decimalsRow = new QHBoxLayout;
    decimalsRow->setSpacing(12);
    auto* decimalsColumn = new QVBoxLayout;
    decimalsColumn->setSpacing(4);
    auto* decimals = makeField(QStringLiteral("Decimals"), QString(), 12);
    m_decimals = decimals->edit();
    m_decimals->setObjectName(QStringLiteral("decimalsField"));
    // Replaces the hints set by makeField, so on-screen keyboards can offer digits. It does not
    // restrict input by itself; typedDecimals does the checking.
    m_decimals->setInputMethodHints(Qt::ImhDigitsOnly);
    decimalsColumn->addWidget(decimals);
    m_decimalsError = makeError();
    m_decimalsError->setObjectName(QStringLiteral("decimalsError"));
    decimalsColumn->addWidget(m_decimalsError);
    decimalsRow->addLayout(decimalsColumn, 1);
    m_validate = new FilledButton(QStringLiteral("Validate"), {}, FilledButton::Variant::tonal, content);
    m_validate->setObjectName(QStringLiteral("validateButton"));
    decimalsRow->addWidget(m_validate, 0, Qt::AlignBottom);
    column->addLayout(decimalsRow);

    m_detectedBox = new QWidget(content);
    auto* detectedLayout = new QHBoxLayout(m_detectedBox);
    detectedLayout->setContentsMargins(12, 8, 12, 8);
    m_detectedLabel = new StyledLabel(QString(), t.bodyMedium.withWeight(600), m_detectedBox);
    m_detectedLabel->setObjectName(QStringLiteral("detectedLabel"));
    m_detectedLabel->setTextFormat(Qt::PlainText);
    m_detectedLabel->setWordWrap(true);
    detectedLayout->addWidget(m_detectedLabel, 1);
    m_detectedBox->setObjectName(QStringLiteral("detectedBox"));
    // The selector names the box by its object name, so the background and rounding do not spread
    // to the label inside. The object name and the selector have to be changed together.
    m_detectedBox->setStyleSheet(QStringLiteral("QWidget#detectedBox { background: %1; border-radius: 10px; }")
                                     .arg(WalletUiColors::at(WalletUiColors::primary(), 0.12).name(QColor::HexArgb)));
    m_detectedBox->setAttribute(Qt::WA_StyledBackground);
    m_detectedBox->hide();
    column->addWidget(m_detectedBox);

    m_statusLabel = new StyledLabel(QString(), t.bodyMedium, content);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    m_statusLabel->hide();
    column->addWidget(m_statusLabel);

    // Stays empty until a check returns warnings; render clears it and fills it again on each
    // call.
    m_warningColumn = new QVBoxLayout;
    m_warningColumn->setSpacing(6);
    column->addLayout(m_warningColumn);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    m_cancel = new FilledButton(QStringLiteral("Cancel"), {}, FilledButton::Variant::outlined, content);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_add = new FilledButton(QStringLiteral("Add token"), {}, FilledButton::Variant::filled, content);
    m_add->setObjectName(QStringLiteral("addTokenButton"));
    for (FilledButton* b : {m_cancel, m_add}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b, 1);
    }
    column->addLayout(buttons);
    column->addStretch();
    scroll->setContent(content);
    outer->addWidget(scroll);
    m_content = content;

    for (QLineEdit* field : {m_identifier, m_symbol, m_name, m_decimals}) {
        // textChanged also fires when the program sets the text. The m_writing flag tells the
        // results filled in by validateContract from real edits, which would otherwise wipe the
        // result just shown.
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (m_writing) return;
            // What was validated is no longer what the fields say.
            clearResult();
        });
    }
    // The buttons were created without callbacks; this first call attaches them.
    render();
}

void AddByContractSheet::paintEvent(QPaintEvent*) { paintSheetPanel(this); }

QSize AddByContractSheet::sizeHint() const
{
    // Room for the detected box, the status and two warnings below what shows at first.
    return {maxSheetWidth, m_content->sizeHint().height() + 150};
}

// Forgets the last validation after an edit, so addToken cannot use values that belong to other
// input.
void AddByContractSheet::clearResult()
{
    // Counted up even when there is nothing to clear: a check may be in progress, and the new
    // number makes validateContract drop its answer.
    ++m_generation;
    const bool had = m_detectedName || m_detectedSymbol || m_detectedDecimals || m_status || !m_warnings.isEmpty();
    m_detectedName.reset();
    m_detectedSymbol.reset();
    m_detectedDecimals.reset();
    m_status.reset();
    m_warnings.clear();
    // Typing with no result on display needs no redraw.
    if (had) render();
}

void AddByContractSheet::writeField(QLineEdit* field, const QString& text)
{
    // setText emits textChanged before it returns, so the flag covers exactly this one change.
    m_writing = true;
    field->setText(text);
    m_writing = false;
}

// Brings buttons, detected box, status and warnings in line with the members. Call it after
// changing any of them; it keeps no state of its own and can be repeated freely.
void AddByContractSheet::render()
{
    const AppTheme& t = Theme::current();
    m_validate->setText(m_validating ? QStringLiteral("Validating...") : QStringLiteral("Validate"));
    // An empty callback while a check runs keeps the button from starting another. Add and Cancel
    // get the same treatment while a token is being added.
    m_validate->setOnPressed(m_validating ? std::function<void()>() : [this] { validateContract(true); });
    m_add->setOnPressed(m_adding ? std::function<void()>() : [this] { addToken(); });
    m_cancel->setOnPressed(m_adding ? std::function<void()>() : [this] { close(); });

    const bool anyDetected = m_detectedName || m_detectedSymbol || m_detectedDecimals;
    if (anyDetected) {
        const QString unknown = QStringLiteral("--");
        m_detectedLabel->setText(QStringLiteral("Detected: ") + m_detectedSymbol.value_or(unknown) +
                                 QStringLiteral(" \u2022 ") + m_detectedName.value_or(unknown) +
                                 QStringLiteral(" \u2022 ") +
                                 (m_detectedDecimals ? QString::number(*m_detectedDecimals) : unknown) +
                                 QStringLiteral(" decimals"));
    }
    m_detectedBox->setVisible(anyDetected);
    if (m_status) {
        // The colour is derived from the wording of the status through isSuccessStatus.
        m_statusLabel->setTextStyle(t.bodyMedium.withColor(isSuccessStatus(*m_status) ? t.secondary : t.error));
        m_statusLabel->setText(*m_status);
    }
    m_statusLabel->setVisible(m_status.has_value());

    // takeAt hands over the layout item but does not delete the widget it holds, so both have to
    // be deleted. Without this the warnings of earlier runs would pile up.
    while (QLayoutItem* item = m_warningColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor amber = QColor::fromRgba(WalletUiColors::warning);
    for (const QString& warning : m_warnings) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new IconView(UiIcon(Glyph::warningAmber), 18, amber, row), 0, Qt::AlignTop);
        auto* text = new StyledLabel(warning, t.bodyMedium.withColor(amber), row);
        text->setObjectName(QStringLiteral("warningLabel"));
        text->setTextFormat(Qt::PlainText);
        text->setWordWrap(true);
        line->addWidget(text, 1);
        m_warningColumn->addWidget(row);
    }
}

// Checks what can be judged without the network and shows both field errors at once. Sui
// identifiers containing "::" are accepted although they are not addresses, because a coin type
// such as "0x2::sui::SUI" has that form.
bool AddByContractSheet::validateForm()
{
    std::optional<QString> identifierError;
    const QString identifier = m_identifier->text().trimmed();
    if (identifier.isEmpty()) {
        identifierError = QStringLiteral("Required");
    } else if (m_isEvm) {
        if (!normalizeAndValidateChecksumAddress(identifier)) identifierError = QStringLiteral("Invalid EVM address/checksum");
    } else if (m_wallet && !m_wallet->validateAddressForCurrentChain(identifier) &&
               !(m_family == ChainFamily::sui && identifier.contains(QLatin1String("::")))) {
        identifierError = QStringLiteral("Invalid token identifier");
    }
    std::optional<QString> decimalsError;
    const QString decimals = m_decimals->text().trimmed();
    // Empty decimals are allowed, since runChecks takes the value from the chain or a default.
    // "37" and "abc" both lead to the same range message.
    if (!decimals.isEmpty()) {
        const std::optional<int> value = typedDecimals(decimals);
        if (!value || *value > kDecimalsMax) decimalsError = QStringLiteral("0-36");
    }
    m_identifierError->setText(identifierError.value_or(QString()));
    m_identifierError->setVisible(identifierError.has_value());
    m_decimalsError->setText(decimalsError.value_or(QString()));
    m_decimalsError->setVisible(decimalsError.has_value());
    return !identifierError && !decimalsError;
}

// Validates the input and returns the values to track; a broken rule is reported by throwing.
// Fields and members are read before the first wait, and after it only locals are used, because
// the sheet may have been closed by then. Keep it that way when adding steps.
QCoro::Task<AddByContractSheet::Outcome> AddByContractSheet::runChecks()
{
    // A guarded copy in the coroutine's own frame, which turns null if the wallet provider is
    // destroyed during a wait.
    QPointer<WalletProvider> wallet = m_wallet;
    if (!wallet) throw AppError(QStringLiteral("Wallet is locked"));
    const QString identifier = m_identifier->text().trimmed();
    if (identifier.isEmpty()) throw AppError(QStringLiteral("Token identifier is required"));
    const QString typedSymbol = m_symbol->text().trimmed();
    const QString typedName = m_name->text().trimmed();
    const QString decimalsText = m_decimals->text().trimmed();
    const std::optional<int> decimalsGiven = typedDecimals(decimalsText);
    const QString chainName = wallet->currentChain().name;

    Outcome outcome;
    if (m_isEvm) {
        const std::optional<QString> normalized = normalizeAndValidateChecksumAddress(identifier);
        if (!normalized) throw AppError(QStringLiteral("Invalid EVM contract address/checksum"));
        // Holding the shared pointer keeps this RPC service alive across the waits below, even if
        // the wallet lets go of it.
        const std::shared_ptr<RpcService> rpc = wallet->rpc();
        if (!rpc) throw AppError(QStringLiteral("No contract deployed at this address"));
        auto isContractDeployedTask = rpc->isContractDeployed(*normalized);
        const bool deployed = co_await std::move(isContractDeployedTask);
        if (!deployed) throw AppError(QStringLiteral("No contract deployed at this address"));
        auto tryGetTokenDecimalsStrictTask = rpc->tryGetTokenDecimalsStrict(*normalized);
        const std::optional<int> decimals = co_await std::move(tryGetTokenDecimalsStrictTask);
        // Decimals are the one value the contract must supply, because a wrong number would shift
        // amounts by powers of ten. Symbol and name may be absent and are filled in further down.
        if (!decimals) throw AppError(QStringLiteral("Contract does not expose ERC-20 decimals()"));
        auto tryGetTokenSymbolStrictTask = rpc->tryGetTokenSymbolStrict(*normalized);
        const std::optional<QString> onChainSymbol = co_await std::move(tryGetTokenSymbolStrictTask);
        auto tryGetTokenNameStrictTask = rpc->tryGetTokenNameStrict(*normalized);
        const std::optional<QString> onChainName = co_await std::move(tryGetTokenNameStrictTask);
        // Several waits lie behind this point, so the provider may be gone and must be checked
        // before it is used again.
        if (!wallet) throw AppError(QStringLiteral("Wallet is locked"));
        const std::optional<QString> owner = wallet->address();
        // An EVM address has 42 characters: "0x" and 40 hex digits. Another length would break the
        // padding below.
        if (!owner || owner->size() != 42) throw AppError(QStringLiteral("Wallet is locked"));
        // The call data is a 4-byte selector followed by the owner as a 32-byte word: the 40 hex
        // digits of the address are padded on the left with 24 zeros to reach 64.
        const QString data = QStringLiteral("0x70a08231") + owner->mid(2).toLower().rightJustified(64, u'0');
        bool balanceRead = true;
        const QJsonArray params{QJsonObject{{QStringLiteral("to"), *normalized}, {QStringLiteral("data"), data}},
                                QStringLiteral("latest")};
        // A trial balance read: what matters is whether the call succeeds, and the value is
        // dropped. Whatever goes wrong ends in the one message below instead of a raw RPC error.
        try {
            QCoro::Task<QJsonValue> reading = rpc->rawRequest(QStringLiteral("eth_call"), params);
            co_await std::move(reading);
        } catch (...) {
            balanceRead = false;
        }
        if (!balanceRead)
            throw AppError(QStringLiteral("This address does not appear to be a valid ERC-20 token on ") + chainName +
                           u'.');
        // The limit is tested again because the Validate button gets here without passing through
        // validateForm.
        if (decimalsGiven && *decimalsGiven > kDecimalsMax)
            throw AppError(QStringLiteral("Decimals must be between 0 and 36"));
        const QString chainSymbol = onChainSymbol.value_or(QString()).trimmed();
        // A typed symbol is a cross-check, compared without regard to case: "usdc" matches "USDC",
        // and another symbol stops the run. If the contract gave no symbol there is nothing to
        // compare.
        if (!typedSymbol.isEmpty() && onChainSymbol && typedSymbol.toUpper() != onChainSymbol->toUpper())
            throw AppError(QStringLiteral("Symbol mismatch: expected ") + *onChainSymbol + QStringLiteral(" from contract"));
        // Typed decimals must agree with the contract and are not silently replaced: 18 typed
        // against 6 on chain fails with "expected 6".
        if (decimalsGiven && *decimalsGiven != *decimals)
            throw AppError(QStringLiteral("Decimals mismatch: expected ") + QString::number(*decimals) +
                           QStringLiteral(" from contract"));
        // What the contract says wins, and typed text only fills a gap. With neither there is no
        // symbol to show, so the run ends with an error.
        outcome.symbol = !chainSymbol.isEmpty() ? chainSymbol.toUpper() : typedSymbol.toUpper();
        if (outcome.symbol.isEmpty()) throw AppError(QStringLiteral("Symbol is required when on-chain symbol is unavailable"));
        const QString chainNameText = onChainName.value_or(QString()).trimmed();
        // The order is contract name, typed name, then a name made from the symbol, such as
        // "Tracked USDC".
        outcome.name = !chainNameText.isEmpty() ? chainNameText
                       : !typedName.isEmpty()   ? typedName
                                                : QStringLiteral("Tracked ") + outcome.symbol;
        outcome.decimals = *decimals;
        outcome.status = onChainSymbol ? QStringLiteral("Contract metadata validated")
                                       : QStringLiteral("Decimals verified; symbol set manually");
        co_return outcome;
    }

    // Repeats the format rule of validateForm, including its "::" exception for Sui, because the
    // Validate button calls the checks directly.
    if (!wallet->validateAddressForCurrentChain(identifier) &&
        !(m_family == ChainFamily::sui && identifier.contains(QLatin1String("::"))))
        throw AppError(QStringLiteral("Token identifier format is invalid for this network"));
    if (decimalsGiven && *decimalsGiven > kDecimalsMax) throw AppError(QStringLiteral("Decimals must be between 0 and 36"));
    // Here typed text comes before anything derived, the reverse of the EVM branch above.
    outcome.symbol = !typedSymbol.isEmpty() ? typedSymbol.toUpper() : shortSymbol(identifier);
    outcome.name = !typedName.isEmpty() ? typedName : QStringLiteral("Tracked ") + outcome.symbol;
    // Without typed decimals the start value is 9 on Solana and 6 elsewhere. On Solana it does not
    // last, since the mint's own number replaces it below.
    outcome.decimals = decimalsGiven.value_or(m_family == ChainFamily::solana ? 9 : 6);
    if (m_family == ChainFamily::solana) {
        ChainRegistry& registry = ChainRegistry::instance();
        // The registry is initialised before its RPC address is read on the next lines.
        auto initTask = registry.init();
        co_await std::move(initTask);
        // The RPC service and the token service built on it are both locals of this coroutine, so
        // they live until the mint has been read.
        SolanaRpcService rpc = SolanaRpcService::withFallbacks(registry.rpcUrl(ChainFamily::solana));
        SolanaTokenService tokens(rpc);
        auto getMintMetadataTask = tokens.getMintMetadata(identifier);
        const std::optional<SolanaMintMetadata> mint = co_await std::move(getMintMetadataTask);
        if (!mint) throw AppError(QStringLiteral("Mint account not found or is not an SPL token mint"));
        // As on EVM, typed decimals that disagree stop the run. Left empty, the mint's number is
        // used.
        if (decimalsGiven && *decimalsGiven != mint->decimals)
            throw AppError(QStringLiteral("Decimals mismatch: expected ") + QString::number(mint->decimals) +
                           QStringLiteral(" from mint"));
        // A mint without a symbol or name of its own keeps the identifier-based ones.
        if (!typedSymbol.isEmpty()) outcome.symbol = typedSymbol.toUpper();
        else if (!mint->symbol.trimmed().isEmpty()) outcome.symbol = mint->symbol.trimmed().toUpper();
        // A typed name is kept even when the mint has one; the mint's name replaces only the
        // made-up "Tracked" name.
        if (!typedName.isEmpty()) outcome.name = typedName;
        else if (!mint->name.trimmed().isEmpty()) outcome.name = mint->name.trimmed();
        outcome.decimals = mint->decimals;
        // The two authorities are independent, so a mint can get both warnings. Warnings do not
        // turn the result into a failure; the token can still be added.
        if (mint->hasMintAuthority)
            outcome.warnings.append(
                QStringLiteral("\u26A0\uFE0F This token can have new supply minted by its authority. Proceed with caution."));
        if (mint->hasFreezeAuthority)
            outcome.warnings.append(QStringLiteral("\u26A0\uFE0F This token's authority can freeze your balance."));
        outcome.status = QStringLiteral("Mint verified");
    } else {
        // For the remaining families only the format was checked and nothing was read from the
        // chain, so symbol, name and decimals are the typed values or the defaults.
        outcome.status = QStringLiteral("Identifier validated");
    }
    co_return outcome;
}

// Runs the checks and shows their result in the sheet. The Validate button asks for a snack bar as
// well; addToken passes false and goes by the detected values.
QCoro::Task<void> AddByContractSheet::validateContract(bool showFeedback)
{
    QPointer<AddByContractSheet> self(this);
    m_validating = true;
    m_status.reset();
    m_warnings.clear();
    render();
    // Remembers which state of the fields is being checked. clearResult raises the number on an
    // edit, so a difference afterwards means the answer belongs to older input.
    const quint64 generation = m_generation;
    std::optional<Outcome> outcome;
    QString failure;
    try {
        QCoro::Task<Outcome> checks = runChecks();
        outcome = co_await std::move(checks);
    } catch (const std::exception& e) {
        // A failure is kept as text, so success and failure carry on along one path below, with a
        // single test that the sheet still exists.
        failure = errorTextForm(e);
    } catch (...) {
        failure = errorTextForm(std::current_exception());
    }
    // No member may be touched before this test, as the sheet can be closed while the checks run.
    if (!self) co_return;
    // An edit while the checks ran made their answer stale; it is dropped.
    if (generation == m_generation) {
        if (outcome) {
            // The final values are written back through writeField, which leaves both the result
            // and the generation untouched.
            writeField(m_symbol, outcome->symbol);
            writeField(m_name, outcome->name);
            writeField(m_decimals, QString::number(outcome->decimals));
            m_detectedName = outcome->name;
            m_detectedSymbol = outcome->symbol;
            m_detectedDecimals = outcome->decimals;
            m_status = outcome->status;
            m_warnings = outcome->warnings;
        } else {
            // Without detected values addToken stops, so a failed check cannot be followed by
            // adding an earlier result.
            m_detectedName.reset();
            m_detectedSymbol.reset();
            m_detectedDecimals.reset();
            m_warnings.clear();
            m_status = failure;
        }
    }
    // Done for a stale answer too; otherwise the button would stay on "Validating..." for good.
    m_validating = false;
    render();
    // Emitted after failed and stale runs as well, so it marks the end of a run and not its
    // success.
    Q_EMIT validated();
    if (showFeedback && m_status) {
        // If the sheet is no longer visible, the message goes to the widget that opened it.
        QWidget* context = isVisible() ? static_cast<QWidget*>(this) : m_feedback.data();
        if (isSuccessStatus(*m_status))
            WalletSnackBar::success(context, *m_status);
        else
            WalletSnackBar::error(context, *m_status);
    }
}

// Adds the token in this order: form check, validation if no successful result is present, wallet
// update, then closing the sheet. It stores the detected values, not the raw text of the symbol,
// name and decimals fields.
QCoro::Task<void> AddByContractSheet::addToken()
{
    if (m_adding) co_return;
    QPointer<AddByContractSheet> self(this);
    if (!validateForm()) co_return;
    // A successful result can be reused because any edit clears it; a present success status
    // therefore belongs to the current fields.
    if (!m_status || !isSuccessStatus(*m_status)) {
        auto validateContractTask = validateContract(false);
        co_await std::move(validateContractTask);
        if (!self) co_return;
    }
    // Reached with missing values when validation failed or when an edit during the check caused
    // its answer to be dropped.
    if (!m_detectedSymbol || !m_detectedDecimals || !m_detectedName) {
        WalletSnackBar::error(this, QStringLiteral("Token validation failed"));
        co_return;
    }
    const QString identifier = m_identifier->text().trimmed();
    if (identifier.isEmpty() || !m_wallet) co_return;
    // A copy, because an edit during the wait below clears the detected symbol while the closing
    // message still needs it.
    const QString symbol = *m_detectedSymbol;
    // Must be asked before adding, since afterwards the token would count as tracked in either
    // case. It chooses between "updated" and "Added" in the message.
    const bool tracked = m_wallet->isTokenTracked(identifier);
    m_adding = true;
    render();
    QPointer<QWidget> feedback = m_feedback;
    try {
        QCoro::Task<void> adding =
            m_wallet->addTrackedToken(identifier, *m_detectedDecimals, *m_detectedName, symbol, std::nullopt);
        co_await std::move(adding);
    } catch (const std::exception& e) {
        if (!self) co_return;
        WalletSnackBar::error(this, UserFacingError::from(e, UserFacingContext::wallet));
        // The sheet stays open with its input and the buttons come back, so the user can try
        // again.
        m_adding = false;
        render();
        co_return;
    }
    if (!self) co_return;
    m_adding = false;
    render();
    // When the widget that opened the sheet is gone or hidden, there is nowhere to show the
    // message, and the method ends here without closing the sheet.
    if (!feedback || !feedback->isVisible()) co_return;
    // The message after this uses the local feedback pointer, so it does not depend on the sheet
    // still existing once it is closed.
    close();
    WalletSnackBar::success(feedback.data(), tracked ? symbol + QStringLiteral(" updated")
                                                     : QStringLiteral("Added ") + symbol + QStringLiteral(" to tracked assets"));
}

void AddByContractSheet::close()
{
    // Outside an overlay there is nothing to close and the call does nothing.
    if (Overlay* overlay = Overlay::of(this)) overlay->close();
}

// ---- TokenManagementScreen ---------------------------------------------------------------

QString TokenManagementScreen::filterLabel(Filter filter)
{
    switch (filter) {
    case Filter::all: return QStringLiteral("All Tokens");
    case Filter::pinned: return QStringLiteral("Pinned");
    case Filter::hidden: return QStringLiteral("Hidden");
    case Filter::spam: return QStringLiteral("Spam");
    }
    // The switch covers the four filters without a default, which lets compilers warn about a new
    // one. This line is for a value outside the enum.
    return {};
}

QString TokenManagementScreen::addTooltip(ChainFamily family)
{
    switch (family) {
    case ChainFamily::evm: return QStringLiteral("Add token by contract");
    case ChainFamily::solana: return QStringLiteral("Add SPL token by mint");
    // Bitcoin gets an explanation instead of an action, because rebuild leaves the add buttons
    // without a callback on that family.
    case ChainFamily::bitcoin: return QStringLiteral("Bitcoin has native BTC only");
    case ChainFamily::tron: return QStringLiteral("Add TRC-20 token");
    case ChainFamily::sui: return QStringLiteral("Add SUI token");
    default: return QStringLiteral("Add custom tracked token");
    }
}

QString TokenManagementScreen::addButtonLabel(ChainFamily family)
{
    switch (family) {
    case ChainFamily::evm: return QStringLiteral("Add by contract");
    case ChainFamily::solana: return QStringLiteral("Add SPL token");
    case ChainFamily::bitcoin: return QStringLiteral("BTC native only");
    case ChainFamily::tron: return QStringLiteral("Add TRC-20 token");
    case ChainFamily::sui: return QStringLiteral("Add SUI token");
    default: return QStringLiteral("Add tracked token");
    }
}

// The position in this list ties each asset to its chip: the constructor creates the chips in this
// order and rebuild looks up the symbol by the same index.
const QList<QPair<QString, QString>>& TokenManagementScreen::spotlightAssets()
{
    static const QList<QPair<QString, QString>> assets{
        {QStringLiteral("BTC"), QStringLiteral("Bitcoin")}, {QStringLiteral("ETH"), QStringLiteral("Ethereum")},
        {QStringLiteral("SOL"), QStringLiteral("Solana")},  {QStringLiteral("SUI"), QStringLiteral("Sui")},
        {QStringLiteral("TRX"), QStringLiteral("Tron")},    {QStringLiteral("USDT"), QStringLiteral("Tether")},
        {QStringLiteral("USDC"), QStringLiteral("USD Coin")}};
    return assets;
}

// Builds the widgets first, then connects to the wallet and calls rebuild once. That order
// matters, because rebuild uses the chips, buttons, list and empty state without checking that
// they exist.
TokenManagementScreen::TokenManagementScreen(WalletProvider& wallet, bool openAddByContractOnStart, QWidget* parent)
    : QWidget(parent), m_wallet(&wallet), m_openAddByContractOnStart(openAddByContractOnStart)
{
    const AppTheme& t = Theme::current();
    const QColor muted = QColor::fromRgba(WalletUiColors::muted);
    setObjectName(QStringLiteral("tokenManagementScreen"));

    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new PageAppBar(QStringLiteral("Manage Tokens"), inner);
    m_titleAdd = new IconButton(glyphOf(UiIcon(Glyph::add)), QString(), {}, bar);
    m_titleAdd->setObjectName(QStringLiteral("titleAddAction"));
    bar->addAction(m_titleAdd);
    page->addWidget(bar);

    auto* scroll = new WalletScrollArea(inner);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 24);
    column->setSpacing(12);

    auto* controls = new QWidget;
    auto* controlColumn = new QVBoxLayout(controls);
    controlColumn->setContentsMargins(0, 0, 0, 0);
    controlColumn->setSpacing(12);
    auto* search = new WalletTextField(QString(), QStringLiteral("Search token name, symbol, or identifier"),
                                       UiIcon(Glyph::search), controls);
    search->setMaxLength(kIdentifierMaxLength);
    m_search = search->edit();
    m_search->setObjectName(QStringLiteral("tokenSearchField"));
    // rebuild needs widgets that are created further down, so the search text must not be set
    // before the constructor has finished.
    connect(m_search, &QLineEdit::textChanged, this, [this] { rebuild(); });
    controlColumn->addWidget(search);

    auto* stats = new QWidget(controls);
    auto* statsLayout = new FlowLayout(stats, 8);
    // The three counters are pinned, hidden and spam in that order; rebuild addresses them by
    // index. They have no tap callback and so do not react to presses.
    for (int i = 0; i < 3; ++i) {
        auto* chip = new Chip(QString(), QString(), {}, stats);
        statsLayout->addWidget(chip);
        m_statChips.append(chip);
    }
    controlColumn->addWidget(stats);

    controlColumn->addWidget(new StyledLabel(QStringLiteral("Home spotlight assets"), t.titleMedium.withWeight(700), controls));
    auto* spotlight = new QWidget(controls);
    auto* spotlightLayout = new FlowLayout(spotlight, 8);
    for (const auto& [symbol, name] : spotlightAssets()) {
        const QString chipSymbol = symbol;
        auto* chip = new Chip(symbol, symbol.left(1), {}, spotlight);
        chip->setToolTip(name);
        chip->setObjectName(QStringLiteral("spotlight-") + symbol);
        // The callback needs the chip's own pointer, so the chip is created without one, which
        // makes it inert, and is switched back on here.
        chip->setInteractive(true);
        chip->setOnTap([this, chipSymbol, chip] {
            // The tap asks for the opposite of what is shown but does not change the chip; rebuild
            // sets the selection from the wallet.
            const bool enable = !chip->isSelected();
            // This coroutine takes parameters instead of captures on purpose: parameters are
            // copied into its frame, while captures would vanish with the temporary lambda at the
            // first wait.
            [](QPointer<TokenManagementScreen> screen, QString symbol, bool enable) -> QCoro::Task<void> {
                if (!screen || !screen->m_wallet) co_return;
                try {
                    auto setHomeSpotlightSymbolEnabledTask = screen->m_wallet->setHomeSpotlightSymbolEnabled(symbol, enable);
                    co_await std::move(setHomeSpotlightSymbolEnabledTask);
                } catch (const std::exception& e) {
                    // The screen may have been closed during the wait, in which case the error has
                    // nowhere to go.
                    if (screen) WalletSnackBar::error(screen, UserFacingError::from(e, UserFacingContext::wallet));
                }
            }(this, chipSymbol, enable);
        });
        spotlightLayout->addWidget(chip);
        m_spotlightChips.append(chip);
    }
    controlColumn->addWidget(spotlight);

    auto* filters = new QWidget(controls);
    auto* filterLayout = new FlowLayout(filters, 8);
    for (Filter filter : {Filter::all, Filter::pinned, Filter::hidden, Filter::spam}) {
        auto* chip = new Chip(filterLabel(filter), QString(), [this, filter] { setFilter(filter); }, filters);
        // The object name contains the visible label, for example "filter-Pinned", so rewording a
        // label also renames the chip for code that looks it up.
        chip->setObjectName(QStringLiteral("filter-") + filterLabel(filter));
        filterLayout->addWidget(chip);
        m_filterChips.append(chip);
    }
    controlColumn->addWidget(filters);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_addButton = new FilledButton(QString(), {}, FilledButton::Variant::tonal, controls);
    m_addButton->setObjectName(QStringLiteral("addByContractButton"));
    m_quickImport = new FilledButton(QStringLiteral("Quick import"), [this] { openQuickImportSheet(); },
                                     FilledButton::Variant::outlined, controls);
    m_quickImport->setObjectName(QStringLiteral("quickImportButton"));
    for (FilledButton* b : {m_addButton, m_quickImport}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(b, 1);
    }
    controlColumn->addLayout(buttons);
    column->addWidget(new AppCard(controls));

    auto* tip = new StyledLabel(QStringLiteral("Tip: swipe right to pin, swipe left to hide."), t.bodySmall.withColor(muted),
                                content);
    tip->setWordWrap(true);
    column->addWidget(tip);

    // The first callback creates a row and the second fills it from m_listed by index. Rows can be
    // refilled, so nothing about a particular token belongs in the first one.
    m_list = new KeyedWidgetList(
        [this](int) -> QWidget* {
            auto* card = new TokenManageCard({});
            // The actions ask the card for its token when they run, not when they are created, so
            // they stay right after the card has been refilled. The guarded pointer covers a card
            // that was removed.
            QPointer<TokenManageCard> ref(card);
            card->setActions({[this, ref] { if (ref) pin(ref->token().address); },
                              [this, ref] { if (ref) hideOrUnhide(ref->token().address); },
                              [this, ref] { if (ref) spamOrTrust(ref->token().address); }});
            return card;
        },
        [this](QWidget* row, int index) {
            // Rows are filled by their position in m_listed, so rebuild must assign that list
            // before passing the keys on.
            if (!m_wallet || index >= m_listed.size()) return;
            const TokenModel& token = m_listed.at(index);
            static_cast<TokenManageCard*>(row)->showToken(token, m_wallet->currentChain().chainId,
                                                          m_wallet->fiatCurrency(),
                                                       m_busy.contains(token.address.toLower()),
                                                       m_wallet->isTokenFavorite(token.address),
                                                       m_wallet->isTokenHidden(token.address),
                                                       m_wallet->isTokenSpam(token.address));
        },
        content);
    m_list->setSpacing(10);
    column->addWidget(m_list);
    m_empty = new EmptyState(UiIcon(Glyph::search), QStringLiteral("No matching tokens"),
                             QStringLiteral("Try another symbol, name, or contract address."), QString(), {}, content);
    column->addWidget(m_empty);
    column->addStretch();
    scroll->setContent(content);
    page->addWidget(scroll, 1);
    (new PullToRefresh(scroll, [this] { return pullToRefresh(); }, true, this))->addRefreshKey(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));

    // Changes from anywhere else in the app, such as a switch of chain, arrive through this signal
    // and refresh the whole screen.
    connect(&wallet, &WalletProvider::changed, this, [this] { rebuild(); });
    rebuild();
}

void TokenManagementScreen::setFilter(Filter filter)
{
    if (filter == m_filter) return;
    m_filter = filter;
    rebuild();
}

// Picks the tokens to show: native coins are left out, then the filter and the search text both
// have to match. The search looks for the text anywhere in name, symbol or address, ignoring case
// and outer spaces.
QList<TokenModel> TokenManagementScreen::listedTokens() const
{
    QList<TokenModel> listed;
    if (!m_wallet) return listed;
    const QString query = m_search->text().trimmed().toLower();
    for (const TokenModel& token : m_wallet->tokens()) {
        if (token.isNative) continue;
        switch (m_filter) {
        case Filter::all: break;
        case Filter::pinned:
            // Inside the switch, continue moves on to the next token in the loop, while break only
            // leaves the switch and goes on to the search test.
            if (!m_wallet->isTokenFavorite(token.address)) continue;
            break;
        case Filter::hidden:
            if (!m_wallet->isTokenHidden(token.address)) continue;
            break;
        case Filter::spam:
            if (!m_wallet->isTokenSpam(token.address)) continue;
            break;
        }
        if (!query.isEmpty() && !token.name.toLower().contains(query) && !token.symbol.toLower().contains(query) &&
            !token.address.toLower().contains(query))
            continue;
        listed.append(token);
    }
    // Highest value first, with an unknown value counted as 0. The stable sort keeps the wallet's
    // order among equals: 5, unknown, 120, 0 becomes 120, 5, unknown, 0, so rows do not swap
    // places between rebuilds.
    std::stable_sort(listed.begin(), listed.end(), [](const TokenModel& a, const TokenModel& b) {
        return a.balanceUsd().value_or(0) > b.balanceUsd().value_or(0);
    });
    return listed;
}

// Searches the rows shown at present, ignoring the case of the address. The result is null when
// search or filter has left the token out.
TokenManageCard* TokenManagementScreen::cardFor(const QString& address) const
{
    for (int i = 0; i < m_list->count(); ++i) {
        auto* card = static_cast<TokenManageCard*>(m_list->rowAt(i));
        if (card && card->token().address.compare(address, Qt::CaseInsensitive) == 0) return card;
    }
    return nullptr;
}

// The one place that brings the screen in line with the wallet, the filter and the search text. It
// derives everything anew, so callers change their state first and then call it.
void TokenManagementScreen::rebuild()
{
    if (!m_wallet) return;
    const ChainFamily family = m_wallet->currentChain().chainFamily;
    const bool bitcoin = family == ChainFamily::bitcoin;
    m_titleAdd->setToolTip(addTooltip(family));
    m_titleAdd->setAccessibleName(addTooltip(family));
    // Bitcoin has no tokens to add, so both add buttons get an empty callback.
    // openAddByContractSheet checks again, because it can be reached without these buttons.
    m_titleAdd->setOnPressed(bitcoin ? std::function<void()>() : [this] { openAddByContractSheet(); });
    m_addButton->setText(addButtonLabel(family));
    m_addButton->setOnPressed(bitcoin ? std::function<void()>() : [this] { openAddByContractSheet(); });
    m_quickImport->setVisible(family == ChainFamily::evm);

    // The count covers the wallet's current non-native tokens whatever the search and filter say,
    // so it can be higher than the number of cards shown.
    int pinned = 0;
    for (const TokenModel& token : m_wallet->tokens())
        if (!token.isNative && m_wallet->isTokenFavorite(token.address)) ++pinned;
    static_cast<Chip*>(m_statChips[0])->setLabel(QStringLiteral("Pinned ") + QString::number(pinned));
    static_cast<Chip*>(m_statChips[1])->setLabel(QStringLiteral("Hidden ") +
                                                 QString::number(m_wallet->hiddenTokenAssets().size()));
    static_cast<Chip*>(m_statChips[2])->setLabel(QStringLiteral("Spam ") +
                                                 QString::number(m_wallet->spamTokenAssets().size()));
    for (int i = 0; i < m_spotlightChips.size(); ++i)
        static_cast<Chip*>(m_spotlightChips[i])
            ->setSelected(m_wallet->isHomeSpotlightSymbolEnabled(spotlightAssets().at(i).first));
    // This order must match the one in which the constructor creates the filter chips, as the two
    // are paired by index.
    const QList<Filter> order{Filter::all, Filter::pinned, Filter::hidden, Filter::spam};
    for (int i = 0; i < m_filterChips.size(); ++i) static_cast<Chip*>(m_filterChips[i])->setSelected(order[i] == m_filter);

    m_listed = listedTokens();
    QStringList keys;
    keys.reserve(m_listed.size());
    // The key is the token's address, so a card stays with its token when sorting moves it to
    // another position.
    for (const TokenModel& token : m_listed) keys.append(QStringLiteral("manage-") + token.address);
    // Has to follow the assignment of m_listed, from which the fill callback reads.
    m_list->setKeys(keys);
    m_list->setVisible(!m_listed.isEmpty());
    m_empty->setVisible(m_listed.isEmpty());
}

// Runs one wallet change for a token: the address is marked busy, the action awaited, the mark
// removed and a failure shown. Both parameters are taken by value so that they live in this
// coroutine's frame until it ends.
QCoro::Task<void> TokenManagementScreen::runTokenAction(QString address, std::function<QCoro::Task<void>()> action)
{
    QPointer<TokenManagementScreen> self(this);
    // Lower case, because the card fill looks the address up in that form; another spelling would
    // leave the card enabled.
    const QString key = address.toLower();
    m_busy.insert(key);
    rebuild();
    std::optional<QString> failure;
    try {
        // The action is itself a coroutine that reads its captures from the function object. The
        // action parameter keeps that object alive until the wait is over.
        QCoro::Task<void> running = action();
        co_await std::move(running);
    } catch (const std::exception& e) {
        failure = UserFacingError::from(e, UserFacingContext::wallet);
    } catch (...) {
        failure = UserFacingError::from(std::current_exception(), UserFacingContext::wallet);
    }
    if (!self) co_return;
    // Removed after success and failure alike and before the rebuild, so the card gets its buttons
    // back.
    m_busy.remove(key);
    rebuild();
    if (failure) WalletSnackBar::error(this, *failure);
}

// Toggles the favourite mark, so the same call pins and unpins. The returned task is not awaited:
// QCoro tasks start at once and carry on by themselves, with errors handled in runTokenAction.
void TokenManagementScreen::pin(const QString& address)
{
    QPointer<WalletProvider> wallet = m_wallet;
    // The action captures a guarded wallet pointer and a copy of the address instead of the
    // screen, so it can finish after the screen has been closed.
    runTokenAction(address, [wallet, address]() -> QCoro::Task<void> {
        if (!wallet) co_return;
        auto toggleTokenFavoriteTask = wallet->toggleTokenFavorite(address);
        co_await std::move(toggleTokenFavoriteTask);
    });
}

void TokenManagementScreen::hideOrUnhide(const QString& address)
{
    QPointer<WalletProvider> wallet = m_wallet;
    runTokenAction(address, [wallet, address]() -> QCoro::Task<void> {
        if (!wallet) co_return;
        HideTokenUseCase useCase(std::make_shared<ProviderTokenRepository>(*wallet));
        // The direction is chosen from the wallet's state when the action runs, not from the label
        // on the button.
        if (wallet->isTokenHidden(address)) {
            auto unhideTask = useCase.unhide(address);
            co_await std::move(unhideTask);
        } else {
            auto hideTask = useCase.hide(address);
            co_await std::move(hideTask);
        }
    });
}

void TokenManagementScreen::spamOrTrust(const QString& address)
{
    QPointer<WalletProvider> wallet = m_wallet;
    runTokenAction(address, [wallet, address]() -> QCoro::Task<void> {
        if (!wallet) co_return;
        // Asked when the action runs, as for hiding. Unlike hiding, this goes straight to the
        // wallet without a use case in between.
        if (wallet->isTokenSpam(address)) {
            auto unmarkTokenAsSpamTask = wallet->unmarkTokenAsSpam(address);
            co_await std::move(unmarkTokenAsSpamTask);
        } else {
            auto markTokenAsSpamTask = wallet->markTokenAsSpam(address);
            co_await std::move(markTokenAsSpamTask);
        }
    });
}

QCoro::Task<void> TokenManagementScreen::pullToRefresh()
{
    if (!m_wallet) co_return;
    try {
        auto refreshWalletDataTask = m_wallet->refreshWalletData(false);
        co_await std::move(refreshWalletDataTask);
    } catch (...) {
        // A failed refresh shows through wallet state's data state; the list keeps its rows.
    }
}

QCoro::Task<void> TokenManagementScreen::openAddByContractSheet()
{
    QPointer<TokenManagementScreen> self(this);
    if (!m_wallet) co_return;
    // Needed besides the disabled buttons, because showEvent can open the sheet at start without a
    // tap.
    if (m_wallet->currentChain().chainFamily == ChainFamily::bitcoin) {
        if (isVisible())
            WalletSnackBar::info(this, QStringLiteral(
                                           "Bitcoin does not use token contracts. BTC is already available as a native asset."));
        co_return;
    }
    // Prefers the overlay host this screen belongs to and falls back to the root one. With neither
    // there is nothing to show the sheet in.
    OverlayHost* host = OverlayHost::of(this);
    if (!host) host = OverlayHost::root();
    if (!host) co_return;
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = AddByContractSheet::maxSheetWidth;
    options.maxHeightFraction = 1.0;
    // The screen is passed as the feedback widget, so the success message can appear on it after
    // the sheet has closed.
    Overlay* overlay = host->showSheet(new AddByContractSheet(*m_wallet, this), options);
    // Waiting for the overlay's completed signal makes this task last as long as the sheet, so a
    // caller that awaits it resumes after the sheet is done.
    auto CompletionAwaiterTask = detail::CompletionAwaiter(overlay, &Overlay::completed);
    co_await std::move(CompletionAwaiterTask);
}

QCoro::Task<void> TokenManagementScreen::openQuickImportSheet()
{
    QPointer<TokenManagementScreen> self(this);
    if (!m_wallet) co_return;
    // The quick import sheet is for EVM chains; on another family the contract sheet opens
    // instead. rebuild hides the button there, so this covers calls by other routes.
    if (m_wallet->currentChain().chainFamily != ChainFamily::evm) {
        auto openAddByContractSheetTask = openAddByContractSheet();
        co_await std::move(openAddByContractSheetTask);
        co_return;
    }
    // A copy, so the chain's values do not depend on the wallet while the sheet is being set up.
    const ChainModel chain = m_wallet->currentChain();
    QCoro::Task<std::optional<CustomToken>> sheet = AddCustomTokenSheet::show(this, chain.chainId, chain.name, chain.rpcUrl);
    const std::optional<CustomToken> token = co_await std::move(sheet);
    // The sheet may stay open for a long time. Nothing is added if it returned no token or if the
    // screen or wallet has gone or the screen is hidden meanwhile.
    if (!self || !token || !isVisible() || !m_wallet) co_return;
    // Asked before adding, for the same reason as in addToken: it decides between "updated" and
    // "Added".
    const bool tracked = m_wallet->isTokenTracked(token->address);
    try {
        QCoro::Task<void> adding = m_wallet->addTrackedToken(token->address, static_cast<int>(token->decimals), token->name,
                                                             token->symbol, token->logoUrl);
        co_await std::move(adding);
    } catch (const std::exception& e) {
        if (self) WalletSnackBar::error(this, UserFacingError::from(e, UserFacingContext::wallet));
        co_return;
    }
    if (!self) co_return;
    WalletSnackBar::success(this, tracked ? token->symbol + QStringLiteral(" updated")
                                          : QStringLiteral("Added ") + token->symbol + QStringLiteral(" to tracked assets"));
}

void TokenManagementScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, but the sheet opens by itself only on the first show.
    if (!m_openAddByContractOnStart || m_startSheetScheduled) return;
    m_startSheetScheduled = true;
    QPointer<TokenManagementScreen> self(this);
    // The zero timer lets the show event finish before the sheet opens. With this screen as its
    // context the timer is dropped if the screen is destroyed, and the visibility test covers a
    // screen hidden again in between.
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible()) self->openAddByContractSheet();
    });
}

} // namespace corvane
