// The Tron wallet screen through its widgets against the loopback Tron node: the account an
// EVM-key wallet shows and sends from, the two send forms with their refusals, one signature
// per send re-broadcast as the same bytes, confirmations that succeed, fail or stay open, a
// locked wallet, the key import, and what the account, balance and history cards draw.
#include "ui/chain_wallet_fixture.h"

#include "core/crypto/secret_text.h"
#include "core/observability/app_zone.h"
#include "core/tron/tron_wallet_service.h"
#include "core/vault_service.h"
#include "features/tron/tron_wallet_screen.h"
#include "state/tron_provider.h"
#include "support/drawn_layout_check.h"
#include "ui_kit/components/wallet_action_button.h"

#include <QAbstractButton>
#include <QJsonDocument>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Written with a 0x prefix, while kImportKey has none. The import test compares kImportKey with
// the vault's text character for character, so its spelling matters there.
const QString kEvmKey = QStringLiteral("0x4c0883a69102937d6231471b5dbb6204fe5129617082792ae468d01a3f362318");
const QString kImportKey = QStringLiteral("0c28fca386c7a227600b2fe50b7cae11ec86d3bf1fbe471be89827e19d72aa1d");
const QString kTrc20 = QStringLiteral("TR7NHqjeKQxGTCi8q8ZY4pL8otSzgjLj6t");

// An address from the same phrase as the seeded wallets but at index 1. The screen shows index 0,
// so a transfer to this address is never one to the sender's own account.
QString recipient()
{
    // A function-local static: the derivation runs on the first call in the process, and later
    // calls return the kept text.
    static const QString address = await(TronWalletService().deriveFromMnemonicAsync(kAbandonPhrase, 1)).address;
    return address;
}

// Adds the Tron screen's own node answers and form helpers to the shared chain fixture. The route
// handlers capture this and read receipt, history and chains.trc20 when a request arrives, so a
// test can change what the node says while the screen is open.
class TronWalletScreenTest : public ChainWalletTest {
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        // Called for its side effect: the derivation is done before a test starts typing and
        // waiting, so its cost does not fall inside a send.
        recipient();
        // Receipts: the node reports `receipt` for a transaction it holds; empty: none yet.
        chains.nodes.route("POST", QStringLiteral("/tron/wallet/gettransactioninfobyid"), [this](const RecordedRequest& r) {
            // The lookup names its transaction in the body's "value" field. A body that is not
            // JSON gives an empty id here, not a crash.
            const QString txid = QJsonDocument::fromJson(r.body).object().value(QLatin1String("value")).toString();
            if (!chains.admits(QStringLiteral("tron"), txid)) return SendChainStandIns::json(QJsonObject{});
            if (receipt.isEmpty()) return SendChainStandIns::json(QJsonObject{{QStringLiteral("id"), txid}});
            return SendChainStandIns::json(QJsonObject{
                {QStringLiteral("id"), txid}, {QStringLiteral("receipt"), QJsonObject{{QStringLiteral("result"), receipt}}}});
        });
        // The wildcard covers two requests. A path ending in /transactions gets the history list;
        // any other account path gets one account object holding the trc20 balances.
        chains.nodes.route("GET", QStringLiteral("/tron/v1/accounts/*"), [this](const RecordedRequest& r) {
            if (r.path.endsWith(QLatin1String("/transactions")))
                return SendChainStandIns::json(QJsonObject{{QStringLiteral("data"), history}});
            return SendChainStandIns::json(
                QJsonObject{{QStringLiteral("data"), QJsonArray{QJsonObject{{QStringLiteral("trc20"), chains.trc20}}}}});
        });
    }

    // Opens the screen and returns once its provider has settled, so tests can read the cards at
    // once. Returns null when the view could not be opened, which is why callers assert on the
    // result before using it.
    TronWalletView* openTron(QSize size = {900, 1200})
    {
        TronWalletView* view = open<TronWalletView>([this] { return new TronWalletScreen(*wallet); }, size);
        if (!view) return nullptr;
        // Shortened before any send starts, so waiting for a receipt takes milliseconds between
        // polls.
        view->provider()->confirmationPollInterval = 5ms;
        settle(view->provider());
        return view;
    }
    /// An EVM-key wallet: no phrase, the EVM key in the vault, no Tron key.
    void seedEvmKeyWallet()
    {
        // Seeding comes first and creates a wallet with no phrase; the key is then stored beside
        // it. No Tron key is written, so the address the screen shows has to come from the EVM
        // key.
        seedWallet(std::nullopt);
        await(VaultService().storePrivateKey(secretText(kEvmKey)));
    }
    // Finds a form field by object name. A wrong name gives null, and the callers use the result
    // without a check.
    QLineEdit* field(const QWidget* view, const char* name) { return view->findChild<QLineEdit*>(QLatin1String(name)); }
    WalletActionButtonShell* button(const QWidget* view, const char* name)
    {
        return view->findChild<WalletActionButtonShell*>(QLatin1String(name));
    }
    /// Presses the form's send button and waits until the view has shown the outcome.
    void send(TronWalletView* view, const char* buttonName)
    {
        bool finished = false;
        // Connected before the click, because a form refusal may finish while the click is still
        // being handled and its signal would be missed.
        const QMetaObject::Connection watching =
            QObject::connect(view, &TronWalletView::sendActionFinished, view, [&] { finished = true; });
        click(button(view, buttonName));
        // EXPECT rather than ASSERT: after a timeout the function still goes on to the disconnect
        // below. The lambda holds a reference to the local flag, so the connection must not
        // outlive this call.
        EXPECT_TRUE(spinUntil([&] { return finished; }, 20000ms));
        QObject::disconnect(watching);
    }
    void fillTrx(TronWalletView* view, const QString& to, const QString& amount)
    {
        type(field(view, "trxRecipient"), to);
        type(field(view, "trxAmount"), amount);
    }
    void fillTrc20(TronWalletView* view, const QString& to, const QString& contract, const QString& amount)
    {
        type(field(view, "trc20Recipient"), to);
        type(field(view, "trc20Contract"), contract);
        type(field(view, "trc20Amount"), amount);
    }
    // Reads the vault directly, past the screen and its provider. Empty text means there is no
    // Tron entry, which the EVM-key test relies on.
    QString storedTronKey()
    {
        std::optional<SecretBytes> stored = await(VaultService().loadTronPrivateKey());
        return takeTrimmedText(stored);
    }
    // Takes the txID from the recorded tron broadcast at this index, counting from 0 since the
    // record was last reset. An index out of range gives an empty string, because value() returns
    // empty bytes and the parse gives an empty object.
    QString txidOf(int broadcast) const
    {
        return QJsonDocument::fromJson(chains.broadcasts.value(QStringLiteral("tron")).value(broadcast))
            .object()
            .value(QLatin1String("txID"))
            .toString();
    }

    // The result put in the receipt of every admitted transaction. Tests clear it to hold a
    // confirmation open or set FAILED to make one fail.
    QString receipt = QStringLiteral("SUCCESS");
    // Served as the account's transaction list. It has to be filled before the screen is opened
    // for the first load to draw it.
    QJsonArray history;
};

