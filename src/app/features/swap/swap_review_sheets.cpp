/*
 * Shows a swap for confirmation and its outcome afterwards, and holds the text and number helpers
 * those views rely on. The review sheet creates its widgets once; setView then pushes a complete
 * view into them and can be called again whenever something changes. What the user does leaves the
 * review sheet through the callbacks in Actions. The success sheet is filled once in its
 * constructor and not updated later. The success sheet and the message dialog close the overlay
 * around them, the dialog with the index of the button pressed.
 */
#include "features/swap/swap_review_sheets.h"

#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/icon_view.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/theme.h"
#include "utils/decimal_amount.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/runtime_mode_banner.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Used through fromRgba, which takes the alpha from the top byte, so the leading FF has to stay
// for an opaque colour. Red marks severe or blocking states, amber marks warnings and green is
// used for the check mark.
constexpr QRgb kRed = 0xFFFF4D6A;
constexpr QRgb kAmber = 0xFFF5A623;
constexpr QRgb kGreen = 0xFF00D98B;

// Plain text format matters here because error texts and route or provider names arrive from the
// caller and should show literally, even if they contain something like markup.
StyledLabel* plain(const QString& text, const TextStyle& style, QWidget* parent, bool wrap = false)
{
    auto* l = new StyledLabel(text, style, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    return l;
}

// setView pushes all fields each time; leaving equal texts alone spares the labels needless
// updates.
void setText(StyledLabel* label, const QString& text)
{
    if (label->text() != text) label->setText(text);
}

QWidget* dragHandle(QWidget* parent)
{
    auto* handle = new QWidget(parent);
    handle->setFixedSize(40, 4);
    // Without this a plain child QWidget would not paint the palette colour set below, and the
    // handle would not show.
    handle->setAutoFillBackground(true);
    QPalette palette = handle->palette();
    palette.setColor(QPalette::Window, WalletUiColors::at(Theme::current().onSurfaceVariant, 0.5));
    handle->setPalette(palette);
    return handle;
}

/// A tinted, rounded box with an icon and a wrapped text in one accent colour.
class NoticeBox : public QWidget {
public:
    // The text starts empty; the owner fills it through text(). Icon and text use the accent at
    // full strength, the box behind them uses faint shades of it.
    NoticeBox(UiIcon icon, QColor accent, QWidget* parent) : QWidget(parent), m_accent(accent)
    {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(10);
        row->addWidget(new IconView(icon, 18, accent, this), 0, Qt::AlignTop);
        m_text = plain(QString(), Theme::current().bodySmall.withColor(accent), this, true);
        row->addWidget(m_text, 1);
    }
    StyledLabel* text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // Moved in by half a pixel so that the 1-pixel border, which is centred on the path, stays
        // within the widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(shape, WalletUiColors::at(m_accent, 0.12));
        p.setPen(QPen(WalletUiColors::at(m_accent, 0.4), 1));
        p.drawPath(shape);
    }

private:
    QColor m_accent;
    StyledLabel* m_text;
};

// Shared by both sheets. It opens a painter on the widget, so it has to be called from that
// widget's paintEvent.
void paintSheetSurface(QWidget* widget)
{
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The rounded shape and the rectangle over the lower half overlap; the default odd-even rule
    // would leave a hole there. Together they give round top corners and square bottom ones.
    shape.setFillRule(Qt::WindingFill);
    shape.addRoundedRect(QRectF(widget->rect()), 20, 20);
    shape.addRect(QRectF(0, widget->height() / 2.0, widget->width(), widget->height() / 2.0));
    p.fillPath(shape, QColor::fromRgba(WalletUiColors::sheet));
}

// There is no default case, so a compiler can warn when a mode is added. Simulation leaves the
// switch and shares the final return with any value not listed.
RuntimeModeBannerType bannerType(SwapReviewView::Mode mode)
{
    switch (mode) {
    case SwapReviewView::Mode::unavailable:
        return RuntimeModeBannerType::unavailable;
    case SwapReviewView::Mode::estimated:
        return RuntimeModeBannerType::estimated;
    case SwapReviewView::Mode::live:
        return RuntimeModeBannerType::live;
    case SwapReviewView::Mode::simulation:
        break;
    }
    return RuntimeModeBannerType::simulation;
}

