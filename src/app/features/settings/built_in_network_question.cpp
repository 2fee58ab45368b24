/*
 * Asks before a custom network takes over a chain id that the app already knows. A caller first
 * looks the id up with builtInNetworkOf() and, on a hit, awaits confirmBuiltInReplacement() with
 * that entry. The dialog's buttons close the overlay around it with a bool, which comes back to
 * the awaiting coroutine as a QVariant. Nothing here changes the wallet: the caller acts on the
 * answer.
 */
#include "features/settings/built_in_network_question.h"

#include "core/chains.h"
#include "features/redesign/shell_tab_widgets.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/app_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace corvane {

std::optional<ChainModel> builtInNetworkOf(const WalletProvider& wallet, qint64 chainId)
{
    std::optional<ChainModel> found;
    for (const ChainModel& chain : Chains::builtIn())
        if (chain.chainId == chainId) found = chain;
    // Runs second so that an operator's entry wins when both lists hold the id; within one list
    // the last match wins. The result is a copy, so clearing isCustom below leaves the lists as
    // they are.
    for (const ChainModel& chain : wallet.adminNetworks())
        if (chain.chainId == chainId) found = chain;
    if (found) found->isCustom = false;
    return found;
}

QWidget* buildBuiltInReplacementQuestion(const ChainModel& builtIn)
{
    const AppTheme& t = Theme::current();
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("replaceBuiltInDialog"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(shell_tab::label(QStringLiteral("Replace the built-in ") + builtIn.name + u'?',
                                       t.titleLarge.withWeight(700), QStringLiteral("replaceBuiltInTitle"), true));
    column->addWidget(shell_tab::label(QStringLiteral("Chain ID ") + QString::number(builtIn.chainId) +
                                           QStringLiteral(" is built in. Saving uses your endpoints for it instead of the "
                                                          "built-in ones; its name, symbol and price stay unless you "
                                                          "changed them."),
                                       t.bodyMedium, QStringLiteral("replaceBuiltInText"), true));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The overlay is looked up on click, since the dialog is in none yet while it is being built.
    auto closeWith = [body](bool answer) {
        if (Overlay* overlay = Overlay::of(body)) overlay->close(answer);
    };
    buttons->addWidget(shell_tab::dialogCancelButton([closeWith] { closeWith(false); }, QStringLiteral("replaceBuiltInCancel")));
    auto* replace = new FilledButton(QStringLiteral("Replace"), [closeWith] { closeWith(true); }, FilledButton::Variant::tonal);
    replace->setObjectName(QStringLiteral("replaceBuiltInConfirm"));
    buttons->addWidget(replace);
    column->addLayout(buttons);
    AppCardParams params;
    params.color = QColor::fromRgba(WalletUiColors::sheet);
    params.padding = QMargins(22, 22, 22, 18);
    auto* dialog = new AppCard(body, params);
    dialog->setMinimumWidth(340);
    return dialog;
}

QCoro::Task<bool> confirmBuiltInReplacement(QPointer<QWidget> context, ChainModel builtIn)
{
    if (!context) co_return false;
    OverlayHost* host = OverlayHost::of(context);
    if (!host) co_return false;
    auto asking = host->showDialogForResult(buildBuiltInReplacementQuestion(builtIn));
    // An invalid QVariant reads as false in toBool(), so an answer without a value counts as no.
    // context reads null if its widget was destroyed meanwhile, and the result is then false as
    // well.
    const QVariant answer = co_await std::move(asking);
    co_return context && answer.toBool();
}

} // namespace corvane
