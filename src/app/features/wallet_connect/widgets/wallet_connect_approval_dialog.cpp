#include "features/wallet_connect/widgets/wallet_connect_approval_dialog.h"

#include "core/walletconnect/session_namespaces.h"
#include "features/wallet_connect/widgets/approval_details_view.h"
#include "ui_kit/components/tinted_panel.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "utils/untrusted_text.h"
#include "utils/wallet_ui_colors.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

QString WalletConnectApprovalDialog::requesterText(const WalletConnectApprovalRequest& request)
{
    // The dApp chose both: hidden and direction-changing characters are shown, never applied.
    const QString name = untrusted_text::escapeForDisplay(request.dappName.trimmed(), wc_namespaces::kMaxPeerTextLength);
    const QString host = untrusted_text::escapeForDisplay(request.dappHost.trimmed(), wc_namespaces::kMaxPeerTextLength);
    if (!name.isEmpty() && !host.isEmpty()) return name + QStringLiteral(" (") + host + u')';
    if (!name.isEmpty()) return name;
    if (!host.isEmpty()) return host;
    return QStringLiteral("Unknown dApp");
}

WalletConnectApprovalDialog::WalletConnectApprovalDialog(const WalletConnectApprovalRequest& request, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("walletConnectApprovalDialog"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* card = new TintedPanel(QColor::fromRgba(WalletUiColors::sheet), 20);
    outer->addWidget(card);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(10);

    auto* title = new StyledLabel(request.title, TextStyle{20, 700, 0, 0, Qt::white});
    title->setObjectName(QStringLiteral("wcApprovalTitle"));
    title->setWordWrap(true);
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    auto* requester = new StyledLabel(QStringLiteral("From: ") + requesterText(request), TextStyle{13, 600, 0, 0, QColor(0x9F, 0xB3, 0xD1)});
    requester->setObjectName(QStringLiteral("wcApprovalRequester"));
    requester->setWordWrap(true);
    requester->setTextFormat(Qt::PlainText);
    column->addWidget(requester);

    if (!request.phishingWarning.isEmpty()) {
        auto* warning = new StyledLabel(request.phishingWarning, TextStyle{13, 700, 0, 0, QColor(0xFF, 0x4D, 0x6A)});
        warning->setObjectName(QStringLiteral("wcApprovalPhishingWarning"));
        warning->setWordWrap(true);
        warning->setTextFormat(Qt::PlainText);
        column->addWidget(warning);
    }

    // The whole text, however long, is there to read; only what is in view is laid out.
    column->addWidget(new ApprovalDetailsView(request.message, 14, 360, false), 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* reject = new FilledButton(QStringLiteral("Reject"), [this] { Q_EMIT answered(false); }, FilledButton::Variant::outlined);
    reject->setObjectName(QStringLiteral("wcApprovalReject"));
    auto* approve = new FilledButton(QStringLiteral("Approve"), [this] { Q_EMIT answered(true); });
    approve->setObjectName(QStringLiteral("wcApprovalApprove"));
    buttons->addWidget(reject);
    buttons->addWidget(approve);
    column->addLayout(buttons);
}

QCoro::Task<bool> WalletConnectApprovalDialog::ask(QPointer<OverlayHost> host, WalletConnectApprovalRequest request)
{
    if (!host) co_return false;
    auto* dialog = new WalletConnectApprovalDialog(request);
    Overlay::Options options = Overlay::defaults(Overlay::Kind::dialog);
    options.dismissible = false;
    QPointer<Overlay> overlay = host->showDialog(dialog, options);
    if (!overlay) co_return false;
    connect(dialog, &WalletConnectApprovalDialog::answered, overlay.data(), [overlay](bool approved) {
        if (overlay && !overlay->isClosing()) overlay->close(approved);
    });
    // A question that lapsed or was withdrawn leaves no dialog behind that still looks answerable.
    if (auto* settled = qobject_cast<detail::WcApprovalAnswer*>(request.settledBy.data())) {
        connect(settled, &detail::WcApprovalAnswer::done, overlay.data(), [overlay] {
            if (overlay && !overlay->isClosing()) overlay->close(false);
        });
    }
    detail::CompletionAwaiter awaiter(overlay.data(), &Overlay::completed);
    const QVariant result = co_await awaiter;
    co_return result.toBool();
}

} // namespace corvane
