/*
 * Builds the sheets that ask the user to approve a site's connection, signature, typed-data
 * signature or transaction, and turns the answer into a bool. Each show function builds its sheet
 * from a request and hands it to present, which shows it in an Overlay and suspends until that
 * overlay completes. The buttons and Escape both end in ApprovalSheet::press, which closes the
 * overlay with true or false, and that value travels back through the coroutine. Anything that
 * prevents the sheet from being shown yields false, the same as a rejection. A builder must call
 * finish() after adding its content, because that puts the buttons below it.
 */
#include "features/browser/eth_approval_dialogs.h"

#include "state/theme_provider.h"
#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/ipfs_fallback_image.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QUrl>
#include <QVBoxLayout>

namespace corvane::eth_approval {

namespace {

constexpr QRgb kAmber = 0xFFF5A623;
constexpr QRgb kGreen = 0xFF00D98B;
constexpr int kRiskLineLimit = 300;

// Takes the colour by value, so the caller's copy keeps its own alpha.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

/// A rounded box with a fill and a border, for the detail cards and the notices.
class ToneBox : public QWidget {
public:
    ToneBox(QColor fill, QColor border, QWidget* parent = nullptr) : QWidget(parent), m_fill(fill), m_border(border)
    {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(6);
    }
    // The cast relies on the constructor having installed a QVBoxLayout; giving the box another
    // kind of layout would make it invalid.
    QVBoxLayout* column() const { return static_cast<QVBoxLayout*>(layout()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_border, 1));
        painter.setBrush(m_fill);
        // The half-unit inset keeps the one-unit border inside the widget, where a stroke centred
        // on the edge would be cut in half.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QColor m_fill;
    QColor m_border;
};

/// The globe of a site without an icon, in the primary colour.
class GlobeIcon : public QWidget {
public:
    explicit GlobeIcon(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(WalletUiColors::builtInPrimary), 1.6));
        const QRectF box = QRectF(rect()).adjusted(5, 5, -5, -5);
        painter.drawEllipse(box);
        // A meridian half as wide as the globe: the 28-unit widget less 5 on each side gives a
        // circle of 18, so this ellipse is 9 wide. The line below it is the equator.
        painter.drawEllipse(QRectF(box.center().x() - box.width() / 4, box.top(), box.width() / 2, box.height()));
        painter.drawLine(QPointF(box.left(), box.center().y()), QPointF(box.right(), box.center().y()));
    }
};

/// The favicon in a circle on the primary colour at 14 %.
class FaviconView : public QWidget {
public:
    FaviconView(const std::optional<QString>& url, QWidget* parent = nullptr) : QWidget(parent)
    {
        setFixedSize(40, 40);
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        // A URL made of blanks counts as no icon. When there is one, the globe still serves as the
        // image's placeholder.
        if (url && !url->trimmed().isEmpty()) {
            IpfsFallbackImage::Params params;
            params.url = url->trimmed();
            params.width = 28;
            params.height = 28;
            params.placeholder = new GlobeIcon;
            auto* image = new IpfsFallbackImage(params, this);
            image->setObjectName(QStringLiteral("dappFavicon"));
            image->setFixedSize(28, 28);
            layout->addWidget(image);
        } else {
            auto* globe = new GlobeIcon(this);
            globe->setObjectName(QStringLiteral("dappFaviconGlobe"));
            layout->addWidget(globe);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(QColor::fromRgba(WalletUiColors::builtInPrimary), 0.14));
        painter.drawEllipse(QRectF(rect()));
    }
};

TextStyle mutedStyle(qreal size = 12) { return TextStyle{size, 400, 0, 0, QColor::fromRgba(WalletUiColors::muted)}; }
TextStyle fieldLabelStyle() { return TextStyle{11, 700, 0.2, 0, QColor::fromRgba(WalletUiColors::muted)}; }
TextStyle bodyStyle(qreal size = 14, int weight = 400) { return TextStyle{size, weight, 0, 0, Qt::white}; }