// Goes with bannerType: both need a case for each mode, or the banner's style and text would
// disagree.
QString bannerText(SwapReviewView::Mode mode)
{
    switch (mode) {
    case SwapReviewView::Mode::unavailable:
        return QStringLiteral("Data unavailable — try refreshing or check your connection.");
    case SwapReviewView::Mode::estimated:
        return QStringLiteral("Estimated mode — live provider pricing is temporarily unavailable.");
    case SwapReviewView::Mode::live:
        return QStringLiteral("Connected to providers and live settlement.");
    case SwapReviewView::Mode::simulation:
        break;
    }
    return QStringLiteral("Simulation mode — no live settlement or on-chain broadcast is performed.");
}

} // namespace

// ---- helpers ---------------------------------------------------------------------------------

namespace swap_review {

// The number of decimals between the smallest unit and the main coin, for example 9 from lamports
// to SOL and 8 from satoshis to BTC. Any family not listed gets 18, as for wei, so a new family
// with another scale needs its own case.
int nativeDecimals(ChainFamily family)
{
    switch (family) {
    case ChainFamily::solana:
    case ChainFamily::sui:
        return 9;
    case ChainFamily::bitcoin:
        return 8;
    case ChainFamily::tron:
        return 6;
    case ChainFamily::monero:
        return 12;
    default:
        return 18;
    }
}

// Despite the name, the amount is in the smallest unit of the given family, not necessarily wei.
// The last argument is capped at 8 and does not exceed the decimals: 18 decimals pass 8, Tron's 6
// pass 6.
QString formatNativeFromWei(const BigInt& amount, ChainFamily family)
{
    const int decimals = nativeDecimals(family);
    return formatAtomicUnits(amount, decimals, std::min(decimals, 8));
}

// The length is tested after trimming. Up to 14 characters come back whole; a 42-character address
// becomes its first 6, an ellipsis and its last 4.
QString shortAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.size() < 15) return trimmed;
    return trimmed.left(6) + QStringLiteral("…") + trimmed.right(4);
}

// Looks for "execution reverted" first and then for the looser "revert", and returns the whole
// text if neither is followed by anything. "execution reverted: Too little received" gives "Too
// little received".
QString extractRevertReason(const QString& errorText)
{
    // Within one line: the marker, an optional colon (after white space for "revert"), white
    // space, then the rest of the line; the first marker with a non-empty rest wins.
    auto restAfter = [&errorText](const QString& marker, bool optionalEd) -> QString {
        qsizetype from = 0;
        while (true) {
            const qsizetype at = errorText.indexOf(marker, from, Qt::CaseInsensitive);
            if (at < 0) return QString();
            qsizetype i = at + marker.size();
            // Takes "reverted" as well as "revert". Without this step "reverted: STF" would give
            // "ed: STF".
            if (optionalEd && errorText.mid(i, 2).compare(QLatin1String("ed"), Qt::CaseInsensitive) == 0) i += 2;
            // Stops at a line feed. Otherwise a marker at the end of a line would take the next
            // line as its reason.
            auto skipBlanks = [&] {
                while (i < errorText.size() && errorText[i] != u'\n' && errorText[i].isSpace()) ++i;
            };
            if (optionalEd) skipBlanks();
            if (i < errorText.size() && errorText[i] == u':') ++i;
            skipBlanks();
            qsizetype end = errorText.indexOf(u'\n', i);
            if (end < 0) end = errorText.size();
            const QString rest = errorText.mid(i, end - i).trimmed();
            if (!rest.isEmpty()) return rest;
            // Nothing followed this marker, so the search goes on one character further, which
            // also guarantees that the loop ends. In "execution reverted", line feed, "revert:
            // STF", the first pass finds nothing, and the second skips the empty "reverted" and
            // returns "STF".
            from = at + 1;
        }
    };
    const QString first = restAfter(QStringLiteral("execution reverted"), false);
    if (!first.isEmpty()) return first;
    const QString second = restAfter(QStringLiteral("revert"), true);
    if (!second.isEmpty()) return second;
    return errorText;
}

