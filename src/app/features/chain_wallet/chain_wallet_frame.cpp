/*
 * Puts a chain wallet page together: a gate loads the recovery phrase, a builder turns it into a
 * view, and the view fills a pull-to-refresh frame with cards. The view owns the state object,
 * redraws through `sync` whenever that object reports a change, and hands it endpoint updates,
 * imported keys and re-broadcasts. Those jobs are coroutines that can outlast the widgets, so they
 * hold guarded pointers and look at them again after a wait before touching the view. A derived
 * view has to create its widgets first and call `follow` last, because `follow` runs `sync` at
 * once. Text typed into a prompt travels from the field through the overlay's answer to the
 * waiting coroutine, and the field is emptied before the dialog closes by either button.
 */
#include "features/chain_wallet/chain_wallet_frame.h"

#include "core/crypto/secret_text.h"
#include "core/observability/app_zone.h"
#include "core/security/secure_screen_state_mixin.h"
#include "features/redesign/shell_tab_widgets.h"
#include "state/chain_wallet_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/growing_text_edit.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/responsive_scaffold_body.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_app_background.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "ui_kit/ui_icon.h"
#include "ui_kit/wallet_snack_bar.h"
#include "utils/decimal_amount.h"
#include "utils/typed_amount.h"
#include "utils/errors.h"
#include "utils/user_facing_error.h"
#include "utils/wallet_ui_colors.h"
#include "widgets/design_system/mnemonic_gated_view.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cmath>