TEST_F(TronWalletScreenTest, AnEvmKeyWalletShowsThatKeysTronAddressAndSendsTheTypedSunFromIt)
{
    seedEvmKeyWallet();
    // Balances are in sun, a millionth of a TRX: 5,000,000 sun is drawn as 5.000000 TRX below.
    chains.sun = 5'000'000;
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);
    // The expected address comes from the service and the key alone, not from the view, so the
    // check does not compare the screen with itself.
    const QString address = TronWalletService().importFromPrivateKeyHex(kEvmKey).address;
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), address);
    EXPECT_EQ(drawn(view, QStringLiteral("trxBalance")), QStringLiteral("Balance: 5.000000 TRX"));
    EXPECT_TRUE(storedTronKey().isEmpty()) << "the EVM key is not copied into the Tron entry";

    // One digit beyond 6 decimals is refused, never cut to 1.123456 TRX.
    fillTrx(view, recipient(), QStringLiteral("1.1234567"));
    send(view, "sendTrxButton");
    // Compares the whole list, so a second notice would fail the test as well as a wrong text.
    EXPECT_EQ(notices, QStringList{QStringLiteral("Too many decimal places for TRX (at most 6).")});
    EXPECT_TRUE(chains.tronBuildRequests.isEmpty()) << "nothing was built";
    EXPECT_EQ(field(view, "trxAmount")->text(), QStringLiteral("1.1234567")) << "the form keeps its fields";
    notices.clear();

    // Typed over the refused text that the form kept. Six decimals is the finest TRX amount:
    // 1.123456 times 1,000,000 is 1,123,456 sun, a whole number.
    fillTrx(view, recipient(), QStringLiteral("1.123456"));
    send(view, "sendTrxButton");
    // ASSERT because first() below needs an element. The count also shows that the refused attempt
    // before it added no request.
    ASSERT_EQ(chains.tronBuildRequests.size(), 1);
    const QJsonObject built = chains.tronBuildRequests.first();
    EXPECT_EQ(built.value(QLatin1String("owner_address")).toString(), address);
    EXPECT_EQ(built.value(QLatin1String("to_address")).toString(), recipient());
    EXPECT_EQ(built.value(QLatin1String("amount")).toInteger(), 1'123'456) << "the sun typed";
    ASSERT_EQ(chains.broadcasts.value(QStringLiteral("tron")).size(), 1);
    EXPECT_TRUE(notices.contains(QStringLiteral("TRX sent: ") + txidOf(0))) << notices.join(u'|').toStdString();
    EXPECT_TRUE(field(view, "trxRecipient")->text().isEmpty());
    EXPECT_TRUE(field(view, "trxAmount")->text().isEmpty());
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
}

