#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/non_evm/non_evm_send_path.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <optional>

namespace corvane {

class WalletProvider;

/// What a chain screen's state object reads of wallet state: the recovery phrase (for a send
/// whose key is derived) and whether the wallet is locked.
struct ChainWalletAccess {
    PhraseReader readPhrase{};
    std::function<bool()> isLocked{};

    /// The access of `wallet`; a wallet that is gone reads as locked and without a phrase.
    static ChainWalletAccess of(WalletProvider& wallet);
};

/// How the confirmation wait of a chain send ended.
enum class ChainConfirmation { confirmed, failed, pending };

/// A send that reached a node: its id, and whether its confirmation is still open.
struct ChainSendResult {
    QString txid{};
    /// Not confirmed within the wait (or the broadcast's answer was lost): it may still land.
    bool pending = false;
    /// The node's answer never settled the broadcast and no lookup found it: the signed
    /// bytes, which `rebroadcast` sends again as they are.
    std::optional<NonEvmSignedTransfer> resend{};
};

/// The part that the state objects of the four chain screens share: the account shown (its
/// address only; keys stay in the vault and are read per send), the endpoint, the error text,
/// the sending flag, the RPC update with its URL check, newest-wins refreshes and the
/// sign-once send with its confirmation wait. Made per opening of a screen, owned by its view;
/// its operations never fail towards the view except the sends, and after it is gone they
/// change nothing.
class ChainWalletProvider : public QObject {
    Q_OBJECT
public:
    static const QString kInvalidRpcUrl;
    static const QString kWalletLocked;

    ChainWalletProvider(ChainWalletAccess access, QObject* parent = nullptr);

    /// Reads the endpoint and the account (the chain's rules), then refreshes. Never fails.
    virtual QCoro::Task<void> initialize(std::optional<SecretBytes> phrase) = 0;
    /// Loads the chain's figures for the account; does nothing without an account or
    /// endpoint. Never fails; of overlapping refreshes the one started last decides.
    virtual QCoro::Task<void> refresh() = 0;
    /// Trims `url`; a blank one changes nothing; one that is not http(s) is refused with
    /// kInvalidRpcUrl as the error text. Otherwise saves it for the whole system, makes it the
    /// endpoint and refreshes against it. Never fails.
    QCoro::Task<void> updateRpcUrl(QString url);

    const std::optional<QString>& address() const { return m_address; }
    bool hasAccount() const { return m_address.has_value(); }
    const QString& rpcUrl() const { return m_rpcUrl; }
    const std::optional<QString>& error() const { return m_error; }
    bool isSending() const { return m_sending; }
    /// The first initialisation has ended (with or without an account).
    bool isInitialized() const { return m_initialized; }
    /// Refreshes started and not yet ended.
    int runningRefreshes() const { return m_runningRefreshes; }

    /// A failure's text form as the error card shows it ("Exception: " and the message for
    /// the program's own failures).
    static QString errorText(std::exception_ptr error);

    /// Sends a transfer left open (`ChainSendResult::resend`) again, the same bytes, with
    /// the sending flag and error text of a send. Throws the node's refusal.
    QCoro::Task<ChainSendResult> rebroadcast(NonEvmSignedTransfer signedTransfer);

Q_SIGNALS:
    void changed();

protected:
    /// Saves the endpoint and gives the URL to use (the chain's update use case).
    virtual QCoro::Task<QString> saveRpcUrl(QString url) = 0;

    void notify() { Q_EMIT changed(); }
    bool isLocked() const { return m_access.isLocked && m_access.isLocked(); }
    /// Throws kWalletLocked while the wallet is locked.
    void requireUnlocked() const;
    /// The account as a send reads its key, with the lock checked again before signing.
    NonEvmSender sender() const;

    /// Numbers a new refresh; only the newest may write its results.
    int beginRefresh();
    /// Ends refresh `generation`; true when it is the newest one.
    bool endRefresh(int generation);
    /// The refreshes running now write nothing when they end (the account changed).
    void dropRunningRefreshes() { ++m_refreshGeneration; }
    /// Numbers the account shown: an import that makes a new one the account moves it on,
    /// so an initialisation that started before does not put the old account back.
    int accountGeneration() const { return m_accountGeneration; }
    /// An import replaced the account: running refreshes and initialisations write nothing.
    void accountImported()
    {
        ++m_accountGeneration;
        dropRunningRefreshes();
    }

    /// The state part of a chain send after its early checks: sets the sending flag, submits
    /// once, waits for the confirmation, refreshes. A refused submission becomes the error
    /// text and is passed on; a failed confirmation too, as `notConfirmed`; a wait that ends
    /// without an answer (or fails itself) gives a pending result with no error text.
    QCoro::Task<ChainSendResult> runSend(std::function<QCoro::Task<NonEvmSendResult>()> submit,
                                         std::function<QCoro::Task<ChainConfirmation>(QString)> confirm,
                                         QString notConfirmed);

    ChainWalletAccess m_access;
    std::optional<QString> m_address;
    NonEvmKeySource m_keySource = NonEvmKeySource::vaultKey;
    int m_accountIndex = 0;
    QString m_rpcUrl;
    std::optional<QString> m_error;
    bool m_sending = false;
    bool m_initialized = false;

private:
    int m_refreshGeneration = 0;
    int m_accountGeneration = 0;
    int m_runningRefreshes = 0;
};

} // namespace corvane