// The label has no parent until a layout takes it, so each caller must add the result to one. An
// empty name leaves the object name unset.
StyledLabel* label(const QString& text, const TextStyle& style, const QString& name = {})
{
    auto* l = new StyledLabel(text, style);
    l->setWordWrap(true);
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

StyledLabel* monospace(const QString& text, qreal size, int weight, const QString& name)
{
    auto* l = label(text, bodyStyle(size, weight), name);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Sizes here are in pixels, and 0.75 turns them into points at 96 dots per inch: 13 becomes
    // 9.75. This font replaces the one label() set from the style, so size and weight have to be
    // applied again.
    font.setPointSizeF(size * 0.75);
    font.setWeight(static_cast<QFont::Weight>(weight));
    l->setFont(font);
    // Lets the user select and copy an address or contract with the mouse.
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

ToneBox* detailCard() { return new ToneBox(QColor(255, 255, 255, 10), QColor(255, 255, 255, 36)); }

ToneBox* cautionBox(const QString& text, const QString& name)
{
    auto* box = new ToneBox(withAlpha(QColor::fromRgba(kAmber), 0.14), withAlpha(QColor::fromRgba(kAmber), 0.5));
    box->setObjectName(name);
    // The text's object name is derived from the box's, so "dappCaution" holds "dappCautionText".
    // Renaming a box renames its label too.
    box->column()->addWidget(label(text, TextStyle{13, 700, 0, 0, QColor::fromRgba(kAmber)}, name + QStringLiteral("Text")));
    return box;
}

void addField(QVBoxLayout* column, const QString& name, QWidget* value)
{
    column->addWidget(label(name, fieldLabelStyle()));
    column->addWidget(value);
}

/// One sheet's body: its content, then the approving button and "Reject".
class ApprovalSheet : public QWidget {
public:
    // Creates the card and both buttons but leaves the buttons out of the card's column, so that a
    // builder can fill the column first. The warningDot flag adds a small red dot beside the
    // approving button; it changes only the look, not what the button does.
    ApprovalSheet(const QString& name, const QString& approveLabel, bool warningDot)
    {
        setObjectName(name);
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        auto* inner = new QWidget;
        m_column = new QVBoxLayout(inner);
        m_column->setContentsMargins(0, 0, 0, 0);
        m_column->setSpacing(10);
        outer->addWidget(new BottomSheetCard(inner, {20, 16, 20, 24}, QColor::fromRgba(WalletUiColors::sheet)));

        // This layout belongs to no widget until finish() adds it to the column. Without that call
        // the sheet would show no buttons.
        m_buttons = new QVBoxLayout;
        m_buttons->setSpacing(6);
        auto* approveRow = new QHBoxLayout;
        approveRow->setSpacing(8);
        if (warningDot) {
            auto* dot = new QWidget;
            dot->setObjectName(QStringLiteral("approveWarningDot"));
            dot->setFixedSize(8, 8);
            dot->setAutoFillBackground(false);
            // The dot is a plain QWidget without a paint method of its own; eventFilter draws it
            // when its paint event arrives.
            dot->installEventFilter(this);
            m_dot = dot;
            approveRow->addWidget(dot, 0, Qt::AlignVCenter);
        }
        m_approve = new FilledButton(approveLabel, [this] { press(true); });
        m_approve->setObjectName(QStringLiteral("dappApprove"));
        approveRow->addWidget(m_approve, 1);
        m_buttons->addLayout(approveRow);
        m_reject = new FilledButton(QStringLiteral("Reject"), [this] { press(false); }, FilledButton::Variant::outlined);
        m_reject->setObjectName(QStringLiteral("dappReject"));
        m_buttons->addWidget(m_reject);
    }
    QVBoxLayout* column() const { return m_column; }
    // Call once, after the last piece of content: whatever is added to the column later would land
    // below the buttons.
    void finish()
    {
        m_column->addSpacing(4);
        m_column->addLayout(m_buttons);
    }
    bool isPressed() const { return m_pressed; }
    /// Escape on the sheet's layer rejects; the layer itself stays non-dismissible, so a tap
    /// beside the sheet answers nothing.
    void watchEscapeOn(QWidget* layer) { layer->installEventFilter(this); }

protected:
    // Serves two watched objects: the overlay passed to watchEscapeOn, for the Escape key, and the
    // warning dot, for painting. Returning true ends the handling of the event, so the overlay
    // does not also act on Escape, and the dot's default painting is skipped.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            watched != m_dot) {
            press(false);
            return true;
        }
        // Without a warning dot m_dot is null and never equals a watched object, so this branch is
        // not entered.
        if (watched == m_dot && event->type() == QEvent::Paint) {
            QPainter painter(m_dot);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgba(WalletUiColors::error));
            painter.drawEllipse(QRectF(m_dot->rect()));
            return true;
        }
        return QWidget::eventFilter(watched, event);
    }