TEST_F(TronWalletScreenTest, FormsRefuseWhatIsNoPlainAmountBeforeAnythingIsBuilt)
{
    seedWallet(kAbandonPhrase);
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);
    struct TrxCase {
        QString to;
        QString amount;
        // The general form notice is the default; the row with seven decimals is the one that
        // names another text.
        QString notice = TronWalletView::kInvalidTrxForm;
    };
    // One digit past the coin's six decimals is refused in words, never cut to a smaller amount.
    const QList<TrxCase> trx{{QString(), QStringLiteral("1")},     {recipient(), QStringLiteral("1e-3")},
                             {recipient(), QStringLiteral("0,5")}, {recipient(), QStringLiteral("0")},
                             {recipient(), QStringLiteral("0.0000001"), QStringLiteral("Too many decimal places for TRX (at most 6).")},
                             {recipient(), QStringLiteral("-1")}};
    // Both fields are typed again on each pass, since a refusal leaves the previous row's text in
    // place. Clearing the notices makes the comparison cover this row's send alone.
    for (const TrxCase& c : trx) {
        SCOPED_TRACE(c.amount.toStdString());
        notices.clear();
        fillTrx(view, c.to, c.amount);
        send(view, "sendTrxButton");
        EXPECT_EQ(notices, QStringList{c.notice});
    }
    struct Trc20Case {
        QString contract;
        QString amount;
    };
    // TRC20 amounts here are whole token units, so 1.5 is refused though TRX takes decimals.
    // Seventy-nine nines is more than a 256-bit integer can hold, as its largest value has 78
    // digits. The last row has a good amount and fails for its empty contract.
    const QList<Trc20Case> trc20{{kTrc20, QStringLiteral("1.5")}, {kTrc20, QStringLiteral("0")}, {kTrc20, QString()},
                                 {kTrc20, QStringLiteral("-3")},  {kTrc20, QString(79, u'9')}, {QString(), QStringLiteral("10")}};
    for (const Trc20Case& c : trc20) {
        SCOPED_TRACE(c.amount.toStdString());
        notices.clear();
        fillTrc20(view, recipient(), c.contract, c.amount);
        send(view, "sendTrc20Button");
        EXPECT_EQ(notices, QStringList{TronWalletView::kInvalidTrc20Form});
    }
    // Checked once after both loops, so it covers every row of the two tables.
    EXPECT_TRUE(chains.tronBuildRequests.isEmpty());
    EXPECT_TRUE(chains.broadcasts.value(QStringLiteral("tron")).isEmpty());
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible()) << "the form's refusals leave the error card alone";
}

TEST_F(TronWalletScreenTest, AWholeBalanceSendKeepsTheFeeBack)
{
    seedWallet(kAbandonPhrase);
    chains.sun = 5'000'000;
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);
    // 5 TRX held, 0.1 TRX kept back for the fee: 4.9 TRX is the most one send may move.
    const QString refusal = QStringLiteral("Amount exceeds spendable balance (4.900000 TRX) after fees.");
    struct Case {
        QString amount;
        std::optional<qint64> signedSun;  // none: refused before anything is built
    };
    // Both sides of the limit: 4.900001 is one sun too much and 4.9 is exactly what may be sent,
    // 5,000,000 - 100,000 = 4,900,000 sun. The accepted row is the one that reaches the node, so
    // its payload is broadcast 0.
    const QList<Case> cases{{QStringLiteral("5"), std::nullopt},
                            {QStringLiteral("4.900001"), std::nullopt},
                            {QStringLiteral("4.9"), 4'900'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        notices.clear();
        // Build requests are counted per row, while the broadcasts are left to add up for the
        // check after the loop.
        chains.tronBuildRequests.clear();
        fillTrx(view, recipient(), c.amount);
        send(view, "sendTrxButton");
        if (!c.signedSun) {
            EXPECT_EQ(notices, QStringList{refusal});
            EXPECT_TRUE(chains.tronBuildRequests.isEmpty()) << "nothing was built";
            EXPECT_EQ(field(view, "trxAmount")->text(), c.amount) << "the form keeps its fields";
            continue;
        }
        ASSERT_EQ(chains.tronBuildRequests.size(), 1);
        EXPECT_EQ(chains.tronBuildRequests.first().value(QLatin1String("amount")).toInteger(), *c.signedSun);
        EXPECT_TRUE(notices.contains(QStringLiteral("TRX sent: ") + txidOf(0))) << notices.join(u'|').toStdString();
    }
    // One broadcast over all three rows: the two refused amounts never reached the node.
    EXPECT_EQ(chains.broadcasts.value(QStringLiteral("tron")).size(), 1);
}

