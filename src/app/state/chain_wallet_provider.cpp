#include "state/chain_wallet_provider.h"

#include "state/wallet_provider.h"
#include "utils/errors.h"
#include "utils/url_checks.h"

#include <QPointer>

namespace corvane {

const QString ChainWalletProvider::kInvalidRpcUrl = QStringLiteral("Invalid RPC URL: use an http or https address");
const QString ChainWalletProvider::kWalletLocked = QStringLiteral("Wallet is locked");

ChainWalletAccess ChainWalletAccess::of(WalletProvider& walletRef)
{
    QPointer<WalletProvider> wallet(&walletRef);
    ChainWalletAccess access;
    access.readPhrase = [wallet]() -> QCoro::Task<std::optional<SecretBytes>> {
        if (!wallet) throw StateError(QStringLiteral("Wallet is gone"));
        return wallet->loadHdMnemonic();
    };
    access.isLocked = [wallet] { return !wallet || wallet->isLocked(); };
    return access;
}

ChainWalletProvider::ChainWalletProvider(ChainWalletAccess access, QObject* parent)
    : QObject(parent), m_access(std::move(access))
{
}

QString ChainWalletProvider::errorText(std::exception_ptr error) { return errorTextForm(error); }

void ChainWalletProvider::requireUnlocked() const
{
    if (isLocked()) throw AppError(kWalletLocked);
}

NonEvmSender ChainWalletProvider::sender() const
{
    NonEvmSender sender;
    sender.address = m_address.value_or(QString());
    sender.keySource = m_keySource;
    sender.accountIndex = m_accountIndex;
    sender.readPhrase = m_access.readPhrase;
    const std::function<bool()> locked = m_access.isLocked;
    sender.guard = [locked] {
        if (locked && locked()) throw AppError(kWalletLocked);
    };
    return sender;
}

int ChainWalletProvider::beginRefresh()
{
    ++m_runningRefreshes;
    return ++m_refreshGeneration;
}

bool ChainWalletProvider::endRefresh(int generation)
{
    --m_runningRefreshes;
    return generation == m_refreshGeneration;
}

QCoro::Task<void> ChainWalletProvider::updateRpcUrl(QString url)
{
    QPointer<ChainWalletProvider> self(this);
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty()) co_return;
    // Every user of the family reads this endpoint, so only a web address may be saved.
    if (!isHttpUrl(trimmed)) {
        m_error = QStringLiteral("Exception: ") + kInvalidRpcUrl;
        notify();
        co_return;
    }
    std::optional<QString> saved;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> saving = saveRpcUrl(trimmed);
        saved = co_await std::move(saving);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        m_error = errorText(failure);
        notify();
        co_return;
    }
    m_rpcUrl = *saved;
    notify();
    QCoro::Task<void> refreshing = refresh();
    co_await std::move(refreshing);
}

QCoro::Task<ChainSendResult> ChainWalletProvider::runSend(std::function<QCoro::Task<NonEvmSendResult>()> submit,
                                                          std::function<QCoro::Task<ChainConfirmation>(QString)> confirm,
                                                          QString notConfirmed)
{
    QPointer<ChainWalletProvider> self(this);
    m_sending = true;
    m_error.reset();
    notify();

    NonEvmSendResult sent;
    std::exception_ptr failure;
    try {
        QCoro::Task<NonEvmSendResult> submitting = submit();
        sent = co_await std::move(submitting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            m_error = errorText(failure);
            m_sending = false;
            notify();
        }
        std::rethrow_exception(failure);
    }

    // No node answered for the transfer and no lookup found it: waiting for a confirmation
    // would only delay the "maybe sent" the user must see now.
    if (sent.maybeSent) {
        if (self) {
            m_sending = false;
            notify();
        }
        co_return ChainSendResult{sent.hash, true, sent.signedTransfer};
    }

    // Signed and handed to a node: from here on nothing reports the send as failed unless
    // the chain itself says so.
    ChainConfirmation confirmation = ChainConfirmation::pending;
    try {
        QCoro::Task<ChainConfirmation> waiting = confirm(sent.hash);
        confirmation = co_await std::move(waiting);
    } catch (...) {
        confirmation = ChainConfirmation::pending;
    }
    if (confirmation == ChainConfirmation::failed) {
        if (self) {
            m_error = QStringLiteral("Exception: ") + notConfirmed;
            m_sending = false;
            notify();
        }
        throw AppError(notConfirmed);
    }
    if (self) {
        QCoro::Task<void> refreshing = refresh();
        co_await std::move(refreshing);
    }
    if (self) {
        m_sending = false;
        notify();
    }
    co_return ChainSendResult{sent.hash, confirmation == ChainConfirmation::pending, std::nullopt};
}

QCoro::Task<ChainSendResult> ChainWalletProvider::rebroadcast(NonEvmSignedTransfer signedTransfer)
{
    QPointer<ChainWalletProvider> self(this);
    m_sending = true;
    m_error.reset();
    notify();
    NonEvmSendResult sent;
    std::exception_ptr failure;
    try {
        QCoro::Task<NonEvmSendResult> sending = rebroadcastNonEvmTransfer(std::move(signedTransfer));
        sent = co_await std::move(sending);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) {
        if (failure) m_error = errorText(failure);
        m_sending = false;
        notify();
    }
    if (failure) std::rethrow_exception(failure);
    // A node took the bytes or knows them: sent. The first send's wait for a confirmation
    // already ran, so none is waited for here.
    co_return ChainSendResult{sent.hash, sent.maybeSent, sent.signedTransfer};
}

} // namespace corvane