private:
    // The single way out for both buttons and Escape. The answer goes out as the overlay's result,
    // which present() reads. On a sheet that has been built but not placed in an overlay, there is
    // nothing to close and no result is delivered.
    void press(bool approve)
    {
        // After an approval, a late Reject or Escape must not reach the overlay and contradict it.
        if (m_pressed) return;
        Overlay* overlay = Overlay::of(this);
        if (approve) {
            // One answer per sheet: both buttons go dead before it closes.
            m_pressed = true;
            m_approve->setOnPressed({});
            m_reject->setOnPressed({});
        }
        // An overlay that is already closing has its result on the way, so it is not closed a
        // second time.
        if (overlay && !overlay->isClosing()) overlay->close(approve);
    }

    QVBoxLayout* m_column = nullptr;
    QVBoxLayout* m_buttons = nullptr;
    FilledButton* m_approve = nullptr;
    FilledButton* m_reject = nullptr;
    QWidget* m_dot = nullptr;
    bool m_pressed = false;
};

// Adds the host line and the title. With a blank host, blankHost takes its place, so the line is
// not left empty; the signature sheet then reads "Signature request" twice.
void addHeader(ApprovalSheet* sheet, const QString& host, const QString& blankHost, const QString& title)
{
    const QString shownHost = host.trimmed().isEmpty() ? blankHost : host.trimmed();
    sheet->column()->addWidget(label(shownHost, mutedStyle(), QStringLiteral("dappSheetHost")));
    sheet->column()->addWidget(label(title, bodyStyle(18, 700), QStringLiteral("dappSheetTitle")));
}

// Shows a finished sheet and waits for the answer. The context is held through a QPointer, because
// the widget may be gone by the time the sheet is wanted. A null context, a context without an
// OverlayHost and a sheet that fails to open all give false.
QCoro::Task<bool> present(QPointer<QWidget> context, ApprovalSheet* sheet, qreal maxHeightFraction, OverlaySlot slot)
{
    OverlayHost* host = context ? OverlayHost::of(context) : nullptr;
    if (!host) {
        // No host has taken the sheet at this point and it has no parent, so it must be deleted
        // here or it would leak.
        delete sheet;
        co_return false;
    }
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    options.maxWidth = kSheetMaxWidth;
    options.maxHeightFraction = maxHeightFraction;
    // A stray tap beside the sheet must not answer for the user; Escape still rejects.
    options.dismissible = false;
    QPointer<Overlay> overlay = host->showSheet(sheet, options);
    // Filled before the wait begins, so that the caller can reach the overlay while the user is
    // still deciding. After the answer it would be of no use.
    if (slot) *slot = overlay;
    if (!overlay) co_return false;
    // Escape needs its own route to press(false), because the overlay was made non-dismissible
    // above.
    sheet->watchEscapeOn(overlay);
    detail::CompletionAwaiter awaiter(overlay.data(), &Overlay::completed);
    const QVariant result = co_await awaiter;
    // An invalid QVariant converts to false, so an overlay that completes without a result counts
    // as a rejection.
    co_return result.toBool();
}

} // namespace