TEST_F(TronWalletScreenTest, ATrc20SendSignedOnceIsBroadcastAgainAsTheSameBytesAndKeepsTheContract)
{
    seedWallet(kAbandonPhrase);
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);
    // The first broadcast is made to fail, so the send has to try again to succeed. This is set
    // before the button is pressed.
    chains.broadcastFaults[QStringLiteral("tron")] = {BroadcastFault::lostBeforeNode};
    fillTrc20(view, recipient(), kTrc20, QStringLiteral("250000"));
    send(view, "sendTrc20Button");
    ASSERT_EQ(chains.tronBuildRequests.size(), 1) << "signed once";
    const QList<QByteArray> sent = chains.broadcasts.value(QStringLiteral("tron"));
    // At least two payloads are needed for the loop below to mean anything; a single one would be
    // compared with itself.
    ASSERT_GE(sent.size(), 2);
    for (const QByteArray& payload : sent) EXPECT_EQ(payload, sent.first()) << "the same signed bytes";
    EXPECT_TRUE(notices.contains(QStringLiteral("TRC20 sent: ") + txidOf(0))) << notices.join(u'|').toStdString();
    // The contract stays for another send of the same token, while recipient and amount are
    // cleared so that the finished transfer is not left ready to press again.
    EXPECT_EQ(field(view, "trc20Contract")->text(), kTrc20);
    EXPECT_TRUE(field(view, "trc20Recipient")->text().isEmpty());
    EXPECT_TRUE(field(view, "trc20Amount")->text().isEmpty());
}

TEST_F(TronWalletScreenTest, ATakenTransferIsNeverReportedFailedAndARefusedOneIs)
{
    seedWallet(kAbandonPhrase);
    // 50 TRX leaves room for the 2 TRX transfers of the loop, so no case is refused for its
    // balance instead of its broadcast.
    chains.sun = 50'000'000;
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);
    for (const TakenBroadcastCase& c : takenBroadcastCases()) {
        SCOPED_TRACE(c.name);
        // Empties the record between cases. Without it txidOf(0) and sent.first() would still
        // point at the first case's transfer. It runs before arrange so that the case's own set-up
        // is not wiped.
        resetBroadcasts(chains);
        c.arrange(chains, QStringLiteral("tron"));
        notices.clear();
        fillTrx(view, recipient(), QStringLiteral("2"));
        send(view, "sendTrxButton");
        const QList<QByteArray> sent = chains.broadcasts.value(QStringLiteral("tron"));
        ASSERT_FALSE(sent.isEmpty());
        for (const QByteArray& payload : sent) EXPECT_EQ(payload, sent.first()) << "one signed transfer";
        // Both outcomes give exactly one notice. Whether it reports a taken or a refused transfer
        // is decided below.
        ASSERT_EQ(notices.size(), 1);
        if (c.taken) {
            // Counts transfers that landed, not attempts: the same bytes may be broadcast several
            // times and must still land once.
            ASSERT_EQ(chains.landed.value(QStringLiteral("tron")).size(), 1);
            // Either wording is right for a taken transfer: "sent" when it was confirmed,
            // "submitted" when the confirmation stayed open. What matters is that the notice
            // carries the id and reports no failure.
            EXPECT_TRUE(notices.first().startsWith(QLatin1String("TRX sent: ") + txidOf(0))
                        || notices.first().startsWith(QLatin1String("TRX submitted: ") + txidOf(0)))
                << notices.first().toStdString();
            EXPECT_TRUE(field(view, "trxAmount")->text().isEmpty()) << "the form is cleared";
            // Also covers a taken case that follows a refused one: the earlier error must be gone.
            EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
        } else {
            EXPECT_TRUE(chains.landed.value(QStringLiteral("tron")).isEmpty());
            EXPECT_TRUE(drawn(view, QStringLiteral("chainErrorText")).contains(QLatin1String("Transaction expired")))
                << drawn(view, QStringLiteral("chainErrorText")).toStdString();
            EXPECT_EQ(field(view, "trxAmount")->text(), QStringLiteral("2")) << "the form keeps its fields";
        }
    }
}

