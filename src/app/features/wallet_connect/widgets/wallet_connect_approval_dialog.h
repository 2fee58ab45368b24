#pragma once

#include "core/walletconnect/reown_wallet_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

namespace corvane {

class OverlayHost;

/// The program's own answer to a WalletConnect approval while no screen has taken them
/// over: the title, who asks (the dApp's name and host), the phishing warning when its
/// address is flagged, the details text selectable in a bounded scrolling box (laid out a
/// part at a time), and "Reject" and a filled "Approve". Only its buttons close it.
class WalletConnectApprovalDialog : public QWidget {
    Q_OBJECT
public:
    explicit WalletConnectApprovalDialog(const WalletConnectApprovalRequest& request, QWidget* parent = nullptr);

    /// "<name> (<host>)", or whichever of the two is known; "Unknown dApp" without either.
    static QString requesterText(const WalletConnectApprovalRequest& request);

    /// Shows the dialog on `host`: true for "Approve"; false for "Reject" or without a host.
    static QCoro::Task<bool> ask(QPointer<OverlayHost> host, WalletConnectApprovalRequest request);

Q_SIGNALS:
    void answered(bool approved);
};

} // namespace corvane
