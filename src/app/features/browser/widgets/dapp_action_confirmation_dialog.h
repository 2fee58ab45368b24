#pragma once

#include "features/browser/eth_approval_dialogs.h"

#include <QWidget>

namespace corvane {

/// A page's yes-or-no question (adding a token or a network, switching the network, the
/// gas-limit and nonce warnings): the title, the message as selectable text, a security
/// warning box when there is one, and the cancel and approve buttons.
class DappActionConfirmationDialog : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString title;
        QString message;
        std::optional<QString> riskWarning;
        /// What is signed, shown whole below the message in a scrolling, selectable box.
        std::optional<QString> payload;
        QString cancelLabel = QStringLiteral("Reject");
        QString approveLabel = QStringLiteral("Approve");
    };

    explicit DappActionConfirmationDialog(Params params, QWidget* parent = nullptr);

    /// Opens the dialog over `context`'s window: true for the approve button; false for the
    /// cancel button, Escape, a tap outside it, or without a window.
    static QCoro::Task<bool> ask(QPointer<QWidget> context, Params params, eth_approval::OverlaySlot slot = {});

Q_SIGNALS:
    void answered(bool approved);
};

} // namespace corvane