TEST_F(TronWalletScreenTest, ATransferNoNodeSettledIsOfferedAgainAsTheSameSignedBytes)
{
    seedWallet(kAbandonPhrase);
    chains.sun = 50'000'000;
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);
    // Set before the send, so no attempt of this transfer gets an answer and the view cannot tell
    // whether a node took it.
    chains.unansweredBroadcasts = true;
    fillTrx(view, recipient(), QStringLiteral("2"));
    send(view, "sendTrxButton");
    ASSERT_EQ(chains.tronBuildRequests.size(), 1);
    // Kept from the first payload. The notice after "Send again" must name this same id, which a
    // newly signed transfer would not have.
    const QString txid = txidOf(0);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first(), QStringLiteral("TRX submitted: ") + txid +
                                   QStringLiteral(". Not confirmed yet — check Recent Transactions."));
    EXPECT_TRUE(field(view, "trxAmount")->text().isEmpty()) << "never offered as a failure to retype";
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());

    QAbstractButton* again = nullptr;
    // The button is looked for by its accessible name across the whole host and must be visible.
    // It may appear after the send has finished, so the search repeats until one is found.
    ASSERT_TRUE(spinUntil([&] {
        for (QAbstractButton* b : host->findChildren<QAbstractButton*>())
            if (b->accessibleName() == QLatin1String("Send again") && b->isVisible()) again = b;
        return again != nullptr;
    }));
    // Answers return before the click, so the repeat can be settled. The notices are cleared so
    // that the text awaited next comes from the repeat.
    chains.unansweredBroadcasts = false;
    notices.clear();
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return notices.contains(QStringLiteral("TRX sent: ") + txid); }, 20000ms))
        << notices.join(u'|').toStdString();
    EXPECT_EQ(chains.tronBuildRequests.size(), 1) << "nothing was built or signed again";
    const QList<QByteArray> sent = chains.broadcasts.value(QStringLiteral("tron"));
    for (const QByteArray& payload : sent) EXPECT_EQ(payload, sent.first()) << "the same signed bytes";
    // The payload went out more than once, yet one transfer landed: equal bytes have an equal id,
    // so a repeat is not a second payment.
    EXPECT_EQ(chains.landed.value(QStringLiteral("tron")).size(), 1);
}