// Keeps the first 10 characters, an ellipsis and the last tail characters. Text is cut only when
// that saves at least three characters: with a tail of 8, 21 characters stay whole, while 22
// become 19. A 42-character address also becomes 19, or 17 with a tail of 6.
QString truncateMiddle(const QString& text, int tail)
{
    if (text.size() <= tail + 13) return text;
    return text.left(10) + QChar(0x2026) + text.right(tail);
}

// Reduces a URL to its host, dropping scheme, port and path. Text that does not parse, or that has
// no host part, comes back unchanged, so the user still sees where the request came from. A bare
// name without a scheme takes this second way, since QUrl reads it as a path.
QString hostForUrl(const QString& url)
{
    const QUrl parsed(url);
    if (parsed.isValid() && !parsed.host().isEmpty()) return parsed.host();
    return url;
}

// Bounds each line separately, so one overlong line cannot swallow the ones after it, and the line
// breaks survive. The limit includes the ellipsis: a line of 300 characters stays whole, and one
// of 301 becomes 299 plus the ellipsis.
QString boundedRiskText(const QString& text)
{
    QStringList lines = text.split(u'\n');
    for (QString& line : lines) {
        if (line.size() > kRiskLineLimit) line = line.left(kRiskLineLimit - 1) + QChar(0x2026);
    }
    return lines.join(u'\n');
}

// Lays out its own header instead of using addHeader, because the favicon stands beside the two
// lines. The caller receives an unparented sheet; present() passes it on to the overlay host.
QWidget* buildConnectionSheet(const ConnectionRequest& request)
{
    auto* sheet = new ApprovalSheet(QStringLiteral("connectionApprovalSheet"), QStringLiteral("Connect"), false);
    const QString host = hostForUrl(request.pageUrl);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new FaviconView(request.faviconUrl), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    // A blank title is replaced by the host, which then appears on both lines. The host line below
    // is taken from the page URL whatever the title says, so a title cannot stand in for the
    // site's real host.
    auto* title = new StyledLabel(request.title.trimmed().isEmpty() ? host : request.title.trimmed(), bodyStyle(16, 700));
    title->setObjectName(QStringLiteral("dappSheetTitle"));
    title->setElide(true);
    lines->addWidget(title);
    auto* hostLine = new StyledLabel(host, mutedStyle());
    hostLine->setObjectName(QStringLiteral("dappSheetHost"));
    hostLine->setElide(true);
    lines->addWidget(hostLine);
    header->addLayout(lines, 1);
    sheet->column()->addLayout(header);

    ToneBox* card = detailCard();
    addField(card->column(), QStringLiteral("Wallet"), monospace(truncateMiddle(request.account, 8), 13, 400, QStringLiteral("dappAccount")));
    addField(card->column(), QStringLiteral("Network"), label(request.networkName, bodyStyle(), QStringLiteral("dappNetwork")));
    sheet->column()->addWidget(card);
    sheet->finish();
    return sheet;
}

