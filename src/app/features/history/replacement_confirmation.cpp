/*
 * Supplies the wording and the card that ask the user to confirm replacing a pending transaction.
 * The text is composed first, from the kind of replacement and an optional fee preview, and then
 * goes to the card builder as a plain string, so the card itself knows nothing about fees. Nothing
 * is submitted here: either button only closes the surrounding overlay with true or false, and
 * whoever opened the dialog acts on that answer.
 */
#include "features/history/replacement_confirmation.h"

#include "features/history/activity_blocks.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "utils/decimal_amount.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

namespace {

StyledLabel* wrappedLabel(const QString& text, const TextStyle& style, QWidget* parent)
{
    auto* label = new StyledLabel(text, style, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

QString replacementConfirmationBody(bool cancel, const std::optional<WalletProvider::PendingReplacementPreview>& preview)
{
    QString body = cancel ? QStringLiteral("This replaces your transaction with a 0-value self-send using the same nonce. "
                                           "This costs gas.")
                          : QStringLiteral("This rebroadcasts your transaction with a higher fee using the same nonce.");
    // A missing preview leaves just the explanation, so the dialog can still be shown when no fee
    // estimate could be made. Fees are scaled by 18 decimals: 2100000000000000 wei is 0.0021 of
    // the native coin.
    if (preview) {
        body += QStringLiteral("\n\nEstimated new fee: ") + formatAtomicUnits(preview->replacementFeeWei, 18, 6) + u' ' +
                preview->nativeSymbol + QStringLiteral(" (+") + formatAtomicUnits(preview->deltaFeeWei(), 18, 6) + u' ' +
                preview->nativeSymbol + u')';
    }
    return body;
}

QWidget* buildReplacementConfirmation(bool cancel, const QString& body)
{
    const AppTheme& t = Theme::current();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = wrappedLabel(cancel ? QStringLiteral("Cancel transaction?") : QStringLiteral("Speed up transaction?"),
                               t.titleLarge.withWeight(700), content);
    title->setObjectName(QStringLiteral("replacementTitle"));
    column->addWidget(title);
    auto* text = wrappedLabel(body, t.bodyMedium, content);
    text->setObjectName(QStringLiteral("replacementBody"));
    column->addWidget(text);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch();
    // The overlay is looked up when a button is pressed, because the card is not inside one while
    // it is being built. The lambda captures content since the card around it does not exist yet;
    // outside an overlay a press does nothing.
    auto closeWith = [content](bool answer) {
        if (Overlay* overlay = Overlay::of(content)) overlay->close(answer);
    };
    buttons->addWidget(new FilledButton(QStringLiteral("Go back"), [closeWith] { closeWith(false); },
                                        FilledButton::Variant::outlined, content));
    if (cancel) {
        buttons->addWidget(new DangerButton(QStringLiteral("Cancel transaction"), [closeWith] { closeWith(true); },
                                            content));
    } else {
        buttons->addWidget(new FilledButton(QStringLiteral("Speed up"), [closeWith] { closeWith(true); },
                                            FilledButton::Variant::filled, content));
    }
    column->addLayout(buttons);
    AppCard::Params params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* card = new AppCard(content, params);
    card->setMinimumWidth(360);
    return card;
}

} // namespace corvane
