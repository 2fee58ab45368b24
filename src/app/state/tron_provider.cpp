#include "state/tron_provider.h"

#include "core/repositories/tron_repository_impl.h"
#include "core/non_evm/non_evm_send_reserve.h"
#include "core/vault_service.h"
#include "utils/decimal_amount.h"
#include "utils/typed_amount.h"
#include "utils/errors.h"

#include <QPointer>
#include <limits>

namespace corvane {

const QString TronProvider::kNoAccount = QStringLiteral("No Tron account loaded");
const QString TronProvider::kAmountNotPositive = QStringLiteral("Amount must be greater than 0");
const QString TronProvider::kTrxNotConfirmed = QStringLiteral("TRX transaction was not confirmed");
const QString TronProvider::kTrc20NotConfirmed = QStringLiteral("TRC20 transaction was not confirmed");

namespace {

QCoro::Task<ChainConfirmation> confirmationOf(SendTronUseCase useCase, QString rpcUrl, QString txid,
                                              std::chrono::milliseconds poll, std::chrono::milliseconds limit)
{
    QCoro::Task<TronConfirmation> waiting = useCase.waitForConfirmation(std::move(rpcUrl), std::move(txid), poll, limit);
    const TronConfirmation confirmation = co_await std::move(waiting);
    if (confirmation == TronConfirmation::confirmed) co_return ChainConfirmation::confirmed;
    if (confirmation == TronConfirmation::failed) co_return ChainConfirmation::failed;
    co_return ChainConfirmation::pending;
}

} // namespace

TronProvider::TronProvider(ChainWalletAccess access, QObject* parent)
    : TronProvider(std::move(access), std::make_shared<TronRepositoryImpl>(std::make_shared<VaultService>()), parent)
{
}

TronProvider::TronProvider(ChainWalletAccess access, std::shared_ptr<TronRepository> repository, QObject* parent)
    : ChainWalletProvider(std::move(access), parent), m_repository(repository), m_initializeUseCase(repository),
      m_importUseCase(repository), m_updateRpcUseCase(repository), m_refreshUseCase(repository),
      m_sendUseCase(repository)
{
}

QCoro::Task<void> TronProvider::initialize(std::optional<SecretBytes> phrase)
{
    QPointer<TronProvider> self(this);
    const int generation = accountGeneration();
    m_error.reset();
    notify();
    const InitializeTronUseCase useCase = m_initializeUseCase;
    std::optional<TronBootstrapResult> result;
    std::exception_ptr failure;
    try {
        QCoro::Task<TronBootstrapResult> starting = useCase.execute(std::move(phrase));
        result = co_await std::move(starting);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) m_error = errorText(failure);
    if (result) m_rpcUrl = result->rpcUrl;
    // An import that ended meanwhile holds the newer account; the one read here is older.
    if (result && generation == accountGeneration()) {
        m_address = result->address;
        m_keySource = result->keySource;
        m_accountIndex = result->accountIndex;
    }
    if (m_address) {
        QCoro::Task<void> refreshing = refresh();
        co_await std::move(refreshing);
        if (!self) co_return;
    }
    m_initialized = true;
    notify();
}

QCoro::Task<void> TronProvider::refresh()
{
    if (!m_address || m_rpcUrl.trimmed().isEmpty()) co_return;
    QPointer<TronProvider> self(this);
    const int generation = beginRefresh();
    m_error.reset();
    notify();
    const RefreshTronUseCase useCase = m_refreshUseCase;
    std::optional<TronWalletSnapshot> snapshot;
    std::exception_ptr failure;
    try {
        QCoro::Task<TronWalletSnapshot> loading = useCase.execute(*m_address, m_rpcUrl);
        snapshot = co_await std::move(loading);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Of overlapping refreshes only the one started last writes; an older answer is stale.
    if (endRefresh(generation)) {
        if (snapshot) m_snapshot = *snapshot;
        if (failure) m_error = errorText(failure);
    }
    notify();
}

QCoro::Task<ChainSendResult> TronProvider::sendTrx(QString amountText, QString recipient)
{
    if (!m_address) throw AppError(kNoAccount);
    // Refused, never cut: what is signed is what was typed.
    const TypedAmount sun =
        parseTypedAmount(amountText, 6, QStringLiteral("TRX"), BigInt(std::numeric_limits<qint64>::max()));
    if (!sun.ok()) throw RangeError(sun.refusal);
    requireUnlocked();
    // A whole balance keeps the fee back, as the send wizard does.
    const BigInt spendable = non_evm_reserve::spendableAtomic(
        ChainFamily::tron, BigInt(trxBalanceSun()), non_evm_reserve::fallbackFeeAtomic(ChainFamily::tron), 6);
    if (*sun.atomic > spendable) throw RangeError(non_evm_reserve::exceedsSpendableText(spendable, 6, QStringLiteral("TRX")));
    QCoro::Task<ChainSendResult> sending = send(*sun.atomic, std::nullopt, std::move(recipient));
    ChainSendResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<ChainSendResult> TronProvider::sendTrc20(BigInt amount, QString contract, QString recipient)
{
    if (!m_address) throw AppError(kNoAccount);
    QCoro::Task<ChainSendResult> sending = send(std::move(amount), std::move(contract), std::move(recipient));
    ChainSendResult result = co_await std::move(sending);
    co_return result;
}

QCoro::Task<ChainSendResult> TronProvider::send(BigInt amount, std::optional<QString> contract, QString recipient)
{
    requireUnlocked();
    // One snapshot of everything the send uses, taken before the first wait.
    const SendTronUseCase useCase = m_sendUseCase;
    const NonEvmSender from = sender();
    const QString rpcUrl = m_rpcUrl;
    const auto poll = confirmationPollInterval;
    const auto limit = confirmationTimeout;
    std::function<QCoro::Task<NonEvmSendResult>()> submit = [useCase, from, rpcUrl, recipient, amount, contract] {
        if (contract) return useCase.sendTrc20(amount, *contract, from, rpcUrl, recipient);
        return useCase.sendTrx(amount, from, rpcUrl, recipient);
    };
    std::function<QCoro::Task<ChainConfirmation>(QString)> confirm = [useCase, rpcUrl, poll, limit](QString txid) {
        return confirmationOf(useCase, rpcUrl, std::move(txid), poll, limit);
    };
    QCoro::Task<ChainSendResult> running =
        runSend(std::move(submit), std::move(confirm), contract ? kTrc20NotConfirmed : kTrxNotConfirmed);
    ChainSendResult result = co_await std::move(running);
    co_return result;
}

QCoro::Task<void> TronProvider::importPrivateKeyHex(SecretBytes keyText)
{
    QPointer<TronProvider> self(this);
    if (isLocked()) {
        keyText.clear();
        m_error = QStringLiteral("Exception: ") + kWalletLocked;
        notify();
        co_return;
    }
    m_error.reset();
    notify();
    const ImportTronAccountUseCase useCase = m_importUseCase;
    std::optional<QString> address;
    std::exception_ptr failure;
    try {
        QCoro::Task<QString> importing = useCase.execute(std::move(keyText));
        address = co_await std::move(importing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        m_error = errorText(failure);
        notify();
        co_return;
    }
    m_address = address;
    m_keySource = NonEvmKeySource::vaultKey;
    accountImported();
    notify();
    QCoro::Task<void> refreshing = refresh();
    co_await std::move(refreshing);
}

QCoro::Task<QString> TronProvider::saveRpcUrl(QString url)
{
    const UpdateTronRpcUseCase useCase = m_updateRpcUseCase;
    QCoro::Task<QString> saving = useCase.execute(std::move(url));
    QString saved = co_await std::move(saving);
    co_return saved;
}

} // namespace corvane