// Shows the message to be signed in full, in a scrolling read-only field, with the account above
// it and the caution below.
QWidget* buildSignSheet(const SignRequest& request)
{
    auto* sheet = new ApprovalSheet(QStringLiteral("signApprovalSheet"), QStringLiteral("Sign"), false);
    addHeader(sheet, request.host, QStringLiteral("Signature request"), QStringLiteral("Signature request"));
    sheet->column()->addWidget(
        label(QStringLiteral("Account: ") + truncateMiddle(request.account, 6), mutedStyle(13), QStringLiteral("dappAccount")));
    ToneBox* card = detailCard();
    // A plain-text editor shows markup in the message as literal characters, so the message cannot
    // style itself.
    auto* message = new QPlainTextEdit(request.message);
    message->setObjectName(QStringLiteral("dappMessage"));
    message->setReadOnly(true);
    message->setFrameShape(QFrame::NoFrame);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(12.5 * 0.75);
    message->setFont(font);
    QPalette pal = message->palette();
    // A transparent base lets the card's own fill show through behind the message.
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, Qt::white);
    message->setPalette(pal);
    message->setMaximumHeight(260 - 20);
    // The field grows with the message between 2 and 14 lines, each taken as 135 % of the font's
    // line spacing, plus 8. With a spacing of 16, 5 lines give 80 * 135 / 100 + 8 = 116, and 14
    // lines would give 310 but stop at 240, the same as the maximum height. Multiplying before
    // dividing keeps the integer arithmetic from losing the fraction early.
    const int lines = std::clamp(static_cast<int>(message->document()->lineCount()), 2, 14);
    message->setMinimumHeight(std::min(240, lines * message->fontMetrics().lineSpacing() * 135 / 100 + 8));
    card->column()->addWidget(message);
    if (!request.messageNote.isEmpty()) card->column()->addWidget(label(request.messageNote, mutedStyle(12), QStringLiteral("dappMessageNote")));
    sheet->column()->addWidget(card);
    const QString caution = QStringLiteral("Only sign if you trust this site.");
    // Risk text that is absent or blank leaves the general caution alone. Otherwise the caution
    // stays first and the risk text follows after an empty line.
    const bool risky = request.riskText && !request.riskText->trimmed().isEmpty();
    sheet->column()->addWidget(
        cautionBox(risky ? caution + QStringLiteral("\n\n") + boundedRiskText(*request.riskText) : caution, QStringLiteral("dappCaution")));
    sheet->finish();
    return sheet;
}

// Shows what a typed-data signature is bound to, then the first message fields, then the caution.
// Long values are limited here, but the verifying contract is shown whole.
QWidget* buildTypedDataSheet(const TypedDataRequest& request)
{
    auto* sheet = new ApprovalSheet(QStringLiteral("typedDataApprovalSheet"), QStringLiteral("Sign"), false);
    addHeader(sheet, request.host, QStringLiteral("Typed signature"), QStringLiteral("Sign typed data"));
    sheet->column()->addWidget(
        label(QStringLiteral("Account: ") + truncateMiddle(request.account, 6), mutedStyle(13), QStringLiteral("dappAccount")));
    ToneBox* card = detailCard();
    // The chain, version and contract bound into the signature are always shown: a blank
    // name must not hide which chain a permit is valid on.
    QString domain = request.domainName.trimmed().isEmpty() ? QStringLiteral("Unknown") : request.domainName.trimmed();
    if (!request.domainChainId.isEmpty()) domain += QStringLiteral(" · chainId ") + request.domainChainId;
    addField(card->column(), QStringLiteral("Domain"), label(domain, bodyStyle(), QStringLiteral("dappDomain")));
    // A missing version or contract gets a dash instead of being left out, so the user can see
    // that the site did not supply it.
    const QString none = QStringLiteral("—");
    addField(card->column(), QStringLiteral("Chain"), label(request.chainText, bodyStyle(), QStringLiteral("dappDomainChain")));
    addField(card->column(), QStringLiteral("Version"),
             label(request.domainVersion.isEmpty() ? none : request.domainVersion, bodyStyle(), QStringLiteral("dappDomainVersion")));
    addField(card->column(), QStringLiteral("Verifying contract"),
             monospace(request.verifyingContract.isEmpty() ? none : request.verifyingContract, 12.5, 400,
                       QStringLiteral("dappVerifyingContract")));
    card->column()->addWidget(label(QStringLiteral("Message"), fieldLabelStyle()));
    // At most five fields become rows. With seven fields the sheet shows five and then "and 2
    // more…"; with exactly five there is no such line.
    const int shown = std::min<int>(5, request.messageFields.size());
    for (int i = 0; i < shown; ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        // The rows share the object names "dappFieldName" and "dappFieldValue", so a lookup by
        // name has to go by position to tell them apart.
        auto* name = label(request.messageFields.at(i).first, mutedStyle(13), QStringLiteral("dappFieldName"));
        QString valueText = request.messageFields.at(i).second;
        // Keeps a huge value from stretching the sheet: 2000 characters pass unchanged, and 2001
        // become 1999 plus the ellipsis.
        if (valueText.size() > 2000) valueText = valueText.left(1999) + QChar(0x2026);
        auto* value = label(valueText, bodyStyle(13), QStringLiteral("dappFieldValue"));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        // Stretch factors of 4 and 6 give the name two fifths of the row's spare width and the
        // value three fifths.
        row->addWidget(name, 4);
        row->addWidget(value, 6);
        card->column()->addLayout(row);
    }
    if (request.messageFields.size() > 5) {
        card->column()->addWidget(label(QStringLiteral("and %1 more…").arg(request.messageFields.size() - 5), mutedStyle(13),
                                        QStringLiteral("dappMoreFields")));
    }
    sheet->column()->addWidget(card);
    const QString caution = QStringLiteral("This signature may authorize funds transfer.");
    const bool risky = request.riskText && !request.riskText->trimmed().isEmpty();
    sheet->column()->addWidget(
        cautionBox(risky ? caution + QStringLiteral("\n\n") + boundedRiskText(*request.riskText) : caution, QStringLiteral("dappCaution")));
    sheet->finish();
    return sheet;
}