// A shortage of the fee coin gets its own advice, tested in lower case before any revert reason is
// looked for. With the symbol ETH it reads "Insufficient ETH for network fees. Add some ETH and
// try again."
QString failureMessage(const QString& errorText, const QString& nativeSymbol)
{
    if (errorText.toLower().contains(QLatin1String("insufficient funds")))
        return QStringLiteral("Insufficient ") + nativeSymbol + QStringLiteral(" for network fees. Add some ") + nativeSymbol
               + QStringLiteral(" and try again.");
    return extractRevertReason(errorText);
}

// The simulated status and any value not listed both end at the final "Simulation".
QString lifecycleLabel(SwapExecutionLifecycleStatus status)
{
    switch (status) {
    case SwapExecutionLifecycleStatus::submitted:
        return QStringLiteral("Submitted");
    case SwapExecutionLifecycleStatus::pending:
        return QStringLiteral("Pending");
    case SwapExecutionLifecycleStatus::confirmed:
        return QStringLiteral("Confirmed");
    case SwapExecutionLifecycleStatus::replaced:
        return QStringLiteral("Replaced");
    case SwapExecutionLifecycleStatus::failed:
        return QStringLiteral("Failed");
    case SwapExecutionLifecycleStatus::simulated:
        break;
    }
    return QStringLiteral("Simulation");
}

// The result is 10 + 3 + 8 = 21 characters, so shortening starts at 21 and does not make a hash
// longer. A 66-character hash keeps its first 10 and last 8.
QString shortHash(const QString& hash)
{
    if (hash.size() <= 20) return hash;
    return hash.left(10) + QStringLiteral("...") + hash.right(8);
}

// Tells whether the transaction in the quote fits the swap being reviewed; the first condition
// that does not hold gives false.
bool liveTransactionEnvelopeMatchesQuote(const SwapQuoteModel& quote, qint64 chainId, bool nativeSold, const BigInt& soldAtomic)
{
    // A quote without a chain id passes this step; one that names a chain must name the expected
    // one.
    if (quote.executionChainId && *quote.executionChainId != chainId) return false;
    const QString to = quote.executionTo.value_or(QString()).trimmed();
    if (to.isEmpty()) return false;
    // If an approval is needed, its spender must be the very contract the transaction calls. Case
    // is ignored because the same hex address can be written with or without checksum capitals.
    if (quote.approvalSpender && !quote.approvalSpender->trimmed().isEmpty()
        && quote.approvalSpender->trimmed().compare(to, Qt::CaseInsensitive) != 0)
        return false;
    // The native coin travels as the transaction's value, so selling it requires exactly the sold
    // amount. When a token is sold the value must be 0: a token sale carrying a value of 5 is
    // refused.
    return quote.executionValueWei == (nativeSold ? soldAtomic : BigInt(0));
}

} // namespace swap_review

// ---- review sheet ----------------------------------------------------------------------------

/// A label on the left and its value on the right.
class SwapReviewSheet::Row : public QWidget {
public:
    // `name` goes into the object name, for example "swapReviewRow:pay", and is not shown. The
    // value stays empty until set() is called.
    Row(const QString& label, const QString& name, QWidget* parent) : QWidget(parent)
    {
        const AppTheme& t = Theme::current();
        setObjectName(QStringLiteral("swapReviewRow:") + name);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 4, 0, 4);
        m_label = plain(label, t.bodyMedium.withColor(t.onSurfaceVariant), this);
        m_value = plain(QString(), t.bodyMedium.withWeight(600).withColor(t.onSurface), this);
        m_value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(m_label);
        row->addStretch(1);
        row->addWidget(m_value);
    }
    // Leaving out the colour restores the normal one, so a warning tint from an earlier view does
    // not linger. The style is replaced only when it differs.
    void set(const QString& value, std::optional<QColor> color = std::nullopt)
    {
        setText(m_value, value);
        const TextStyle style = Theme::current().bodyMedium.withWeight(600).withColor(color.value_or(Theme::current().onSurface));
        if (!(m_value->textStyle() == style)) m_value->setTextStyle(style);
    }
    void setLabel(const QString& label) { setText(m_label, label); }
    QString value() const { return m_value->text(); }