namespace corvane {

namespace {

/// Longest text a prompt takes: endpoints and keys are far shorter.
constexpr int kPromptMaxLength = 2048;

QColor errorColor() { return QColor::fromRgba(WalletUiColors::error); }

/// Three stacked server bars: the endpoint.
void paintEndpointGlyph(QPainter& p, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The glyph is laid out on a grid 24 units wide and scaled to the box, so a box 48 wide gives
    // a unit of 2 and a pen of 3.6.
    const qreal unit = box.width() / 24.0;
    p.setPen(QPen(color, 1.8 * unit));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        // The tops fall at 3.5, 9.5 and 15.5 units and each bar is 5 high, which leaves a gap of 1
        // unit between bars and ends the last one at 20.5.
        const QRectF bar(box.left() + 4 * unit, box.top() + (3.5 + i * 6) * unit, 16 * unit, 5 * unit);
        p.drawRoundedRect(bar, 1.5 * unit, 1.5 * unit);
        p.drawPoint(QPointF(bar.left() + 3 * unit, bar.center().y()));
    }
    p.restore();
}

/// A key: a ring and a bit with two teeth.
void paintKeyGlyph(QPainter& p, const QRectF& box, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const qreal unit = box.width() / 24.0;
    p.setPen(QPen(color, 2 * unit, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // The ring is centred at 7.5 with a radius of 4, so its right edge lies at 11.5, exactly where
    // the shaft below begins. Moving one means moving the other.
    p.drawEllipse(QPointF(box.left() + 7.5 * unit, box.top() + 12 * unit), 4 * unit, 4 * unit);
    const qreal y = box.top() + 12 * unit;
    p.drawLine(QPointF(box.left() + 11.5 * unit, y), QPointF(box.left() + 21 * unit, y));
    p.drawLine(QPointF(box.left() + 17 * unit, y), QPointF(box.left() + 17 * unit, y + 3.5 * unit));
    p.drawLine(QPointF(box.left() + 20.5 * unit, y), QPointF(box.left() + 20.5 * unit, y + 3 * unit));
    p.restore();
}

// Coroutines of their own, taking what they need by value: a capturing lambda that is a
// coroutine dangles once the block that holds it goes away mid-wait.
QCoro::Task<void> refreshOf(QPointer<ChainWalletProvider> state)
{
    // A pull that arrives after the state object is gone completes normally and does nothing.
    if (!state) co_return;
    QCoro::Task<void> refreshing = state->refresh();
    co_await std::move(refreshing);
}

// A wallet that is gone is reported by throwing, which keeps it apart from an empty result: that
// one means the load itself ran and returned no phrase.
QCoro::Task<std::optional<SecretBytes>> phraseOf(QPointer<WalletProvider> wallet)
{
    if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
    QCoro::Task<std::optional<SecretBytes>> loading = wallet->loadHdMnemonic();
    std::optional<SecretBytes> phrase = co_await std::move(loading);
    co_return phrase;
}

} // namespace

// ---- frame -------------------------------------------------------------------------------

ChainWalletFrame::ChainWalletFrame(const QString& title, PullToRefresh::Action refresh, QWidget* parent) : QWidget(parent)
{
    auto* inner = new QWidget;
    auto* page = new QVBoxLayout(inner);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    m_bar = new PageAppBar(title, inner);
    page->addWidget(m_bar);
    m_scroll = new WalletScrollArea;
    m_scroll->setObjectName(QStringLiteral("chainWalletScroll"));
    auto* holder = new QWidget;
    m_cards = new QVBoxLayout(holder);
    m_cards->setContentsMargins(16, 8, 16, 24);
    m_cards->setSpacing(12);
    // This stretch stays the last item of the list, so a few cards sit at the top instead of
    // spreading over the height. `addCard` relies on it being there.
    m_cards->addStretch(1);
    m_scroll->setContent(holder);
    page->addWidget(m_scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new WalletAppBackground(new ResponsiveScaffoldBody(inner)));
    // The list starts at its top and has no room to scroll up when short: a pull is always
    // possible.
    m_pull = new PullToRefresh(m_scroll, std::move(refresh), true, this);
    m_pull->addRefreshKey(this);
}

void ChainWalletFrame::addAction(QWidget* action) { m_bar->addAction(action); }

// The last item is the stretch, so the card goes in just before it: with two cards and the stretch
// the count is 3, and the new card lands at index 2, after both cards.
void ChainWalletFrame::addCard(QWidget* card) { m_cards->insertWidget(m_cards->count() - 1, card); }

// ---- error card --------------------------------------------------------------------------

namespace {

// A function rather than code in the constructor, because the base class needs these values before
// the constructor's body runs.
AppCardParams errorCardParams()
{
    AppCardParams params;
    params.color = WalletUiColors::at(QColor::fromRgba(WalletUiColors::error), 0.12);
    params.padding = QMargins(14, 12, 14, 12);
    return params;
}

} // namespace

// The empty widget passed to the base becomes `child()`, and the row is laid out on it. The card
// starts hidden and appears with the first `setError` that carries a text.
ChainErrorCard::ChainErrorCard(std::function<void()> onRetry, QWidget* parent)
    : AppCard(new QWidget, errorCardParams(), parent)
{
    setObjectName(QStringLiteral("chainErrorCard"));
    const AppTheme& t = Theme::current();
    auto* line = new QHBoxLayout(child());
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // The card with a retry (Bitcoin, Solana) leads with the error icon; without one (Tron,
    // Sui) it is the text alone on the tinted card.
    if (onRetry) {
        auto* icon = new QLabel;
        icon->setObjectName(QStringLiteral("chainErrorIcon"));
        icon->setFixedSize(20, 20);
        // The pixmap has 40 by 40 device pixels at a ratio of 2, so painting happens in 20 by 20
        // logical units, matching the label's fixed size, and stays sharp on dense screens.
        QPixmap pixmap(40, 40);
        pixmap.setDevicePixelRatio(2);
        pixmap.fill(Qt::transparent);
        {
            // The painter lives in its own block because it must have finished with the pixmap
            // before the label takes it.
            QPainter p(&pixmap);
            p.setRenderHint(QPainter::Antialiasing);
            UiIcon(Glyph::errorOutline).paint(p, QRectF(0, 0, 20, 20), errorColor());
        }
        icon->setPixmap(pixmap);
        line->addWidget(icon, 0, Qt::AlignTop);
    }
    m_text = new StyledLabel(QString(), t.bodyMedium.withColor(errorColor()));
    m_text->setObjectName(QStringLiteral("chainErrorText"));
    m_text->setWordWrap(true);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    line->addWidget(m_text, 1);
    // The action is moved into the button here, so `onRetry` must not be tested or used after this
    // point. Without an action `m_retry` stays null, and users of `retryButton()` have to allow
    // for that.
    if (onRetry) {
        m_retry = new FilledButton(QStringLiteral("Retry"), std::move(onRetry), FilledButton::Variant::tonal);
        m_retry->setObjectName(QStringLiteral("chainErrorRetry"));
        line->addWidget(m_retry, 0, Qt::AlignVCenter);
    }
    hide();
}

// Only a missing value hides the card; an empty string still shows it, with no words. Hiding
// leaves the previous text in the label until the next error replaces it.
void ChainErrorCard::setError(const std::optional<QString>& text)
{
    if (!text) {
        hide();
        return;
    }
    m_text->setText(*text);
    setAccessibleName(*text);
    show();
}

// ---- view --------------------------------------------------------------------------------

ChainWalletView::ChainWalletView(ChainWalletProvider* provider, const QString& title, QWidget* parent)
    : QWidget(parent), m_secure(std::make_unique<SecureScreenStateMixin>()), m_provider(provider)
{
    // From here on the view owns the state object, whoever created it, so the caller must not
    // delete it.
    m_provider->setParent(this);
    // The refresh action holds a guarded pointer instead of `this`, so `refreshOf` can tell when
    // the state object has gone.
    QPointer<ChainWalletProvider> state(m_provider);
    m_frame = new ChainWalletFrame(
        title,
        [state] { return refreshOf(state); },
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
}

// The state object goes first (it is a child), then the screen protection.
ChainWalletView::~ChainWalletView()
{
    // Members are destroyed after this body, and child objects only later, in the base destructor.
    // Without the explicit delete, `m_secure` would therefore go before the state object. Deleting
    // a child also removes it from its parent, so it isn't deleted twice.
    delete m_provider;
    m_provider = nullptr;
}

// `sync` is pure virtual, so the base constructor can't call it; the derived constructor calls
// this once its widgets exist. The direct call at the end fills them with the current state
// without waiting for a first change.
void ChainWalletView::follow()
{
    connect(m_provider, &ChainWalletProvider::changed, this, [this] { sync(); });
    sync();
}

bool ChainWalletView::isOnScreen() const { return OverlayHost::of(this) != nullptr; }

bool ChainWalletView::isPositiveDecimal(const QString& text)
{
    if (!tryParseDecimalToAtomicUnits(text, 0)) return false;
    // One digit from 1 to 9 is enough to make a plain decimal greater than zero: "10" passes on
    // its 1, while "0.00" has none and is turned down. No number is computed, so the length of the
    // text doesn't matter.
    for (const QChar c : text)
        if (c >= u'1' && c <= u'9') return true;
    return false;
}

// `parseTypedAmount` decides whether the amount is accepted; the rest only picks the sentence to
// show. Text that isn't a positive decimal gets the form's own `invalidForm`, and other refusals
// keep the parser's wording.
std::optional<QString> ChainWalletView::amountRefusal(const QString& text, int decimals, const QString& symbol,
                                                     const BigInt& maxAtomic, const QString& invalidForm)
{
    const TypedAmount typed = parseTypedAmount(text, decimals, symbol, maxAtomic);
    if (typed.ok()) return std::nullopt;
    // The too-large refusal is recognised by its exact sentence, so this literal has to stay
    // identical to the one `parseTypedAmount` returns. If the two drift apart, a value refused as
    // too large that also fails `isPositiveDecimal` would be shown as `invalidForm`.
    if (!isPositiveDecimal(text) && typed.refusal != QLatin1String("Amount is too large for one transfer"))
        return invalidForm;
    return typed.refusal;
}

IconButton* ChainWalletView::rpcButton(std::function<void()> onPressed, QWidget* parent)
{
    auto* button = new IconButton(paintEndpointGlyph, QStringLiteral("Change RPC endpoint"), std::move(onPressed), parent);
    button->setObjectName(QStringLiteral("changeRpcButton"));
    return button;
}

IconButton* ChainWalletView::importButton(std::function<void()> onPressed, QWidget* parent)
{
    auto* button = new IconButton(paintKeyGlyph, QStringLiteral("Import private key"), std::move(onPressed), parent);
    button->setObjectName(QStringLiteral("importKeyButton"));
    return button;
}

void ChainWalletView::addEndpointAndImportActions(QString rpcTitle, QString rpcHint, QString importTitle, QString importHint,
                                                  std::function<QCoro::Task<void>(SecretBytes)> import)
{
    // The buttons' callbacks are plain lambdas that start a member coroutine and return. The
    // titles, the hints and `import` are copied into that coroutine's parameters, so they last
    // through its waits, and the lambda keeps its own copies for the next press.
    QPointer<ChainWalletView> self(this);
    frame()->addAction(rpcButton(
        [self, rpcTitle, rpcHint] {
            if (self) AppZone::spawn(self->promptRpc(rpcTitle, rpcHint));
        },
        frame()->appBar()));
    frame()->addAction(importButton(
        [self, importTitle, importHint, import] {
            if (self) AppZone::spawn(self->promptImport(importTitle, importHint, import));
        },
        frame()->appBar()));
}

void ChainWalletView::clearRows(QLayout* layout)
{
    // `takeAt` hands over the layout item, which must be deleted by hand, but the item doesn't own
    // its widget. The widget is released with `deleteLater` because the rows may be cleared while
    // one of them is still handling an event.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) w->deleteLater();
        delete item;
    }
}

void ChainWalletView::showPending(const QString& what, const ChainSendResult& result)
{
    // Without signed bytes to resend, an ordinary warning is enough. With them, the notice is
    // built by hand so that it can stay and carry an action.
    if (!result.resend) {
        WalletSnackBar::warning(this, notConfirmedText(what, result.txid));
        return;
    }
    SnackBarSpec spec = WalletSnackBar::specFor(WalletSnackBar::Style::warning, notConfirmedText(what, result.txid));
    spec.persistent = true;
    QPointer<ChainWalletView> self(this);
    // `result` is only a reference and may be gone by the time the button is pressed, so the
    // action keeps its own copy of the signed transfer.
    const NonEvmSignedTransfer signedTransfer = *result.resend;
    spec.action = SnackBarAction{QStringLiteral("Send again"), Qt::white, [self, what, signedTransfer] {
                                     if (self) AppZone::spawn(self->rebroadcast(what, signedTransfer));
                                 }};
    WalletSnackBar::present(this, spec);
}

// Sends the same signed transfer again through the state object and reports one of three outcomes:
// failed, still pending, or sent. A result that is pending again goes back to `showPending`, which
// offers another try if it still carries signed bytes.
QCoro::Task<void> ChainWalletView::rebroadcast(QString what, NonEvmSignedTransfer signedTransfer)
{
    QPointer<ChainWalletView> self(this);
    QPointer<ChainWalletProvider> state(m_provider);
    if (!state) co_return;
    std::optional<ChainSendResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<ChainSendResult> sending = state->rebroadcast(std::move(signedTransfer));
        result = co_await std::move(sending);
    } catch (...) {
        // The exception is kept rather than shown here, so success and failure both pass the check
        // below that the view still exists and is on screen.
        failure = std::current_exception();
    }
    if (!self || !self->isOnScreen()) co_return;
    if (failure) {
        WalletSnackBar::error(self, UserFacingError::from(failure, UserFacingContext::send));
    } else if (result->pending) {
        // `result` can be dereferenced here: with no stored failure, the awaited send must have
        // filled it.
        self->showPending(what, *result);
    } else {
        WalletSnackBar::success(self, what + QStringLiteral(" sent: ") + result->txid);
    }
}

QString ChainWalletView::notConfirmedText(const QString& what, const QString& id)
{
    return what + QStringLiteral(" submitted: ") + id + QStringLiteral(". Not confirmed yet — check Recent Transactions.");
}

AppCard* ChainWalletView::card(QWidget* body, const QString& objectName)
{
    AppCardParams params;
    params.padding = QMargins(16, 14, 16, 14);
    auto* card = new AppCard(body, params);
    card->setObjectName(objectName);
    return card;
}

StyledLabel* ChainWalletView::text(const QString& value, const TextStyle& style, const QString& objectName, bool wrap)
{
    auto* label = new StyledLabel(value, style);
    label->setObjectName(objectName);
    if (wrap) label->setWordWrap(true);
    return label;
}

// `context` is used only to find the overlay host, before the first wait, and need not outlive the
// dialog. `spec` is taken by value because it is a coroutine parameter. Without a host the result
// is none, the same as a cancelled prompt.
QCoro::Task<std::optional<QString>> ChainWalletView::prompt(QWidget* context, ChainPromptSpec spec)
{
    OverlayHost* host = OverlayHost::of(context);
    if (!host) co_return std::nullopt;
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(spec.objectName + QStringLiteral("Dialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(shell_tab::label(spec.title, t.titleLarge.withWeight(700), spec.objectName + QStringLiteral("Title")));

    // Both answers read the field as the dialog closes; nothing of it outlives the dialog.
    std::function<QString()> readField;
    // These two functions hide which kind of field was built, so the buttons below work the same
    // for the multi-line and the single-line prompt.
    std::function<void()> clearField;
    QWidget* focusTarget = nullptr;
    if (spec.multiLine) {
        // Two to three lines: the key prompt grows with the text, then scrolls.
        auto* edit = new GrowingTextEdit(2, 3, 7);
        edit->setObjectName(spec.objectName + QStringLiteral("Field"));
        edit->setPlaceholderText(spec.hint);
        edit->setFont(t.font(t.bodyMedium));
        // Tab moves on to the buttons instead of putting a tab character into the text.
        edit->setTabChangesFocus(true);
        edit->setFrameShape(QFrame::NoFrame);
        // The first `arg` call fills %1 to %3 and the second fills %4. The fill colour is written
        // with its alpha so that a translucent fill stays translucent.
        edit->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                           "border-radius: %4px; padding: 6px; }")
                                .arg(t.textFieldFill.name(QColor::HexArgb), t.onSurface.name(),
                                     t.textFieldFocusedBorder.name())
                                .arg(static_cast<int>(t.textFieldRadius)));
        QPalette palette = edit->palette();
        palette.setColor(QPalette::PlaceholderText, t.onSurfaceVariant);
        edit->setPalette(palette);
        edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // An undo history would hold on to pieces of the typed secret, so it is turned off along
        // with the context menu. The input hints ask the input method not to store the text or
        // predict from it.
        if (spec.sensitive) {
            edit->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
            edit->setUndoRedoEnabled(false);
            edit->setContextMenuPolicy(Qt::NoContextMenu);
        }
        edit->setPlainText(spec.initialText);
        column->addWidget(edit);
        QPointer<QPlainTextEdit> field(edit);
        // A plain text edit has no length limit of its own, so the limit is applied on reading: of
        // 3000 characters the first 2048 are kept, before the confirm button trims them.
        readField = [field] { return field ? field->toPlainText().left(kPromptMaxLength) : QString(); };
        clearField = [field] {
            if (field) field->clear();
        };
        focusTarget = edit;
    } else {
        auto* field = new WalletTextField(QString(), spec.hint, {}, body);
        field->setObjectName(spec.objectName + QStringLiteral("Box"));
        field->edit()->setObjectName(spec.objectName + QStringLiteral("Field"));
        // Set before the initial text, so that text is held to the limit as well.
        field->setMaxLength(kPromptMaxLength);
        field->edit()->setText(spec.initialText);
        if (spec.sensitive) field->edit()->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
        column->addWidget(field);
        QPointer<QLineEdit> edit(field->edit());
        readField = [edit] { return edit ? edit->text() : QString(); };
        clearField = [edit] {
            if (edit) edit->clear();
        };
        focusTarget = field->edit();
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The overlay is looked up on the press, not now, because the body isn't inside one until the
    // dialog is shown further down.
    auto closeWith = [body](QVariant answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(std::move(answer));
    };
    buttons->addWidget(shell_tab::dialogCancelButton(
        [closeWith, clearField] {
            // The field is emptied before closing, so its text doesn't stay in the widget while
            // the dialog goes away. The invalid answer becomes none at the end of the coroutine.
            clearField();
            closeWith(QVariant());
        },
        spec.objectName + QStringLiteral("Cancel")));
    auto* confirm = new FilledButton(
        spec.confirmLabel,
        [closeWith, readField, clearField] {
            // Read first, then clear: the other way round the answer would always be empty. A
            // blank field still closes with an empty text, and the callers treat that like a
            // cancel.
            const QString answer = readField().trimmed();
            clearField();
            closeWith(answer);
        },
        FilledButton::Variant::filled);
    confirm->setObjectName(spec.objectName + QStringLiteral("Confirm"));
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(380);
    if (focusTarget) focusTarget->setFocus();

    QCoro::Task<QVariant> asking = host->showDialogForResult(dialog);
    QVariant answer = co_await std::move(asking);
    if (!answer.isValid() || answer.isNull()) co_return std::nullopt;
    QString value = answer.toString();
    // `QString` shares its data between copies, so the variant's share of the text is dropped
    // before the value is handed on.
    answer = QVariant();
    co_return value;
}

QCoro::Task<void> ChainWalletView::promptRpc(QString title, QString hint)
{
    // `m_prompting` is shared with `promptImport`, so a second press of either button does nothing
    // while one prompt is open.
    if (m_prompting) co_return;
    QPointer<ChainWalletView> self(this);
    m_prompting = true;
    ChainPromptSpec spec;
    spec.title = std::move(title);
    spec.hint = std::move(hint);
    spec.initialText = m_provider->rpcUrl();
    spec.objectName = QStringLiteral("rpcPrompt");
    QCoro::Task<std::optional<QString>> asking = prompt(this, spec);
    const std::optional<QString> url = co_await std::move(asking);
    // This comes before any member is touched: the view may have been destroyed while the dialog
    // was open, and even resetting the flag would then write to freed memory.
    if (!self) co_return;
    // Reset before the update starts, so the flag covers only the dialog and a slow endpoint
    // update doesn't block the next prompt.
    m_prompting = false;
    if (!url || url->isEmpty() || !isOnScreen()) co_return;
    QPointer<ChainWalletProvider> state(m_provider);
    QCoro::Task<void> updating = state->updateRpcUrl(*url);
    // Nothing of the view is used after this wait, so the view may close while the update is
    // running.
    co_await std::move(updating);
}

// Follows the same steps as `promptRpc`, but the answer is a secret: it is held in `key`, turned
// into `SecretBytes` and moved into `import`. `initialText` is left empty, so no stored key is
// ever put in the field.
QCoro::Task<void> ChainWalletView::promptImport(QString title, QString hint,
                                                std::function<QCoro::Task<void>(SecretBytes)> import)
{
    if (m_prompting) co_return;
    QPointer<ChainWalletView> self(this);
    m_prompting = true;
    ChainPromptSpec spec;
    spec.title = std::move(title);
    spec.hint = std::move(hint);
    spec.confirmLabel = QStringLiteral("Import");
    spec.multiLine = true;
    spec.sensitive = true;
    spec.objectName = QStringLiteral("importPrompt");
    QCoro::Task<std::optional<QString>> asking = prompt(this, spec);
    std::optional<QString> answer = co_await std::move(asking);
    WipedText key(answer.value_or(QString()));
    // Wiped before the checks that can return early, so the answer is cleared even when the view
    // has gone in the meantime.
    if (answer) wipeText(*answer);
    if (!self) co_return;
    m_prompting = false;
    if (key.text.isEmpty() || !isOnScreen()) co_return;
    SecretBytes secret = SecretBytes::adopt(key.text.toUtf8());
    // `key` lives until this coroutine ends, which includes the whole import, so its text is wiped
    // now instead of staying in memory during that wait.
    wipeText(key.text);
    // `import` is a by-value parameter and lives in this coroutine's frame, so whatever it
    // captured stays valid until the import has finished.
    QCoro::Task<void> importing = import(std::move(secret));
    co_await std::move(importing);
}

// ---- screen ------------------------------------------------------------------------------

ChainWalletScreen::ChainWalletScreen(WalletProvider& walletRef, ViewBuilder buildView, QWidget* parent) : QWidget(parent)
{
    // The gate keeps its loader and may run it after the wallet is gone, so it holds a guarded
    // pointer and not the reference. `phraseOf` then throws.
    QPointer<WalletProvider> wallet(&walletRef);
    m_gate = new MnemonicGatedView(
        [wallet] { return phraseOf(wallet); },
        [buildView](QWidget* parent, std::optional<SecretBytes> phrase) -> QWidget* {
            return buildView(parent, std::move(phrase));
        },
        this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_gate);
}

// The gate knows its page only as a plain widget, so the type is recovered here. The cast of a
// null page gives null, which covers the time before a view has been built.
ChainWalletView* ChainWalletScreen::view() const { return qobject_cast<ChainWalletView*>(m_gate->builtPage()); }

} // namespace corvane
