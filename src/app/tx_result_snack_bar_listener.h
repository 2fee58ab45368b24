#pragma once

#include "core/notifications/app_notification_model.h"
#include "models/transaction_model.h"
#include "ui_kit/snack_bar_host.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

class OverlayHost;
class WalletProvider;

/// Turns the notification centre's new transaction entries (confirmed, failed, status unknown)
/// into one floating notice on `host` that stays until acted on or dismissed, with one action:
/// "Details" opens the detail page of a failed transaction found in the wallet's history,
/// "View" its block-explorer page. Only entries pushed while it listens count; the same entry
/// again within 2 s (monotonic clock) is dropped.
class TxResultSnackBarListener : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds repeatWindow{2000};
    static constexpr std::chrono::milliseconds noticeDuration{5000};
    static constexpr std::chrono::milliseconds explorerFailureDuration{4000};
    static const QString explorerFailureMessage;

    enum class Outcome { takingLong, confirmed, failed };

    /// What one entry shows; nothing for entries that are not transaction results or carry
    /// no hash.
    struct Notice {
        Outcome outcome;
        QString hash;
        std::optional<TransactionModel> transaction;
        QString message;
        QString actionLabel;
    };

    /// `wallet` gives wallet state when an entry arrives (null: nothing is looked up).
    TxResultSnackBarListener(OverlayHost& host, std::function<WalletProvider*()> wallet, QObject* parent = nullptr);

    /// The notice for `entry` against `wallet`'s history and networks (null: none known).
    static std::optional<Notice> noticeFor(const AppNotificationModel& entry, const WalletProvider* wallet);
    /// The look of an outcome: icon, its colour and the background.
    static SnackBarSpec lookFor(Outcome outcome);

private:
    void onEntry(const AppNotificationModel& entry);
    void present(const Notice& notice);
    static QCoro::Task<void> openDetails(QPointer<OverlayHost> host, TransactionModel transaction);
    static QCoro::Task<void> openExplorer(QPointer<OverlayHost> host, QPointer<WalletProvider> wallet,
                                          std::optional<TransactionModel> transaction, QString hash);

    QPointer<OverlayHost> m_host;
    std::function<WalletProvider*()> m_wallet;
    std::optional<QString> m_lastEventId;
    std::optional<qint64> m_lastEventAtMs;
};

} // namespace corvane