// Shows the transaction's details, followed by the notices that apply: fee warning, large value,
// simulation outcome and token flow, in that order. The request brings its amounts, fee and
// warnings as finished text; this function decides which boxes appear. The approving button's
// wording and its dot also come from the request, independently of the boxes.
QWidget* buildSendTxSheet(const SendTxRequest& request)
{
    auto* sheet = new ApprovalSheet(QStringLiteral("sendTxApprovalSheet"), request.approveLabel, request.hasWarning);
    addHeader(sheet, request.host, QStringLiteral("Transaction request"), QStringLiteral("Transaction request"));
    ToneBox* card = detailCard();
    // The recipient is shown in full, unlike the shortened accounts on the other sheets, so that
    // each character can be compared.
    addField(card->column(), QStringLiteral("To"), monospace(request.recipient, 12.5, 700, QStringLiteral("dappRecipient")));
    QString value = request.valueText + u' ' + request.nativeSymbol;
    // The fiat amount is optional. With a value of 0.5, the symbol ETH and the fiat text $900, the
    // line reads "0.5 ETH  (~$900)"; without fiat text it ends after the symbol.
    if (request.fiatText) value += QStringLiteral("  (~") + *request.fiatText + u')';
    addField(card->column(), QStringLiteral("Value"), label(value, bodyStyle(), QStringLiteral("dappValue")));
    addField(card->column(), QStringLiteral("Max fee"), label(request.feeText, bodyStyle(), QStringLiteral("dappFee")));
    addField(card->column(), QStringLiteral("Network"), label(request.networkName, bodyStyle(), QStringLiteral("dappNetwork")));
    sheet->column()->addWidget(card);
    if (request.feeWarning && !request.feeWarning->isEmpty()) {
        const QColor red = QColor::fromRgba(WalletUiColors::error);
        auto* box = new ToneBox(withAlpha(red, 0.10), withAlpha(red, 0.28));
        box->setObjectName(QStringLiteral("dappFeeWarning"));
        box->column()->addWidget(label(*request.feeWarning, TextStyle{13, 600, 0, 0, red}, QStringLiteral("dappFeeWarningText")));
        sheet->column()->addWidget(box);
    }
    // Independent of the fee warning above and the simulation result below, so all three boxes can
    // appear together.
    if (request.isLarge)
        sheet->column()->addWidget(cautionBox(QStringLiteral("Large transaction — verify the recipient."), QStringLiteral("dappLargeValue")));
    const QColor red = QColor::fromRgba(WalletUiColors::error);
    // The warning wins over the success text: if a request carries both, only the red box is
    // shown, so a green box never stands beside a simulation warning. With neither text there is
    // no simulation box.
    if (request.warningText && !request.warningText->isEmpty()) {
        auto* box = new ToneBox(withAlpha(red, 0.10), withAlpha(red, 0.28));
        box->setObjectName(QStringLiteral("dappSimulationWarning"));
        box->column()->addWidget(label(*request.warningText, TextStyle{13, 600, 0, 0, red}, QStringLiteral("dappSimulationWarningText")));
        sheet->column()->addWidget(box);
    } else if (request.successText && !request.successText->isEmpty()) {
        const QColor green = QColor::fromRgba(kGreen);
        auto* box = new ToneBox(withAlpha(green, 0.12), withAlpha(green, 0.28));
        box->setObjectName(QStringLiteral("dappSimulationSuccess"));
        box->column()->addWidget(label(*request.successText, TextStyle{13, 600, 0, 0, green}, QStringLiteral("dappSimulationSuccessText")));
        sheet->column()->addWidget(box);
    }
    if (!request.tokenFlowLines.isEmpty()) {
        ToneBox* flow = detailCard();
        flow->setObjectName(QStringLiteral("dappTokenFlow"));
        flow->column()->addWidget(label(QStringLiteral("Expected token flow"), fieldLabelStyle()));
        for (const QString& line : request.tokenFlowLines) flow->column()->addWidget(label(line, bodyStyle(13)));
        sheet->column()->addWidget(flow);
    }
    sheet->finish();
    return sheet;
}