TEST_F(TronWalletScreenTest, AnOpenConfirmationIsPendingAndAFailedReceiptFails)
{
    seedWallet(kAbandonPhrase);
    chains.sun = 50'000'000;
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);

    // No receipt within 45 s: submitted, not failed.
    receipt.clear();
    fillTrx(view, recipient(), QStringLiteral("2"));
    // Does the steps of send() by hand. That helper waits without moving the test clock, and the
    // wait here ends when the clock has passed its limit.
    bool finished = false;
    const QMetaObject::Connection watching =
        QObject::connect(view, &TronWalletView::sendActionFinished, view, [&] { finished = true; });
    click(button(view, "sendTrxButton"));
    // Holds the test at the point where the transfer is out but not confirmed, so the button texts
    // and states of a running send can be checked.
    ASSERT_TRUE(spinUntil([&] { return !chains.broadcasts.value(QStringLiteral("tron")).isEmpty(); }, 20000ms));
    EXPECT_EQ(button(view, "sendTrxButton")->text(), QStringLiteral("Sending..."));
    EXPECT_FALSE(button(view, "sendTrc20Button")->isEnabled()) << "one send at a time";
    // The wait may start after the broadcast was seen: the clock moves until it has ended.
    ASSERT_TRUE(spinUntil([&] {
        clock->advance(1'000);
        return finished;
    }, 20000ms));
    // Looks at the last notice. With no notices the index is -1, and value() gives an empty
    // string, so the check fails without reading out of range.
    EXPECT_EQ(notices.value(notices.size() - 1),
              QStringLiteral("TRX submitted: ") + txidOf(0) + QStringLiteral(". Not confirmed yet — check Recent Transactions."));
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible()) << "no error text";
    EXPECT_TRUE(field(view, "trxAmount")->text().isEmpty());
    EXPECT_EQ(button(view, "sendTrxButton")->text(), QStringLiteral("Send TRX"));
    QObject::disconnect(watching);

    // A FAILED receipt is a failure: error text, and the form keeps its fields.
    receipt = QStringLiteral("FAILED");
    notices.clear();
    fillTrx(view, recipient(), QStringLiteral("3"));
    // The helper is enough here: a FAILED receipt settles the wait by itself, without the clock
    // being moved.
    send(view, "sendTrxButton");
    EXPECT_EQ(drawn(view, QStringLiteral("chainErrorText")), QStringLiteral("Exception: TRX transaction was not confirmed"));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_FALSE(notices.value(0).startsWith(QLatin1String("TRX sent")));
    EXPECT_EQ(field(view, "trxAmount")->text(), QStringLiteral("3"));

    // Every broadcast's answer lost: maybe sent, never failed. The wait by its id stays open.
    receipt = QStringLiteral("SUCCESS");
    chains.unansweredBroadcasts = true;
    notices.clear();
    // Earlier sends stay in the record. This count is therefore the index of the next send's first
    // payload, used below for both mid() and txidOf().
    const qsizetype before = chains.broadcasts.value(QStringLiteral("tron")).size();
    bool lost = false;
    const QMetaObject::Connection watchingLost =
        QObject::connect(view, &TronWalletView::sendActionFinished, view, [&] { lost = true; });
    fillTrx(view, recipient(), QStringLiteral("4"));
    click(button(view, "sendTrxButton"));
    // More than before + 1 means two attempts of this send or more: if before is 2, the record
    // must reach 4. The comparison of their bytes then has something to compare.
    ASSERT_TRUE(spinUntil([&] { return chains.broadcasts.value(QStringLiteral("tron")).size() > before + 1; }, 20000ms));
    ASSERT_TRUE(spinUntil([&] {
        clock->advance(1'000);
        return lost;
    }, 20000ms));
    QObject::disconnect(watchingLost);
    const QList<QByteArray> attempts = chains.broadcasts.value(QStringLiteral("tron")).mid(before);
    for (const QByteArray& payload : attempts) EXPECT_EQ(payload, attempts.first()) << "the same signed bytes";
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first(), QStringLiteral("TRX submitted: ") + txidOf(int(before)) +
                                   QStringLiteral(". Not confirmed yet — check Recent Transactions."));
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
}

TEST_F(TronWalletScreenTest, ALockedWalletSignsAndImportsNothing)
{
    seedWallet(kAbandonPhrase);
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);
    // Address and stored key are read while the wallet is unlocked, to show at the end that
    // neither changed.
    const QString shown = drawn(view, QStringLiteral("accountAddress"));
    const QString entry = storedTronKey();
    // Locked after the screen has loaded its account, so the forms can still be filled and
    // pressed. The refusal has to come from the action itself, not from a disabled view.
    WalletProviderAssetsTestAccess{*wallet}.setLocked(true);
    fillTrx(view, recipient(), QStringLiteral("1"));
    send(view, "sendTrxButton");
    fillTrc20(view, recipient(), kTrc20, QStringLiteral("5"));
    send(view, "sendTrc20Button");
    // One notice for each of the two sends, so neither press passed in silence.
    EXPECT_EQ(notices.size(), 2);
    EXPECT_TRUE(chains.tronBuildRequests.isEmpty()) << "nothing built, nothing signed";
    EXPECT_TRUE(chains.broadcasts.value(QStringLiteral("tron")).isEmpty());

    click(view->findChild<QWidget*>(QStringLiteral("importKeyButton")));
    QWidget* dialog = promptDialog(QStringLiteral("importPrompt"));
    ASSERT_NE(dialog, nullptr);
    // The next test imports this same key with success, so the refusal below is due to the lock
    // and not to the key.
    QTest::keyClicks(dialog->findChild<QPlainTextEdit*>(QStringLiteral("importPromptField")), kImportKey);
    click(dialog->findChild<QWidget*>(QStringLiteral("importPromptConfirm")));
    ASSERT_TRUE(spinUntil([&] { return view->findChild<ChainErrorCard*>()->isVisible(); }));
    EXPECT_EQ(drawn(view, QStringLiteral("chainErrorText")), QStringLiteral("Exception: Wallet is locked"));
    EXPECT_EQ(storedTronKey(), entry);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), shown);
}

