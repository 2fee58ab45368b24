#pragma once

#include "features/chain_wallet/chain_wallet_frame.h"

#include <QList>
#include <QString>

class QVBoxLayout;

namespace corvane {

class BitcoinProvider;
class ChainErrorCard;
class CrossFadeSwitcher;
class EmptyState;
class ProgressRing;
class StyledLabel;
class WalletProvider;
class WalletTonalButton;

/// The receive-only Bitcoin page: the account with its confirmed and pending balance, a way
/// to the receive screen, the spendable outputs and the recent transactions, and the choice of
/// the Bitcoin API base URL. Transfers are made in the send flow.
class BitcoinWalletScreen : public ChainWalletScreen {
    Q_OBJECT
public:
    explicit BitcoinWalletScreen(WalletProvider& wallet, QWidget* parent = nullptr);
};

/// One of the screen's two list cards: a heading and a body that is a progress indicator, an
/// empty state or up to ten lines, changing between the three with a cross-fade.
class BitcoinListCard : public QWidget {
    Q_OBJECT
public:
    BitcoinListCard(const QString& objectName, QWidget* parent = nullptr);
    void setHeading(const QString& heading);
    /// `lines` as (left, right) texts; `loading` shows the indicator while there are none.
    void setLines(const QList<std::pair<QString, QString>>& lines, bool loading);
    StyledLabel* heading() const { return m_heading; }
    QWidget* rowsBlock() const { return m_rows; }
    EmptyState* emptyState() const { return m_empty; }
    ProgressRing* progress() const { return m_progress; }
    CrossFadeSwitcher* body() const { return m_body; }

private:
    StyledLabel* m_heading;
    CrossFadeSwitcher* m_body;
    ProgressRing* m_progress;
    EmptyState* m_empty;
    QWidget* m_rows;
    QVBoxLayout* m_rowsLayout;
    QList<std::pair<QString, QString>> m_shown;
    bool m_built = false;
};

/// The Bitcoin view: made by the gate with the phrase, which goes to its state object's
/// initialisation and is not kept.
class BitcoinWalletView : public ChainWalletView {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 10;

    BitcoinWalletView(WalletProvider& wallet, std::optional<SecretBytes> phrase, QWidget* parent = nullptr);
    /// Over a state object made by the caller (which the view takes).
    BitcoinWalletView(WalletProvider& wallet, BitcoinProvider* provider, std::optional<SecretBytes> phrase,
                      QWidget* parent = nullptr);

    BitcoinProvider* provider() const;

    /// "Confirmed: 0.00012345 BTC"-style amount text of `sats` (8 decimals, no grouping).
    static QString btcText(qint64 sats);

protected:
    void sync() override;

private:
    QCoro::Task<void> openReceive();

    StyledLabel* m_address = nullptr;
    StyledLabel* m_confirmed = nullptr;
    StyledLabel* m_pending = nullptr;
    WalletTonalButton* m_receive = nullptr;
    ChainErrorCard* m_error = nullptr;
    BitcoinListCard* m_utxos = nullptr;
    BitcoinListCard* m_history = nullptr;
    bool m_receiveEnabled = false;
};

} // namespace corvane