// The request is taken by value, so the coroutine owns its own copy and does not depend on the
// caller's object while the sheet is open.
QCoro::Task<bool> showConnectionApproval(QPointer<QWidget> context, ConnectionRequest request, OverlaySlot slot)
{
    // The cast is unchecked and holds because the builder returns an ApprovalSheet typed as
    // QWidget; a builder that returned anything else would break present(). The height limit is
    // 0.9 here, while the three sheets below may use the full 1.0.
    auto showing = present(context, static_cast<ApprovalSheet*>(buildConnectionSheet(request)), 0.9, slot);
    const bool approved = co_await std::move(showing);
    co_return approved;
}

// Resolves to true only for an explicit approval; Reject, Escape and a sheet that could not be
// shown all resolve to false.
QCoro::Task<bool> showSignApproval(QPointer<QWidget> context, SignRequest request, OverlaySlot slot)
{
    auto showing = present(context, static_cast<ApprovalSheet*>(buildSignSheet(request)), 1.0, slot);
    const bool approved = co_await std::move(showing);
    co_return approved;
}

QCoro::Task<bool> showTypedDataApproval(QPointer<QWidget> context, TypedDataRequest request, OverlaySlot slot)
{
    auto showing = present(context, static_cast<ApprovalSheet*>(buildTypedDataSheet(request)), 1.0, slot);
    const bool approved = co_await std::move(showing);
    co_return approved;
}

// The result carries the user's consent and nothing more: this function does not send the
// transaction, so acting on true is left to the caller.
QCoro::Task<bool> showSendTxApproval(QPointer<QWidget> context, SendTxRequest request, OverlaySlot slot)
{
    auto showing = present(context, static_cast<ApprovalSheet*>(buildSendTxSheet(request)), 1.0, slot);
    const bool approved = co_await std::move(showing);
    co_return approved;
}

} // namespace corvane::eth_approval