TEST_F(TronWalletScreenTest, AnImportedKeyBecomesTheTronAccountAndABadOneChangesNothing)
{
    seedWallet(kAbandonPhrase);
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);
    const QString derived = drawn(view, QStringLiteral("accountAddress"));
    // Index 0 of the phrase is the wallet's own account. Asserted because the bad-key check below
    // compares with this address.
    ASSERT_EQ(derived, await(TronWalletService().deriveFromMnemonicAsync(kAbandonPhrase, 0)).address);

    // Runs one import through the prompt, from opening it until the provider has settled. An
    // ASSERT in here leaves the lambda, not the test; the failure is still recorded.
    auto importKey = [&](const QString& key) {
        click(view->findChild<QWidget*>(QStringLiteral("importKeyButton")));
        QWidget* dialog = promptDialog(QStringLiteral("importPrompt"));
        ASSERT_NE(dialog, nullptr);
        // Confirming may delete the dialog along with its field. The QPointer then becomes null,
        // and the check after the click is skipped instead of touching a deleted widget.
        QPointer<QPlainTextEdit> edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("importPromptField"));
        ASSERT_NE(edit, nullptr);
        EXPECT_TRUE(edit->toPlainText().isEmpty()) << "the field starts empty";
        EXPECT_TRUE(edit->inputMethodHints().testFlag(Qt::ImhSensitiveData));
        EXPECT_TRUE(edit->inputMethodHints().testFlag(Qt::ImhNoPredictiveText));
        QTest::keyClicks(edit, key);
        click(dialog->findChild<QWidget*>(QStringLiteral("importPromptConfirm")));
        if (edit) {
            EXPECT_TRUE(edit->toPlainText().isEmpty()) << "emptied after use";
        }
        // Waits for the prompt to leave and then for the provider, so the callers read the account
        // that resulted from the import.
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
        settle(view->provider());
    };

    importKey(QStringLiteral("not a key"));
    EXPECT_TRUE(drawn(view, QStringLiteral("chainErrorText")).contains(QLatin1String("Invalid Tron private key format")));
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), derived) << "the previous account stays";

    importKey(kImportKey);
    const QString imported = TronWalletService().importFromPrivateKeyHex(kImportKey).address;
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), imported);
    EXPECT_EQ(storedTronKey(), kImportKey) << "the vault's Tron entry, for the whole system";
    // The error left by the bad key must disappear once a good key is taken.
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());

    // Opened again with the phrase: the stored key's account is shown.
    closeScreen();
    view = openTron();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), imported);
}

TEST_F(TronWalletScreenTest, TheCardsDrawResourcesTwelveBalancesAndTheHistory)
{
    seedWallet(kAbandonPhrase);
    // An answer with no fields at all, set before the screen loads: the missing numbers must be
    // drawn as 0.
    chains.nodes.route("POST", QStringLiteral("/tron/wallet/getaccountresource"), SendChainStandIns::json(QJsonObject{}));
    const QString twelve = QStringLiteral("TABCDEFGHJKL");
    QJsonArray maps;
    maps.append(QJsonObject{{twelve, QStringLiteral("900000000")}});
    // Pads the number on the left with X to 33 characters after the T, giving 34 in all; i = 18
    // ends in XX18. With the entry above there are 20 balances, and the amounts rise from 1000 to
    // 1018.
    for (int i = 0; i < 19; ++i) maps.append(QJsonObject{{QStringLiteral("T%1").arg(i, 33, 10, QChar(u'X')), QString::number(1000 + i)}});
    chains.trc20 = maps;
    // One entry with the three parts a history row draws: the contract type, the id shortened to
    // its first ten characters, and SUCCESS shown as "confirmed".
    history = QJsonArray{QJsonObject{
        {QStringLiteral("txID"), QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef")},
        {QStringLiteral("raw_data"), QJsonObject{{QStringLiteral("contract"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("TransferContract")}}}}}},
        {QStringLiteral("ret"), QJsonArray{QJsonObject{{QStringLiteral("contractRet"), QStringLiteral("SUCCESS")}}}}}};
    TronWalletView* view = openTron();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawn(view, QStringLiteral("bandwidth")), QStringLiteral("Bandwidth: 0"));
    EXPECT_EQ(drawn(view, QStringLiteral("energy")), QStringLiteral("Energy: 0"));
    const QStringList contracts = drawnTexts(view, QStringLiteral("balanceRowContract"));
    ASSERT_EQ(contracts.size(), 12) << "12 of the 20 balances";
    EXPECT_EQ(contracts.first(), twelve) << "12 characters are shown whole";
    // This is the entry added last. Its 1018 is the largest amount after 900000000, so the rows
    // run from the largest balance down. The short form keeps six characters in front and four at
    // the end.
    EXPECT_EQ(contracts.value(1), QStringLiteral("TXXXXX...XX18")) << "longer ones are shortened";
    EXPECT_EQ(drawnTexts(view, QStringLiteral("historyRowText")), QStringList{QStringLiteral("TransferContract • 0123456789...")});
    EXPECT_EQ(drawnTexts(view, QStringLiteral("historyRowStatus")), QStringList{QStringLiteral("confirmed")});
}