private:
    StyledLabel* m_label;
    StyledLabel* m_value;
};

// Creates the widgets in the order they appear from top to bottom. The conditional parts are not
// hidden here, there is no banner and the confirm button has no handler, so setView has to run
// before the sheet is shown.
SwapReviewSheet::SwapReviewSheet(Actions actions, QWidget* parent) : QWidget(parent), m_actions(std::move(actions))
{
    const AppTheme& t = Theme::current();
    setObjectName(QStringLiteral("swapReviewSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 24);
    column->setSpacing(10);
    column->addWidget(dragHandle(this), 0, Qt::AlignHCenter);
    column->addWidget(plain(QStringLiteral("Review Swap"), t.titleLarge.withWeight(700).withColor(Qt::white), this));
    // A layout of its own holds the banner's place. setView replaces the banner, and adding the
    // new one to the main column would put it at the bottom.
    m_bannerSlot = new QVBoxLayout;
    m_bannerSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bannerSlot);

    auto* funds = new NoticeBox(Glyph::warningAmber, QColor::fromRgba(kRed), this);
    funds->setObjectName(QStringLiteral("swapReviewFunds"));
    m_fundsBox = funds;
    m_fundsText = funds->text();
    column->addWidget(m_fundsBox);
    m_receive = new FilledButton(QString(), [this] {
        // Calling an empty std::function throws, so each optional callback is tested at the time
        // of use.
        if (m_actions.receive) m_actions.receive();
    }, FilledButton::Variant::outlined, this);
    m_receive->setObjectName(QStringLiteral("swapReviewReceive"));
    column->addWidget(m_receive);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("swapReviewProgress"));
    // An equal minimum and maximum of 0 turn the bar into a busy indicator without a percentage.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    column->addWidget(m_progress);
    m_status = plain(QString(), t.bodySmall.withColor(t.onSurfaceVariant), this, true);
    m_status->setObjectName(QStringLiteral("swapReviewStatus"));
    column->addWidget(m_status);

    auto* expired = new NoticeBox(Glyph::errorOutline, QColor::fromRgba(kRed), this);
    expired->text()->setText(QStringLiteral("Quote expired. Close this sheet and refresh before confirming."));
    m_expiredBox = expired;
    column->addWidget(m_expiredBox);

    m_pay = new Row(QStringLiteral("You Pay"), QStringLiteral("pay"), this);
    m_receiveRow = new Row(QStringLiteral("You receive"), QStringLiteral("receive"), this);
    m_route = new Row(QStringLiteral("Route"), QStringLiteral("route"), this);
    m_provider = new Row(QStringLiteral("Provider"), QStringLiteral("provider"), this);
    m_slippage = new Row(QStringLiteral("Slippage"), QStringLiteral("slippage"), this);
    // A braced list needs one common type, hence the casts from Row. The order in the list is the
    // order on the sheet.
    for (QWidget* w : {static_cast<QWidget*>(m_pay), static_cast<QWidget*>(m_receiveRow), static_cast<QWidget*>(m_route),
                       static_cast<QWidget*>(m_provider), static_cast<QWidget*>(m_slippage)})
        column->addWidget(w);
    m_slippageWarning = plain(QString(), t.bodySmall, this, true);
    m_slippageWarning->setObjectName(QStringLiteral("swapReviewSlippageWarning"));
    column->addWidget(m_slippageWarning);
    m_impact = new Row(QStringLiteral("Price impact"), QStringLiteral("impact"), this);
    m_min = new Row(QStringLiteral("Min received"), QStringLiteral("min"), this);
    column->addWidget(m_impact);
    column->addWidget(m_min);

    // The warning, the check box and its subtitle share this parent, so setView can show or hide
    // them as a group.
    m_approval = new QWidget(this);
    m_approval->setObjectName(QStringLiteral("swapReviewApproval"));
    auto* approval = new QVBoxLayout(m_approval);
    approval->setContentsMargins(0, 4, 0, 4);
    approval->setSpacing(6);
    auto* unlimited = new NoticeBox(Glyph::warningAmber, QColor::fromRgba(kAmber), m_approval);
    unlimited->setObjectName(QStringLiteral("swapReviewUnlimited"));
    m_unlimitedBox = unlimited;
    m_unlimitedText = unlimited->text();
    approval->addWidget(m_unlimitedBox);
    auto* check = new QCheckBox(QStringLiteral("Exact approval"), m_approval);
    check->setObjectName(QStringLiteral("swapReviewExactApproval"));
    check->setFont(t.font(t.bodyMedium.withWeight(600)));
    // Passes on the user's own changes. setView blocks this signal while it updates the box.
    connect(check, &QCheckBox::toggled, this, [this](bool on) {
        if (m_actions.setExactApproval) m_actions.setExactApproval(on);
    });
    m_exactCheck = check;
    approval->addWidget(check);
    m_exactSubtitle = plain(QString(), t.bodySmall.withColor(t.onSurfaceVariant), m_approval, true);
    approval->addWidget(m_exactSubtitle);
    column->addWidget(m_approval);

    m_networkFee = new Row(QStringLiteral("Network fee"), QStringLiteral("networkFee"), this);
    m_platformFee = new Row(QStringLiteral("Platform fee"), QStringLiteral("platformFee"), this);
    m_speed = new Row(QStringLiteral("Execution speed"), QStringLiteral("speed"), this);
    column->addWidget(m_networkFee);
    column->addWidget(m_platformFee);
    column->addWidget(m_speed);
    column->addSpacing(6);
    // Created with an empty handler; setView installs the real one once it knows that confirming
    // is allowed.
    m_confirm = new WalletPrimaryButton(Glyph::checkCircle, QStringLiteral("Confirm Swap"), {}, false, this);
    m_confirm->setObjectName(QStringLiteral("swapReviewConfirm"));
    column->addWidget(m_confirm);
}

