/*
 * Lets tests run ReownWalletService without a network, a real wallet or a user. WcServiceTest
 * builds the service over a FakeWcWallet and a factory that hands it a FakeWalletConnectClient,
 * and ScriptedApprovals can play the user who accepts or rejects. Tests set the public fields
 * first, then call start(), drive the service through client and advance(), and read what the
 * fakes recorded. The factory reads its settings when a client is made, so later changes to them
 * reach only the next client.
 */
#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/evm/evm_message_signer.h"
#include "core/evm/evm_private_key.h"
#include "core/notifications/notification_center_service.h"
#include "core/typed_data_signer.h"
#include "core/walletconnect/reown_wallet_service.h"
#include "platform/app_lifecycle_state.h"
#include "platform/clock_timer.h"
#include "support/coro.h"
#include "support/fake_wallet_connect_client.h"
#include "support/platform_fixture.h"

#include <QCoro/QCoroSignal>
#include <QJsonArray>
#include "utils/errors.h"
#include <memory>

namespace corvane::test {

// Belongs to the private key in FakeWcWallet::key(), which signTypedData() repeats as text. Change
// all three together, or signatures no longer match the address.
inline const QString kWcAddress = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");

inline ChainModel wcNetwork(qint64 id, const QString& name)
{
    ChainModel chain;
    chain.chainId = id;
    chain.name = name;
    chain.symbol = QStringLiteral("ETH");
    return chain;
}

/// The wallet as the service reads it: an account, four networks and a selected one, all
/// changeable by the test. It signs messages with the account's real key (the first account
/// of the "abandon … about" phrase) and records the transactions it is asked to send or sign.
class FakeWcWallet : public WalletConnectWallet {
public:
    // Without a value the wallet has no account, and canSign() is false even when unlocked.
    std::optional<QString> address = kWcAddress;
    QList<ChainModel> list{wcNetwork(1, QStringLiteral("Ethereum")), wcNetwork(10, QStringLiteral("Optimism")),
                           wcNetwork(56, QStringLiteral("BNB Smart Chain")), wcNetwork(1337, QStringLiteral("Local"))};
    qint64 selected = 1;
    bool unlocked = true;
    QList<WalletConnectTransaction> sent;
    QList<WalletConnectTransaction> signedOnly;
    QList<QByteArray> signedMessages;
    QList<QString> signedTypedData;
    QList<qint64> switches;
    QList<ChainModel> added;
    QString nextHash = QStringLiteral("0x") + QString(64, u'a');
    bool maybeSent = false;
    // When set, sendTransaction() throws this text, but only after it has recorded the
    // transaction, so a test can still see the attempt.
    std::optional<QString> sendFailure;

    bool canSign() const override { return unlocked && address.has_value(); }
    std::shared_ptr<RpcService> rpc() const override { return nullptr; }
    QCoro::Task<QByteArray> signPersonalMessage(QByteArray message) override
    {
        // The lock is checked before the message is recorded, so signedMessages holds only what
        // was really signed.
        if (!canSign()) throw StateError(QStringLiteral("Wallet is locked"));
        signedMessages << message;
        co_return EvmMessageSigner::signPersonalMessage(key(), message);
    }
    QCoro::Task<QString> signTypedData(QString json, TypedDataSignVersion version) override
    {
        if (!canSign()) throw StateError(QStringLiteral("Wallet is locked"));
        signedTypedData << json;
        co_return TypedDataSigner::sign(QStringLiteral("1ab1d5cbdf1c880a1b51eacfa0f3d173ec9ecd4690390f52c000d0349159e644"), json, version);
    }
    QCoro::Task<QString> sendTransaction(WalletConnectTransaction transaction) override
    {
        sent << transaction;
        if (sendFailure) throw AppError(*sendFailure);
        co_return QString(nextHash);  // a copy: GCC 12 moves a member named at co_return
    }
    QCoro::Task<QString> signTransaction(WalletConnectTransaction transaction) override
    {
        signedOnly << transaction;
        co_return QStringLiteral("0x02f8");
    }
    // Only nextHash can count as maybe sent, and only while the test has set maybeSent.
    bool isMaybeSent(const QString& hash) const override { return maybeSent && hash == nextHash; }
    QCoro::Task<void> switchNetwork(ChainModel network) override
    {
        // Changes the selection as well as recording it, so the service sees the new network on
        // its next read.
        switches << network.chainId;
        selected = network.chainId;
        co_return;
    }
    QCoro::Task<void> addOrUpdateCustomNetwork(ChainModel network) override
    {
        added << network;
        list << network;
        co_return;
    }
    QCoro::Task<void> addTrackedToken(QString, int, QString, QString, std::optional<QString>) override { co_return; }

    static EvmPrivateKey key()
    {
        return EvmPrivateKey(SecretBytes(QByteArray::fromHex("1ab1d5cbdf1c880a1b51eacfa0f3d173ec9ecd4690390f52c000d0349159e644")));
    }