TEST_F(TronWalletScreenTest, DrawsWholeAtEachWidth)
{
    // First state: neither phrase nor key, so there is no account and the send button must be
    // disabled. Each width seeds and closes its own screen.
    for (const int width : {720, 900, 1280}) {
        seedWallet(std::nullopt);
        TronWalletView* view = openTron({width, 1200});
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), QStringLiteral("No account loaded"));
        EXPECT_FALSE(button(view, "sendTrxButton")->isEnabled());
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("tron_wallet_empty_%1").arg(width));
        closeScreen();
    }
    seedWallet(kAbandonPhrase);
    // Uneven digits so that all six decimals are drawn: 12.345678 TRX. The token's 42000000 units
    // at 6 decimals come to 42.
    chains.sun = 12'345'678;
    chains.trc20 = QJsonArray{QJsonObject{{kTrc20, QStringLiteral("42000000")}}};
    chains.trc20Metadata.insert(kTrc20, QJsonObject{{QStringLiteral("symbol"), QStringLiteral("usdt")},
                                                    {QStringLiteral("name"), QStringLiteral("Tether USD")},
                                                    {QStringLiteral("decimals"), 6}});
    // No receipts for the rest of the test, so each send below stays in its waiting state long
    // enough to be drawn.
    receipt.clear();
    for (const int width : {720, 900, 1280}) {
        TronWalletView* view = openTron({width, 1200});
        ASSERT_NE(view, nullptr);
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("tron_wallet_loaded_%1").arg(width));
        click(view->findChild<QWidget*>(QStringLiteral("importKeyButton")));
        ASSERT_NE(promptDialog(QStringLiteral("importPrompt")), nullptr);
        savePicture(*host, QStringLiteral("tron_wallet_import_prompt_%1").arg(width));
        host->popTop();
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
        // The import prompt ends on a later turn of the event loop than its overlay; until then
        // the view takes no second prompt.
        ASSERT_TRUE(spinUntil([&] {
            QWidget* dialog = host->findChild<QWidget*>(QStringLiteral("rpcPromptDialog"));
            // Checked before the click, so that once the prompt is up it is not asked for again.
            if (dialog && dialog->isVisible()) return true;
            click(view->findChild<QWidget*>(QStringLiteral("changeRpcButton")));
            return false;
        }));
        savePicture(*host, QStringLiteral("tron_wallet_rpc_prompt_%1").arg(width));
        host->popTop();
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));

        // Sending: the confirmation wait is open.
        bool finished = false;
        const QMetaObject::Connection watching =
            QObject::connect(view, &TronWalletView::sendActionFinished, view, [&] { finished = true; });
        // Broadcasts add up over the widths, so each pass waits for one more than it started with.
        const qsizetype before = chains.broadcasts.value(QStringLiteral("tron")).size();
        fillTrx(view, recipient(), QStringLiteral("1"));
        click(button(view, "sendTrxButton"));
        ASSERT_TRUE(spinUntil([&] { return chains.broadcasts.value(QStringLiteral("tron")).size() > before; }, 20000ms));
        savePicture(*host, QStringLiteral("tron_wallet_sending_%1").arg(width));
        // Lets the open confirmation run out before the screen is closed. The connection can then
        // be dropped with no send still running.
        ASSERT_TRUE(spinUntil([&] {
            clock->advance(1'000);
            return finished;
        }, 20000ms));
        QObject::disconnect(watching);
        closeScreen();
    }
    // Replaces the account answer with a 503 for good, so this state comes last. The screens
    // opened from here on must show the error card and still fit their width.
    chains.nodes.route("POST", QStringLiteral("/tron/wallet/getaccount"), ScriptedResponse::text("Service Unavailable", 503));
    for (const int width : {720, 900, 1280}) {
        TronWalletView* view = openTron({width, 1200});
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->findChild<ChainErrorCard*>()->isVisible());
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("tron_wallet_error_%1").arg(width));
        closeScreen();
    }
}

} // namespace
} // namespace corvane::test