// Brings the whole sheet in line with `view`. Every field is set again, including visibility and
// colours, so nothing depends on which view came before.
void SwapReviewSheet::setView(const SwapReviewView& view)
{
    // Has to be worked out before m_view is overwritten. On the first call the mode in m_view is
    // just its initial value and might equal the new one, so m_first forces a banner to be made.
    const bool modeChanged = m_first || view.mode != m_view.mode;
    m_first = false;
    m_view = view;
    if (modeChanged) {
        // Deleting a widget also takes it out of its layout, so the slot is free for the new
        // banner.
        delete m_banner;
        m_banner = new RuntimeModeBanner(bannerType(view.mode), bannerText(view.mode), this);
        m_banner->setObjectName(QStringLiteral("swapReviewBanner"));
        m_bannerSlot->addWidget(m_banner);
    }
    // Missing funds count in live mode alone. In the other modes the notice and the receive button
    // stay hidden, and the flag does not block confirming.
    const bool fundsShort = view.mode == SwapReviewView::Mode::live && view.insufficientFunds;
    m_fundsBox->setVisible(fundsShort);
    m_receive->setVisible(fundsShort);
    setText(m_fundsText, view.fundsText);
    m_receive->setText(QStringLiteral("Receive ") + view.nativeSymbol);
    m_progress->setVisible(view.submitting);
    setText(m_status, view.statusText);
    m_status->setVisible(!view.statusText.isEmpty());
    m_expiredBox->setVisible(view.expired);

    m_pay->set(view.youPay);
    m_receiveRow->setLabel(view.receiveLabel);
    m_receiveRow->set(view.receiveValue);
    m_route->set(view.route);
    m_provider->set(view.provider.isEmpty() ? QStringLiteral("--") : view.provider);
    // Both limits are exclusive: 1 stays uncoloured, 1.5 and 3 are amber, 3.1 is red.
    std::optional<QColor> slippageColor;
    if (view.slippage > 3) slippageColor = QColor::fromRgba(kRed);
    else if (view.slippage > 1) slippageColor = QColor::fromRgba(kAmber);
    // The colour follows the exact value and the text is rounded: 1.04 shows as "1.0%" and is
    // amber all the same.
    m_slippage->set(QString::number(view.slippage, 'f', 1) + u'%', slippageColor);
    m_slippageWarning->setVisible(view.slippage > 1);
    if (view.slippage > 1) {
        setText(m_slippageWarning, view.slippage > 3 ? QStringLiteral("High slippage — execution may be significantly worse than quoted.")
                                                     : QStringLiteral("Elevated slippage — price may move more than expected."));
        // The dereference relies on slippageColor being set for anything above 1. If that limit
        // changes, the two conditions on view.slippage have to change with it.
        m_slippageWarning->setTextStyle(Theme::current().bodySmall.withColor(*slippageColor));
    }
    // In estimated mode the impact is shown without a warning colour. Otherwise 5 is neutral, 7
    // amber and 12 red.
    std::optional<QColor> impactColor;
    if (view.mode != SwapReviewView::Mode::estimated) {
        if (view.priceImpactPct > 10) impactColor = QColor::fromRgba(kRed);
        else if (view.priceImpactPct > 5) impactColor = QColor::fromRgba(kAmber);
    }
    m_impact->set(view.priceImpact, impactColor);
    m_min->set(view.minReceived);

    m_approval->setVisible(view.showApproval);
    // Set regardless of showApproval; inside a hidden parent the box does not appear anyway.
    m_unlimitedBox->setVisible(!view.exactApproval);
    setText(m_unlimitedText, QStringLiteral("⚠️ You are granting unlimited spending permission to ") + view.spenderShort
                                 + QStringLiteral(". Consider using an exact approval instead."));
    // The member is declared with a more general type, so the cast holds only as long as the
    // constructor stores a QCheckBox in it.
    auto* check = static_cast<QCheckBox*>(m_exactCheck);
    if (check->isChecked() != view.exactApproval) {
        // Without the blocker setChecked would emit toggled and call setExactApproval as if the
        // user had clicked. It ends with this block, so later clicks get through.
        const QSignalBlocker block(check);
        check->setChecked(view.exactApproval);
    }
    // The approval choice is locked while the swap is being submitted.
    check->setEnabled(!view.submitting);
    setText(m_exactSubtitle, view.approvalSubtitle);

    m_networkFee->set(view.networkFee);
    // Without a platform fee the whole row disappears; its old value stays in the hidden row until
    // a new fee replaces it.
    m_platformFee->setVisible(view.platformFee.has_value());
    if (view.platformFee) m_platformFee->set(*view.platformFee, QColor::fromRgba(kAmber));
    m_speed->set(view.speed);

    // One reason wins, in the order submitting, expired, short of funds. A quote that is both
    // expired and short of funds asks for a refresh, and one that expires during submission still
    // reads "Submitting...".
    QString label = QStringLiteral("Confirm Swap");
    bool enabled = true;
    if (view.submitting) {
        label = QStringLiteral("Submitting...");
        enabled = false;
    } else if (view.expired) {
        label = QStringLiteral("Quote expired — refresh");
        enabled = false;
    } else if (fundsShort) {
        label = QStringLiteral("Add ") + view.nativeSymbol + QStringLiteral(" for fees");
        enabled = false;
    }
    m_confirm->setLabel(label);
    // A blocked state installs an empty handler, so there is nothing left for a press to call.
    // Both branches are spelled out as std::function because a lambda and an empty function have
    // no common type for the conditional.
    m_confirm->setOnPressed(enabled ? std::function<void()>([this] {
        if (m_actions.confirm) m_actions.confirm();
    })
                                    : std::function<void()>());
}

