#pragma once

#include "core/referral/referral_service.h"
#include "state/current_evm_address.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QStackedLayout;
class QLabel;

namespace corvane {

class ProgressRing;
class QrCodeView;
class StyledLabel;
class WalletPageRoute;

/// The user's referral code with copy, share, its link as a QR code and the number of
/// referral codes recorded on this device. Loads once when built: the stored code, or a new
/// one from the current EVM address; with no EVM account and no stored code it shows "—" and
/// copy and share do nothing.
class ReferralScreen : public QWidget {
    Q_OBJECT
public:
    /// `currentEvmAddress`: wallet state's current EVM address (nothing: no account loaded).
    explicit ReferralScreen(CurrentEvmAddress currentEvmAddress = noEvmAccountLoaded(),
                            ReferralService service = ReferralService(), QWidget* parent = nullptr);

    static WalletPageRoute* route(CurrentEvmAddress currentEvmAddress = noEvmAccountLoaded());

    bool isLoading() const { return m_loading; }
    /// The centred ring shown under the title while loading.
    ProgressRing* progressRing() const { return m_progress; }
    /// Completes when the first load has ended (at once if it has).
    QCoro::Task<void> loaded();

Q_SIGNALS:
    void loadFinished();

private:
    QCoro::Task<void> load();
    void showContent();
    QCoro::Task<void> copyCode();
    QCoro::Task<void> shareCode();

    CurrentEvmAddress m_address;
    ReferralService m_service;
    std::optional<QString> m_code;
    int m_count = 0;
    bool m_loading = true;

    QStackedLayout* m_stack;
    ProgressRing* m_progress;
    StyledLabel* m_codeLabel;
    QWidget* m_qrBlock;
    QrCodeView* m_qr;
    StyledLabel* m_countLabel;
};

} // namespace corvane
