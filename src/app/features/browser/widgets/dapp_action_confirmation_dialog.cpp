/*
 * Asks the user to approve or refuse a dApp's action and hands the answer to a waiting coroutine.
 * The widget builds its texts and buttons and merely emits answered; it does not close itself.
 * ask() shows it in an overlay, turns that signal into the overlay's result and resumes when the
 * overlay completes. Whatever does not end in an explicit approval comes back as false.
 */
#include "features/browser/widgets/dapp_action_confirmation_dialog.h"

#include "state/theme_provider.h"
#include "ui_kit/components/tinted_panel.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <algorithm>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace corvane {

namespace {

/// The error-container box of a security warning.
class WarningBox : public QWidget {
public:
    explicit WarningBox(const QString& text, QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("dappRiskWarning"));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        auto* label = new StyledLabel(QStringLiteral("Security warning:\n") + text, TextStyle{13, 600, 0, 0, QColor(0xFF, 0xDA, 0xD6)});
        label->setObjectName(QStringLiteral("dappRiskWarningText"));
        label->setWordWrap(true);
        column->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill(0x93, 0x00, 0x0A);
        fill.setAlphaF(0.35);
        painter.setBrush(fill);
        painter.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};


} // namespace

// Lays out from top to bottom: title, message, optional payload, optional warning, buttons. The
// last two texts are left out entirely when not supplied, so no empty boxes appear.
DappActionConfirmationDialog::DappActionConfirmationDialog(Params params, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dappActionConfirmationDialog"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new TintedPanel(QColor::fromRgba(WalletUiColors::sheet), 20);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    auto* title = new StyledLabel(params.title, TextStyle{20, 700, 0, 0, Qt::white});
    title->setObjectName(QStringLiteral("dappDialogTitle"));
    title->setWordWrap(true);
    column->addWidget(title);
    QString message = params.message;
    // Keeps the result within 4000 UTF-16 units, the ellipsis included: 4000 stay as they are,
    // 4001 become 3999 plus "…". The payload below is not shortened; it scrolls instead.
    if (message.size() > 4000) message = message.left(3999) + QChar(0x2026);
    auto* body = new StyledLabel(message, TextStyle{14, 400, 0, 0, QColor(0xE0, 0xE6, 0xF0)});
    body->setObjectName(QStringLiteral("dappDialogMessage"));
    body->setWordWrap(true);
    body->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(body);
    if (params.payload) {
        // A plain-text editor displays markup in the payload literally instead of rendering it,
        // and scrolls when the text is longer than the box.
        auto* payload = new QPlainTextEdit(*params.payload);
        payload->setObjectName(QStringLiteral("dappDialogPayload"));
        payload->setReadOnly(true);
        payload->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        payload->setFrameShape(QFrame::NoFrame);
        QPalette pal = payload->palette();
        pal.setColor(QPalette::Base, QColor(0x0B, 0x12, 0x20));
        pal.setColor(QPalette::Text, QColor(0xE0, 0xE6, 0xF0));
        payload->setPalette(pal);
        // Sizes the box for 2 to 10 lines plus 16 px. At a line spacing of 17 px a single line
        // gets 2 * 17 + 16 = 50 px and thirty lines get 186; larger fonts stop at 220, so the
        // minimum cannot exceed the maximum.
        const int lines = std::clamp(static_cast<int>(payload->document()->lineCount()), 2, 10);
        payload->setMinimumHeight(std::min(220, lines * payload->fontMetrics().lineSpacing() + 16));
        payload->setMaximumHeight(220);
        column->addWidget(payload);
    }
    if (params.riskWarning && !params.riskWarning->trimmed().isEmpty())
        column->addWidget(new WarningBox(eth_approval::boundedRiskText(*params.riskWarning)));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new FilledButton(params.cancelLabel, [this] { Q_EMIT answered(false); }, FilledButton::Variant::outlined);
    cancel->setObjectName(QStringLiteral("dappDialogCancel"));
    auto* approve = new FilledButton(params.approveLabel, [this] { Q_EMIT answered(true); });
    approve->setObjectName(QStringLiteral("dappDialogApprove"));
    buttons->addWidget(cancel);
    buttons->addWidget(approve);
    column->addLayout(buttons);
}

// The parameters are taken by value because the coroutine outlives the call while it waits. False
// also means that the question was never shown: the context is gone or hidden, or no overlay could
// be opened.
QCoro::Task<bool> DappActionConfirmationDialog::ask(QPointer<QWidget> context, Params params, eth_approval::OverlaySlot slot)
{
    OverlayHost* host = context && context->isVisible() ? OverlayHost::of(context) : nullptr;
    if (!host) co_return false;
    auto* dialog = new DappActionConfirmationDialog(std::move(params));
    QPointer<Overlay> overlay = host->showDialog(dialog);
    // Filled before the wait begins, so the holder of the slot can reach the prompt and close it
    // from outside while the user has not answered yet.
    if (slot) *slot = overlay;
    if (!overlay) co_return false;
    // Bound to the overlay, so the connection ends with it. A second click while the overlay is
    // already closing is ignored, and the first answer stands.
    connect(dialog, &DappActionConfirmationDialog::answered, overlay.data(), [overlay](bool approved) {
        if (overlay && !overlay->isClosing()) overlay->close(approved);
    });
    detail::CompletionAwaiter awaiter(overlay.data(), &Overlay::completed);
    const QVariant result = co_await awaiter;
    // An overlay closed without a value yields an empty variant, which converts to false:
    // dismissing the prompt counts as refusing.
    co_return result.toBool();
}

} // namespace corvane