void SwapReviewSheet::paintEvent(QPaintEvent*) { paintSheetSurface(this); }

// ---- success sheet ---------------------------------------------------------------------------

namespace {

/// The round check mark that grows into place.
class CheckMark : public QWidget {
public:
    // Scales from 0.7 to 1.0 in 650 ms, starting at construction. The elastic curve swings past
    // 1.0 before it settles, which gives the mark its bounce.
    explicit CheckMark(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(72, 72);
        m_grow.setStartValue(0.7);
        m_grow.setEndValue(1.0);
        m_grow.setDuration(650);
        m_grow.setEasingCurve(QEasingCurve::OutElastic);
        // Each step stores the scale and asks for a repaint; the drawing itself happens in
        // paintEvent.
        connect(&m_grow, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_scale = v.toReal();
            update();
        });
        m_grow.start();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the middle before scaling, so the mark grows outwards from its
        // centre. The coordinates below are relative to that point.
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(m_scale, m_scale);
        const QColor green = QColor::fromRgba(kGreen);
        p.setBrush(WalletUiColors::at(green, 0.18));
        p.setPen(QPen(green, 2));
        p.drawEllipse(QPointF(0, 0), 32, 32);
        p.setPen(QPen(green, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF(QList<QPointF>{{-13, 1}, {-4, 10}, {14, -9}}));
    }

private:
    // A member held by value, so the animation ends with the widget.
    QVariantAnimation m_grow;
    // Equal to the animation's start value, so a paint before the first step already has the right
    // size.
    qreal m_scale = 0.7;
};

} // namespace