    std::optional<QString> evmAddress() const override { return address; }
    QList<ChainModel> networks() const override { return list; }
    // Falls back to the first network when the selected id is not in the list, so the list must
    // never be empty.
    ChainModel selectedNetwork() const override
    {
        for (const ChainModel& chain : list) {
            if (chain.chainId == selected) return chain;
        }
        return list.front();
    }
};

inline WcSession wcSession(const QString& topic, qint64 expiry, const QString& name = QStringLiteral("Test dApp"),
                           QJsonObject namespaces = {})
{
    WcSession session;
    session.topic = topic;
    session.expiry = expiry;
    session.peer.name = name;
    session.peer.url = QStringLiteral("https://dapp.example");
    session.peer.icons = {QStringLiteral("https://dapp.example/icon.png")};
    // An empty object gets the default too: one account on chain 1 with personal_sign and
    // chainChanged. A test that needs a session without namespaces has to clear them afterwards.
    if (namespaces.isEmpty()) {
        namespaces.insert(QStringLiteral("eip155"),
                          QJsonObject{{QStringLiteral("chains"), QJsonArray{QStringLiteral("eip155:1")}},
                                      {QStringLiteral("accounts"), QJsonArray{QStringLiteral("eip155:1:") + kWcAddress}},
                                      {QStringLiteral("methods"), QJsonArray{QStringLiteral("personal_sign")}},
                                      {QStringLiteral("events"), QJsonArray{QStringLiteral("chainChanged")}}});
    }
    session.namespaces = namespaces;
    return session;
}

/// The service over the scripted fake client on the fake clock, with the memory stores.
class WcServiceTest : public PlatformTest {
protected:
    void SetUp() override
    {
        PlatformTest::SetUp();
        // Timers look at the fake clock every 2 ms of real time, which lets them notice a jump
        // within the 15 ms that advance() spins.
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(2));
        // The lifecycle state is shared by the whole process, so it is set here and put back in
        // TearDown().
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
    }

    void TearDown() override
    {
        // The order matters: the service is disposed of while its wallet, client and clock still
        // exist, then destroyed, and the events it left behind are run before the shared state is
        // reset and the base class tears down. A test that made no service skips the first step.
        if (service) await(service->dispose());
        service.reset();
        drainEvents();
        AppLifecycle::instance().setState(AppLifecycleState::resumed);
        ClockTimer::setPollStepForTests(std::chrono::milliseconds(0));
        PlatformTest::TearDown();
    }

    qint64 nowSeconds() const { return clock->nowMs() / 1000; }

    void makeService()
    {
        service = std::make_unique<ReownWalletService>(
            wallet, WalletConnectServiceSettings{},
            [this](QString, WcMetadata metadata) -> QCoro::Task<std::unique_ptr<WalletConnectClient>> {
                // Counted before the failure below, so clientsMade also includes attempts that
                // failed.
                ++clientsMade;
                madeWith = metadata;
                if (failStart) throw SocketException(QStringLiteral("Relay connection failed"));
                auto made = std::make_unique<FakeWalletConnectClient>();
                made->relayUp = relayUpAtStart;
                made->sessions = initialSessions;
                // The service gets ownership on the next line; the test keeps this plain pointer,
                // which is valid only as long as the service keeps that client.
                client = made.get();
                co_return std::unique_ptr<WalletConnectClient>(std::move(made));
            });
        service->onChanged = [this] { ++changes; };
    }

    void start()
    {
        makeService();
        await(service->init(QStringLiteral("project")));
        // A failed ASSERT returns from start() only; the test that called it goes on.
        ASSERT_TRUE(service->isStarted());
    }

    /// Moves the clock on and lets the timers that became due run.
    void advance(qint64 ms)
    {
        clock->advance(ms);
        spinFor(std::chrono::milliseconds(15));
    }

    int securityNotices(const QString& title)
    {
        const QList<AppNotificationModel> events = await(NotificationCenterService().loadEvents());
        return static_cast<int>(std::count_if(events.begin(), events.end(),
                                              [&](const AppNotificationModel& e) { return e.title == title; }));
    }

    std::shared_ptr<FakeWcWallet> wallet = std::make_shared<FakeWcWallet>();
    std::unique_ptr<ReownWalletService> service;
    FakeWalletConnectClient* client = nullptr;
    QList<WcSession> initialSessions;
    bool relayUpAtStart = true;
    bool failStart = false;
    int clientsMade = 0;
    WcMetadata madeWith;
    int changes = 0;
};

/// An approval handler that records what it is asked and answers at once, fails, or waits
/// until the test releases every waiting call with one answer.
class ScriptedApprovals {
public:
    QList<WalletConnectApprovalRequest> asked;
    // True or false is answered at once. Without a value the request waits for release(). The fail
    // flag goes before both.
    std::optional<bool> answerAtOnce = true;
    bool fail = false;

    WalletConnectApprovalHandler handler()
    {
        // The gate is read at the time of the request, so each request waits on the one current at
        // that moment. The handler holds a pointer to this object, which must outlive it.
        return [this](WalletConnectApprovalRequest request) { return answer(std::move(request), m_gate); };
    }
    void release(bool value)
    {
        // The new gate is in place before the old one is settled. Settling can resume waiting
        // calls at once, and a request they lead to must wait for the next release, not pick up
        // this answer.
        const auto gate = std::exchange(m_gate, makeGate());
        gate->settle(value);
    }

private:
    static std::shared_ptr<corvane::detail::WcApprovalAnswer> makeGate()
    {
        return std::make_shared<corvane::detail::WcApprovalAnswer>(std::chrono::hours(24 * 365));
    }
    // The gate is passed by value, so a waiting call keeps its own alive after release() has
    // replaced m_gate.
    QCoro::Task<bool> answer(WalletConnectApprovalRequest request, std::shared_ptr<corvane::detail::WcApprovalAnswer> gate)
    {
        asked << request;
        if (fail) throw StateError(QStringLiteral("dialog failed"));
        if (answerAtOnce) co_return *answerAtOnce;
        // A gate that is already settled sends no further signal, so waiting for one would hang.
        if (!gate->isSettled()) {
            auto waiting = qCoro(gate.get(), &corvane::detail::WcApprovalAnswer::done);
            co_await std::move(waiting);
        }
        co_return gate->value();
    }
    std::shared_ptr<corvane::detail::WcApprovalAnswer> m_gate = makeGate();
};

} // namespace corvane::test
