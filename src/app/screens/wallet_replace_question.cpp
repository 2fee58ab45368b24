/*
 * Asks the vault whether a wallet is stored and, unless the answer is a plain no, puts a modal
 * question to the user before reporting whether to go on. The coroutine builds the card, hands it
 * to the overlay host and waits; the card's buttons find their overlay and close it with a bool,
 * which comes back as the coroutine's result. Guarded pointers are tested again after each wait,
 * because the widgets can go away meanwhile.
 */
#include "screens/wallet_replace_question.h"

#include "core/vault_service.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace corvane {

namespace {

class ReplaceButton : public Pressable {
public:
    ReplaceButton(const QString& label, std::function<void()> onTap, QWidget* parent) : Pressable(parent)
    {
        setText(label);
        setAccessibleName(label);
        setOnTap(std::move(onTap));
        setInkRadius(12);
        setHaptic(HapticKind::lightImpact);
    }
    QSize sizeHint() const override
    {
        // Leaves 16 px on each side of the text and 12 px above and below: a label 100 by 18 px
        // asks for 132 by 42.
        const QFontMetrics fm(Theme::current().labelLarge.font());
        return {fm.horizontalAdvance(text()) + 32, fm.height() + 24};
    }

protected:
    void paintContent(QPainter& p) override
    {
        // The radius matches the one given to setInkRadius. Ink is painted over the fill and under
        // the text, so the label stays readable while pressed.
        const QPainterPath shape = roundedShape(QRectF(rect()), 12);
        p.fillPath(shape, QColor::fromRgba(WalletUiColors::error));
        paintInk(p, shape);
        p.setFont(Theme::current().labelLarge.font());
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

QWidget* buildWalletReplaceQuestion(bool backupMissing)
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("walletReplaceQuestion"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = new StyledLabel(QStringLiteral("Replace the wallet on this device?"), t.titleLarge.withWeight(700), body);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* text = new StyledLabel(QStringLiteral("This device already holds a wallet. Continuing replaces it; only its "
                                                "recovery phrase or private key can bring it back."),
                                 t.bodyMedium, body);
    text->setWordWrap(true);
    column->addWidget(text);
    if (backupMissing) {
        auto* backup = new StyledLabel(QStringLiteral("Its recovery phrase has not been backed up."),
                                       t.bodyMedium.withWeight(600).withColor(QColor::fromRgba(WalletUiColors::warning)),
                                       body);
        backup->setObjectName(QStringLiteral("walletReplaceBackupWarning"));
        backup->setWordWrap(true);
        column->addWidget(backup);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // The overlay is looked up at tap time, since the body is not in one yet while this function
    // runs. Without an overlay a tap does nothing.
    auto closeWith = [body](bool answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(answer);
    };
    auto* cancel = new FilledButton(QStringLiteral("Cancel"), [closeWith] { closeWith(false); },
                                    FilledButton::Variant::outlined, body);
    cancel->setObjectName(QStringLiteral("walletReplaceCancel"));
    buttons->addWidget(cancel);
    auto* replace = new ReplaceButton(QStringLiteral("Replace Wallet"), [closeWith] { closeWith(true); }, body);
    replace->setObjectName(QStringLiteral("walletReplaceConfirm"));
    buttons->addWidget(replace);
    column->addLayout(buttons);
    AppCard::Params params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    return new AppCard(body, params);
}

QCoro::Task<bool> confirmWalletReplacement(QPointer<QWidget> context, QPointer<WalletProvider> wallet)
{
    std::optional<bool> stored;
    {
        // The inner block destroys the vault service before the dialog opens, so it is not held
        // while the user thinks.
        VaultService vault;
        stored = co_await vault.findAnyWallet();
    }
    // An unset optional does not equal false, so a vault that cannot tell falls through to the
    // question. With no wallet stored, the context need only still exist.
    if (stored == false) co_return context != nullptr;
    if (!context || !context->isVisible()) co_return false;
    OverlayHost* host = OverlayHost::of(context);
    if (!host) co_return false;
    // Without wallet state there is nothing to report, so the backup line is left out.
    const bool backupMissing = wallet && wallet->shouldShowBackupReminder();
    auto answerTask = host->showDialogForResult(buildWalletReplaceQuestion(backupMissing));
    const QVariant answer = co_await std::move(answerTask);
    // The context is tested again because it may have been closed while the dialog was open; an
    // empty QVariant reads as false.
    co_return context && context->isVisible() && answer.toBool();
}

} // namespace corvane