// `view` is a reference that may be gone after construction, so whatever a button needs later is
// copied into its callback.
SwapSuccessSheet::SwapSuccessSheet(const SwapSuccessView& view, Actions actions, QWidget* parent) : QWidget(parent)
{
    const AppTheme& t = Theme::current();
    setObjectName(QStringLiteral("swapSuccessSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 24);
    column->setSpacing(10);
    column->addWidget(dragHandle(this), 0, Qt::AlignHCenter);
    column->addWidget(new CheckMark(this), 0, Qt::AlignHCenter);
    // Adds the label to the column as well as creating it, so the order of the calls is the order
    // on the sheet.
    auto centred = [&](const QString& text, const TextStyle& style, const QString& name) {
        StyledLabel* l = plain(text, style, this, true);
        l->setObjectName(name);
        l->setAlignment(Qt::AlignHCenter);
        column->addWidget(l);
        return l;
    };
    centred(view.simulated ? QStringLiteral("Swap simulated") : QStringLiteral("Swap submitted"),
            t.titleLarge.withWeight(700).withColor(Qt::white), QStringLiteral("swapSuccessTitle"));
    centred(view.pairLabel, t.titleMedium.withColor(t.onSurface), QStringLiteral("swapSuccessPair"));
    centred(QStringLiteral("Status: ") + swap_review::lifecycleLabel(view.lifecycleStatus), t.bodyMedium.withColor(t.onSurfaceVariant),
            QStringLiteral("swapSuccessStatus"));

    auto* hashBox = new QWidget(this);
    hashBox->setObjectName(QStringLiteral("swapSuccessHashBox"));
    auto* hashRow = new QHBoxLayout(hashBox);
    hashRow->setContentsMargins(12, 8, 8, 8);
    StyledLabel* hash = plain(swap_review::shortHash(view.txHash), t.bodyMedium.withColor(t.onSurface), hashBox);
    hash->setObjectName(QStringLiteral("swapSuccessHash"));
    // Selecting with the mouse yields the shortened text shown here; the copy button passes on the
    // full hash.
    hash->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hashRow->addWidget(hash, 1);
    const QString fullHash = view.txHash;
    // The callback moves into the button's lambda. `actions` is a by-value parameter and its
    // copyHash is not used again afterwards.
    auto onCopy = std::move(actions.copyHash);
    auto* copy = new FilledButton(QString(), [onCopy, fullHash] {
        if (onCopy) onCopy(fullHash);
    }, FilledButton::Variant::tonal, hashBox);
    copy->setIcon(Glyph::copy);
    copy->setToolTip(QStringLiteral("Copy hash"));
    copy->setObjectName(QStringLiteral("swapSuccessCopy"));
    hashRow->addWidget(copy);
    column->addWidget(hashBox);

    // A simulated swap gets a banner saying so and no explorer button or post-submit controls,
    // even if the view carries values for them.
    if (view.simulated) {
        auto* banner = view.estimatedMode
                           ? new RuntimeModeBanner(RuntimeModeBannerType::estimated, bannerText(SwapReviewView::Mode::estimated), this)
                           : new RuntimeModeBanner(RuntimeModeBannerType::simulation, bannerText(SwapReviewView::Mode::simulation), this);
        banner->setObjectName(QStringLiteral("swapSuccessBanner"));
        column->addWidget(banner);
    } else {
        centred(view.sourceLabel, t.bodySmall.withColor(t.onSurfaceVariant), QStringLiteral("swapSuccessSource"));
        if (view.supportsSpeedUp || view.supportsCancel) {
            // Reached with at least one of the two flags set, so the last branch means that cancel
            // alone is supported.
            const QString controls = view.supportsSpeedUp && view.supportsCancel ? QStringLiteral("speed-up and cancel")
                                     : view.supportsSpeedUp                       ? QStringLiteral("speed-up")
                                                                                  : QStringLiteral("cancel");
            centred(QStringLiteral("Post-submit controls: ") + controls, t.bodySmall.withColor(t.onSurfaceVariant),
                    QStringLiteral("swapSuccessControls"));
        }
        // Without an address for the explorer there is no button at all, rather than one that
        // leads nowhere.
        if (!view.explorerUrl.isEmpty()) {
            const QString url = view.explorerUrl;
            auto onExplorer = std::move(actions.openExplorer);
            auto* explorer = new FilledButton(QStringLiteral("View in Explorer"), [onExplorer, url] {
                if (onExplorer) onExplorer(url);
            }, FilledButton::Variant::outlined, this);
            explorer->setObjectName(QStringLiteral("swapSuccessExplorer"));
            column->addWidget(explorer);
        }
    }
    auto* done = new WalletPrimaryButton(Glyph::checkCircle, QStringLiteral("Done"), [this] {
        // Closes without an answer. The overlay is looked up on the press because the sheet is
        // built before it is placed in one.
        if (Overlay* overlay = Overlay::of(this)) overlay->close();
    }, false, this);
    done->setObjectName(QStringLiteral("swapSuccessDone"));
    column->addWidget(done);
}

void SwapSuccessSheet::paintEvent(QPaintEvent*) { paintSheetSurface(this); }

// ---- dialogs ---------------------------------------------------------------------------------

SwapMessageDialog::SwapMessageDialog(const QString& title, const QString& message, const QString& detail,
                                     const QStringList& buttons, QWidget* parent)
    : QWidget(parent)
{
    // An empty title or detail gets no label at all, so it leaves no gap in the column.
    const AppTheme& t = Theme::current();
    setObjectName(QStringLiteral("swapMessageDialog"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    if (!title.isEmpty()) {
        StyledLabel* l = plain(title, t.titleLarge.withWeight(700).withColor(Qt::white), this, true);
        l->setObjectName(QStringLiteral("swapDialogTitle"));
        column->addWidget(l);
    }
    StyledLabel* text = plain(message, t.bodyMedium.withColor(t.onSurface), this, true);
    text->setObjectName(QStringLiteral("swapDialogMessage"));
    column->addWidget(text);
    if (!detail.isEmpty()) {
        StyledLabel* d = plain(detail, t.bodySmall.withColor(t.onSurfaceVariant), this, true);
        d->setObjectName(QStringLiteral("swapDialogDetail"));
        // Lets the user select and copy the detail text, such as a long error.
        d->setTextInteractionFlags(Qt::TextSelectableByMouse);
        column->addWidget(d);
    }
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // The answer is the button's position in the list, so callers depend on the order they pass.
    // With "Cancel" and "Continue", Cancel closes with 0 and Continue with 1. The last button is
    // the filled one, so the main action belongs at the end.
    for (int i = 0; i < buttons.size(); ++i) {
        auto* b = new FilledButton(buttons[i], [this, i] {
            if (Overlay* overlay = Overlay::of(this)) overlay->close(i);
        }, i + 1 == buttons.size() ? FilledButton::Variant::filled : FilledButton::Variant::outlined, this);
        b->setObjectName(QStringLiteral("swapDialogButton:") + buttons[i]);
        row->addWidget(b);
    }
    column->addLayout(row);
}

void SwapMessageDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The dialog floats free of the window's edge, so all four corners are round, unlike the
    // sheets.
    shape.addRoundedRect(QRectF(rect()), 20, 20);
    p.fillPath(shape, QColor::fromRgba(WalletUiColors::sheet));
}

} // namespace corvane
