#pragma once

#include "models/chain_model.h"
#include "models/transaction_model.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>
#include <optional>

namespace corvane {

class ActivityGlyphView;
class DangerButton;
class FilledButton;
class StyledLabel;
class TxNoteSection;
class WalletPageRoute;
class WalletProvider;

/// A status clock whose opacity runs 0.35 → 1.0 → 0.35 (900 ms each way, ease-in-out) for as
/// long as it is shown.
class PulsingStatusIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 18;
    static constexpr int kHalfPeriodMs = 900;
    explicit PulsingStatusIcon(QColor color, QWidget* parent = nullptr);
    qreal opacity() const;
    bool isPulsing() const { return m_animation.state() == QAbstractAnimation::Running; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    ActivityGlyphView* m_glyph;
    QVariantAnimation m_animation;
};

/// An EVM address with its primary ENS name above it once the reverse lookup (always on
/// Ethereum mainnet) gives one; the plain address while it runs, fails or gives none.
class EnsAddressValue : public QWidget {
    Q_OBJECT
public:
    explicit EnsAddressValue(QString address, QWidget* parent = nullptr);
    const QString& address() const { return m_address; }
    /// The name shown, empty while none is.
    QString shownName() const;
    bool isLookupDone() const { return m_done; }

Q_SIGNALS:
    void lookupFinished();

private:
    QCoro::Task<void> lookup();

    QString m_address;
    StyledLabel* m_name;
    bool m_done = false;
};

/// One activity record in full: status, amount, fiat estimates, fee, addresses, hash, the
/// explorer link, the speed-up and cancel controls of a pending outgoing transaction and the
/// user's note. Reads wallet state when built and does not follow it afterwards.
class TransactionDetailScreen : public QWidget {
    Q_OBJECT
public:
    TransactionDetailScreen(WalletProvider& wallet, TransactionModel transaction, QWidget* parent = nullptr);

    static WalletPageRoute* route(WalletProvider& wallet, TransactionModel transaction);

    /// A hash that begins with "0xsim": a simulation, with no on-chain transaction.
    static bool isSimulatedHash(const QString& hash);
    /// Decimals of an amount whose record names none, by its upper-cased symbol.
    static int symbolDecimals(const QString& symbol);
    /// Decimals of the atomic unit the chain's fees are counted in.
    static int feeDecimalsForFamily(ChainFamily family);
    /// "$12.50 (estimated)", "$1534 (estimated)": the currency's sign (or its code), the value
    /// with no decimals from 1000 up and with 2 below, and " (estimated)".
    static QString estimateText(double value, const QString& currencyCode);

    const TransactionModel& transaction() const { return m_tx; }
    const ChainModel& network() const { return m_network; }
    QString explorerUrl() const { return m_explorerUrl; }
    /// The value shown in the row `label` of a details card, empty when there is no such row.
    QString rowValue(const QString& label) const;
    QWidget* pendingControls() const { return m_pendingCard; }
    bool isReplacementRunning() const { return m_replacementRunning; }

Q_SIGNALS:
    /// A speed-up or cancel flow ended, whatever its outcome.
    void replacementFinished();

private:
    QCoro::Task<void> runReplacement(bool cancel);
    QCoro::Task<void> copyHash();
    QCoro::Task<void> shareLink();
    void setPendingControlsEnabled(bool enabled);

    QPointer<WalletProvider> m_wallet;
    TransactionModel m_tx;
    ChainModel m_network;
    QString m_explorerUrl;
    bool m_replacementRunning = false;
    bool m_replacementSubmitted = false;

    QWidget* m_pendingCard = nullptr;
    FilledButton* m_speedUp = nullptr;
    DangerButton* m_cancel = nullptr;
    TxNoteSection* m_note = nullptr;
};

} // namespace corvane
