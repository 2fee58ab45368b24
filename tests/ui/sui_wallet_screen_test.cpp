// The Sui wallet screen through its widgets against the loopback Sui node: the derived key
// stored on the first opening and a stored key winning later, the SUI send with its refusals
// before anything is built and its one signature, an open confirmation, and what the coin,
// object, history and gas-price lines draw, also after a refresh that fails half-way.
#include "ui/chain_wallet_fixture.h"

#include "core/crypto/secret_text.h"
#include "core/encoding/base64_codec.h"
#include "core/sui/sui_wallet_service.h"
#include "core/vault_service.h"
#include "features/sui/sui_wallet_screen.h"
#include "state/sui_provider.h"
#include "support/drawn_layout_check.h"
#include "ui_kit/components/wallet_action_button.h"

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Index 0 is the account the screen opens for this phrase. The tests take index 1 as the
// recipient, which is a well-formed address different from the sender's.
QString derivedAddress(int index) { return await(SuiWalletService().deriveFromMnemonicAsync(kAbandonPhrase, index)).address; }

// The fields at the end are the node's state. The hook set in SetUp() reads them at each call, so
// a test can change them while the screen is open and see the effect at the next request or
// refresh.
class SuiWalletScreenTest : public ChainWalletTest {
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        chains.answerFirst = [this](const QString& family, const QJsonObject& call) -> std::optional<ScriptedResponse> {
            if (family != QLatin1String("sui")) return std::nullopt;
            const QString method = call.value(QLatin1String("method")).toString();
            const QJsonValue id = call.value(QLatin1String("id"));
            if (method == QLatin1String("suix_getOwnedObjects")) {
                if (objectsFail) return SendChainStandIns::rpcError(id, -32000, QStringLiteral("objects index unavailable"));
                return SendChainStandIns::rpcResult(id, QJsonObject{{QStringLiteral("data"), objects}, {QStringLiteral("hasNextPage"), false}});
            }
            if (method == QLatin1String("suix_queryTransactionBlocks")) {
                // The history is given only for the query by sender. Any other filter gets an
                // empty list, so one transaction is not delivered twice and drawn as two rows.
                const bool from = call.value(QLatin1String("params")).toArray().at(0).toObject().value(QLatin1String("filter")).toObject().contains(QLatin1String("FromAddress"));
                return SendChainStandIns::rpcResult(id, QJsonObject{{QStringLiteral("data"), from ? history : QJsonArray{}},
                                                                    {QStringLiteral("hasNextPage"), false}});
            }
            if (method == QLatin1String("suix_getReferenceGasPrice")) return SendChainStandIns::rpcResult(id, gasPrice);
            // While confirmations is false, a sent transaction stays unknown to the node. The send
            // can then end only by its waiting time running out.
            if (method == QLatin1String("sui_getTransactionBlock") && !confirmations)
                return SendChainStandIns::rpcError(id, -32602, QStringLiteral("Could not find the referenced transaction"));
            return std::nullopt;
        };
    }

    SuiWalletView* openSui(QSize size = {900, 1200})
    {
        SuiWalletView* view = open<SuiWalletView>([this] { return new SuiWalletScreen(*wallet); }, size);
        if (!view) return nullptr;
        // The interval is shortened right after opening, before any send, so that waiting for a
        // confirmation takes a few real milliseconds per poll.
        view->provider()->confirmationPollInterval = 5ms;
        // The first load has to end before a test looks at the texts or types into the form.
        settle(view->provider());
        return view;
    }
    QLineEdit* field(const QWidget* view, const char* name) { return view->findChild<QLineEdit*>(QLatin1String(name)); }
    WalletActionButtonShell* sendButton(const QWidget* view)
    {
        return view->findChild<WalletActionButtonShell*>(QStringLiteral("sendSuiButton"));
    }
    // Fills the form, clicks and waits for the end of the action, whether it was sent, refused or
    // left open. With moveClock each pass adds a second to the fake clock, which is what lets the
    // confirmation wait expire.
    void send(SuiWalletView* view, const QString& to, const QString& amount, bool moveClock = false)
    {
        type(field(view, "suiRecipient"), to);
        type(field(view, "suiAmount"), amount);
        bool finished = false;
        // Connected before the click, because a refusal by the form may finish within the click
        // itself and the signal would be lost.
        const QMetaObject::Connection watching =
            QObject::connect(view, &SuiWalletView::sendActionFinished, view, [&] { finished = true; });
        click(sendButton(view));
        // An EXPECT and not an ASSERT, so that the disconnect below is reached even after a
        // timeout.
        EXPECT_TRUE(spinUntil([&] {
            if (moveClock) clock->advance(1'000);
            return finished;
        }, 20000ms));
        // The lambda refers to a local variable. Left connected, the next send on the same view
        // would write to it after this function has returned.
        QObject::disconnect(watching);
    }
    // Reads the vault directly and not through the screen, so the tests see what was really
    // stored. An empty entry comes back as empty text.
    QString storedSuiKey()
    {
        std::optional<SecretBytes> stored = await(VaultService().loadSuiPrivateKey());
        return takeTrimmedText(stored);
    }
    void importKey(SuiWalletView* view, const QString& key)
    {
        click(view->findChild<QWidget*>(QStringLiteral("importKeyButton")));
        QWidget* dialog = promptDialog(QStringLiteral("importPrompt"));
        ASSERT_NE(dialog, nullptr);
        // A QPointer, because the field belongs to the dialog and goes away with it on
        // confirmation.
        QPointer<QPlainTextEdit> edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("importPromptField"));
        ASSERT_NE(edit, nullptr);
        // The hint asks input methods not to keep the typed text, which matters for a private key.
        EXPECT_TRUE(edit->inputMethodHints().testFlag(Qt::ImhSensitiveData));
        QTest::keyClicks(edit, key);
        click(dialog->findChild<QWidget*>(QStringLiteral("importPromptConfirm")));
        // The prompt closes for a bad key too, and the refusal appears later in the error card. So
        // closing alone says nothing about success, and settle() has to follow before the result
        // is read.
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
        settle(view->provider());
    }

    QJsonArray objects;
    bool objectsFail = false;
    QJsonArray history;
    // A QJsonValue and not a number, so that a test can also answer with text that is no price.
    QJsonValue gasPrice = QStringLiteral("750");
    bool confirmations = true;
};

TEST_F(SuiWalletScreenTest, TheFirstOpeningStoresTheDerivedKeyAndAStoredKeyWinsLater)
{
    seedWallet(kAbandonPhrase);
    // The entry must be empty before the opening, or the later comparison would not show that the
    // screen stored the key.
    ASSERT_TRUE(storedSuiKey().isEmpty());
    SuiWalletView* view = openSui();
    ASSERT_NE(view, nullptr);
    const SuiAccountModel derived = await(SuiWalletService().deriveFromMnemonicAsync(kAbandonPhrase, 0));
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), derived.address);
    EXPECT_EQ(storedSuiKey(), derived.privateKeyBase64) << "the derived key goes into the empty entry";

    // A refused key must leave the derived account in place, so the address is compared again
    // after the error.
    importKey(view, QStringLiteral("short"));
    EXPECT_FALSE(drawn(view, QStringLiteral("chainErrorText")).isEmpty()) << "a bad key shows in the error card";
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), derived.address);

    // A SHA-256 digest has 32 bytes, the length of an Ed25519 seed, so its Base64 text is a valid
    // key. It has nothing to do with the phrase, so its address differs from the derived one.
    const QString key = Base64Codec::encode(sha256(QByteArray("imported sui seed")));
    const QString imported = SuiWalletService().importFromPrivateKeyBase64(key).address;
    importKey(view, key);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), imported);
    EXPECT_EQ(storedSuiKey(), key);

    // Opened again with the phrase: the stored key stays and its account is shown.
    closeScreen();
    // The phrase is still in the vault at this opening. Deriving from it again would bring back
    // the first address and overwrite the imported key.
    view = openSui();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), imported);
    EXPECT_EQ(storedSuiKey(), key);
}

TEST_F(SuiWalletScreenTest, RefusalsComeBeforeAnythingIsBuiltAndASendIsSignedOnce)
{
    seedWallet(kAbandonPhrase);
    // 1,000,000,000 MIST are 1 SUI, drawn with six decimals. The balance is set before the opening
    // because the first load reads it.
    chains.suiMist = QStringLiteral("1000000000");
    SuiWalletView* view = openSui();
    ASSERT_NE(view, nullptr);
    const QString to = derivedAddress(1);
    EXPECT_EQ(drawn(view, QStringLiteral("suiBalance")), QStringLiteral("Balance: 1.000000 SUI"));

    struct Case {
        QString to;
        QString amount;
        QString errorCard;  // empty: the form refused it
    };
    // The first three are refused by the form: no recipient, an exponent, and zero. The last one
    // is well formed but asks for 2 SUI out of 1, so it gets past the form and is refused in the
    // error card.
    const QList<Case> refused{{QString(), QStringLiteral("1"), QString()},
                              {to, QStringLiteral("1e-3"), QString()},
                              {to, QStringLiteral("0"), QString()},
                              {to, QStringLiteral("2"), QStringLiteral("Insufficient SUI balance")}};
    for (const Case& c : refused) {
        SCOPED_TRACE(c.amount.toStdString());
        // Cleared for each case, so that the count of one below covers this refusal alone.
        notices.clear();
        send(view, c.to, c.amount);
        ASSERT_EQ(notices.size(), 1);
        if (c.errorCard.isEmpty()) {
            EXPECT_EQ(notices.first(), SuiWalletView::kInvalidForm);
        } else {
            EXPECT_TRUE(drawn(view, QStringLiteral("chainErrorText")).endsWith(c.errorCard))
                << drawn(view, QStringLiteral("chainErrorText")).toStdString();
            EXPECT_EQ(field(view, "suiAmount")->text(), c.amount) << "the form keeps its fields";
        }
    }
    // Digits beyond 9 decimals and values beyond 64 bits are refused by their own
    // sentence, never cut or read as 0 MIST.
    const QList<std::pair<QString, QString>> unsendable{
        {QStringLiteral("0.0000000001"), QStringLiteral("Too many decimal places for SUI (at most 9).")},
        {QStringLiteral("0.2500000019"), QStringLiteral("Too many decimal places for SUI (at most 9).")},
        {QStringLiteral("18446744073.709551616"), QStringLiteral("Amount is too large for one transfer")},
        {QString(100, u'9'), QStringLiteral("Amount is too large for one transfer")}};
    for (const auto& [amount, refusal] : unsendable) {
        SCOPED_TRACE(amount.toStdString());
        notices.clear();
        send(view, to, amount);
        EXPECT_EQ(notices, QStringList{refusal});
        EXPECT_EQ(field(view, "suiAmount")->text(), amount) << "the form keeps its fields";
    }
    // Checked once after both loops, so it covers all eight refusals together.
    EXPECT_TRUE(chains.suiBuildRequests.isEmpty()) << "nothing was built";
    EXPECT_TRUE(chains.broadcasts.value(QStringLiteral("sui")).isEmpty());

    // Lost once before the node: the same signed bytes go again.
    chains.broadcastFaults[QStringLiteral("sui")] = {BroadcastFault::lostBeforeNode};
    notices.clear();
    send(view, to, QStringLiteral("0.250000001"));
    // One build request against at least two broadcasts shows that the retry did not build a new
    // transfer. A newly built one could be paid in addition to the first.
    ASSERT_EQ(chains.suiBuildRequests.size(), 1) << "signed once";
    // The fourth parameter of the build call is the list of amounts. 0.250000001 SUI has to arrive
    // as exactly 250000001 MIST, where a rounding conversion could lose the last digit.
    EXPECT_EQ(chains.suiBuildRequests.first().at(3).toArray().at(0).toString(), QStringLiteral("250000001")) << "the MIST typed";
    const QList<QByteArray> sent = chains.broadcasts.value(QStringLiteral("sui"));
    ASSERT_GE(sent.size(), 2);
    // Identical payloads stand for one transaction with one digest, so the node can recognise a
    // repeat.
    for (const QByteArray& payload : sent) EXPECT_EQ(payload, sent.first());
    const QString digest = *chains.landed.value(QStringLiteral("sui")).cbegin();
    // Only the last notice is compared, so earlier notices during the retry are allowed.
    EXPECT_EQ(notices.value(notices.size() - 1), QStringLiteral("SUI sent: ") + digest);
    EXPECT_TRUE(field(view, "suiAmount")->text().isEmpty());
    EXPECT_TRUE(field(view, "suiRecipient")->text().isEmpty());
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());

    // No final answer within the wait: submitted, not failed.
    confirmations = false;
    notices.clear();
    // The clock is moved here because the node never confirms. Without that the wait would not
    // expire and the send would not finish.
    send(view, to, QStringLiteral("0.1"), true);
    ASSERT_EQ(notices.size(), 1);
    EXPECT_TRUE(notices.first().startsWith(QLatin1String("SUI submitted: "))) << notices.first().toStdString();
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
    // The label is back, so an unconfirmed send does not leave the button in its sending state.
    EXPECT_EQ(sendButton(view)->text(), QStringLiteral("Send SUI"));
}

TEST_F(SuiWalletScreenTest, AWholeBalanceSendKeepsTheGasBudgetBack)
{
    seedWallet(kAbandonPhrase);
    chains.suiMist = QStringLiteral("1000000000");
    SuiWalletView* view = openSui();
    ASSERT_NE(view, nullptr);
    const QString to = derivedAddress(1);
    // 1 SUI held; the payment locks a gas budget of 0.002 SUI from the same coins. (More than
    // the balance is the service's "Insufficient SUI balance", in the error card.)
    const QString refusal = QStringLiteral("Amount exceeds spendable balance (0.998000 SUI) after fees.");
    struct Case {
        QString amount;
        QString mist;  // what is built, empty for a refusal
    };
    // The limit is 1000000000 - 2000000 = 998000000 MIST. One MIST above it is refused and the
    // limit itself is built. The accepted case comes last, so its payment cannot change the
    // balance the refusals depend on.
    const QList<Case> cases{{QStringLiteral("1"), QString()},
                            {QStringLiteral("0.998000001"), QString()},
                            {QStringLiteral("0.998"), QStringLiteral("998000000")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        notices.clear();
        chains.suiBuildRequests.clear();
        send(view, to, c.amount);
        if (c.mist.isEmpty()) {
            EXPECT_EQ(notices, QStringList{refusal});
            EXPECT_TRUE(chains.suiBuildRequests.isEmpty()) << "nothing was built";
            EXPECT_EQ(field(view, "suiAmount")->text(), c.amount) << "the form keeps its fields";
            continue;
        }
        ASSERT_EQ(chains.suiBuildRequests.size(), 1);
        EXPECT_EQ(chains.suiBuildRequests.first().at(3).toArray().at(0).toString(), c.mist);
        // The first ten characters are exactly the prefix, so the digest after it does not matter
        // here.
        EXPECT_EQ(notices.value(0).left(10), QStringLiteral("SUI sent: "));
    }
    // Not cleared between the cases, so this total also proves that neither refusal was broadcast.
    EXPECT_EQ(chains.broadcasts.value(QStringLiteral("sui")).size(), 1);
}

// What decides is whether the node took the transfer, not what the sender heard back. A taken one
// must be reported as sent or submitted, because a failure notice would invite a second payment.
TEST_F(SuiWalletScreenTest, ATakenTransferIsNeverReportedFailedAndARefusedOneIs)
{
    seedWallet(kAbandonPhrase);
    // 5 SUI, so that several payments of 0.5 in a row do not run into the balance check.
    chains.suiMist = QStringLiteral("5000000000");
    SuiWalletView* view = openSui();
    ASSERT_NE(view, nullptr);
    const QString to = derivedAddress(1);
    for (const TakenBroadcastCase& c : takenBroadcastCases()) {
        SCOPED_TRACE(c.name);
        // The reset comes before arrange(), which sets up the case. The other way round it would
        // wipe out that set-up.
        resetBroadcasts(chains);
        c.arrange(chains, QStringLiteral("sui"));
        notices.clear();
        send(view, to, QStringLiteral("0.5"));
        const QList<QByteArray> sent = chains.broadcasts.value(QStringLiteral("sui"));
        ASSERT_FALSE(sent.isEmpty());
        for (const QByteArray& payload : sent) EXPECT_EQ(payload, sent.first()) << "one signed transfer";
        ASSERT_EQ(notices.size(), 1);
        if (c.taken) {
            ASSERT_EQ(chains.landed.value(QStringLiteral("sui")).size(), 1);
            const QString digest = *chains.landed.value(QStringLiteral("sui")).cbegin();
            // Either wording is right for a taken transfer, depending on whether its confirmation
            // was seen in time. In both the digest must be that of the landed transaction.
            EXPECT_TRUE(notices.first() == QStringLiteral("SUI sent: ") + digest
                        || notices.first().startsWith(QLatin1String("SUI submitted: ") + digest))
                << notices.first().toStdString();
            EXPECT_TRUE(field(view, "suiAmount")->text().isEmpty()) << "the form is cleared";
            EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
        } else {
            EXPECT_TRUE(chains.landed.value(QStringLiteral("sui")).isEmpty());
            EXPECT_TRUE(drawn(view, QStringLiteral("chainErrorText")).contains(QLatin1String("not available for consumption")))
                << drawn(view, QStringLiteral("chainErrorText")).toStdString();
            // Nothing was paid, so the amount stays for another try.
            EXPECT_EQ(field(view, "suiAmount")->text(), QStringLiteral("0.5")) << "the form keeps its fields";
        }
    }
}

TEST_F(SuiWalletScreenTest, TheCardsDrawCoinTypesObjectsHistoryAndTheGasPrice)
{
    seedWallet(kAbandonPhrase);
    // Sixteen characters is the longest type drawn whole. The longer one is cut to its first ten
    // and last four: 0xdba34672...USDC.
    const QString sixteen = QStringLiteral("0x1::abcd::ABCDE");
    ASSERT_EQ(sixteen.size(), 16);
    const QString longType = QStringLiteral("0xdba34672e30cb065b1f93e3ab55318768fd6fef66c15942c9f7cb846e2f900e7::usdc::USDC");
    chains.suiBalances = QJsonArray{QJsonObject{{QStringLiteral("coinType"), sixteen}, {QStringLiteral("totalBalance"), QStringLiteral("1000000000")}},
                                    QJsonObject{{QStringLiteral("coinType"), longType}, {QStringLiteral("totalBalance"), QStringLiteral("2500000")}}};
    chains.suiMetadata.insert(longType, QJsonObject{{QStringLiteral("symbol"), QStringLiteral("USDC")}, {QStringLiteral("decimals"), 6}});
    objects = QJsonArray{QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("objectId"), QStringLiteral("0x0123456789abcdef")}}}}};
    // These bring the objects with an id to 20. Each id is padded on the left with 'a' to 64
    // digits and differs at its end: i = 18 ends in 12, its hexadecimal form.
    for (int i = 0; i < 19; ++i) {
        objects.append(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("objectId"), QStringLiteral("0x%1").arg(i, 64, 16, QChar(u'a'))},
                                                                        {QStringLiteral("type"), QStringLiteral("0x2::coin::Coin")}}}});
    }
    objects.append(QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("type"), QStringLiteral("no id")}}}});
    // The entry has no transaction kind, so the row falls back to ProgrammableTransaction. A
    // success status is drawn as confirmed, and the digest is cut after ten characters.
    history = QJsonArray{QJsonObject{{QStringLiteral("digest"), QStringLiteral("DigestABCDEFGHIJ")},
                                     {QStringLiteral("effects"), QJsonObject{{QStringLiteral("status"), QJsonObject{{QStringLiteral("status"), QStringLiteral("success")}}}}}}};
    // Opened only now, because the first load takes the balances, metadata, objects and history
    // set above.
    SuiWalletView* view = openSui();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawnTexts(view, QStringLiteral("coinRowType")),
              (QStringList{sixteen, longType.left(10) + QStringLiteral("...") + longType.right(4)}));
    const QStringList objectRows = drawnTexts(view, QStringLiteral("objectRowText"));
    ASSERT_EQ(objectRows.size(), 15) << "15 of the 20 with an id";
    EXPECT_EQ(objectRows.first(), QStringLiteral("0x01234567... • object")) << "an object without a type";
    EXPECT_EQ(drawnTexts(view, QStringLiteral("historyRowText")), QStringList{QStringLiteral("ProgrammableTransaction • DigestABCD...")});
    EXPECT_EQ(drawnTexts(view, QStringLiteral("historyRowStatus")), QStringList{QStringLiteral("confirmed")});
    EXPECT_EQ(drawn(view, QStringLiteral("gasPrice")), QStringLiteral("Reference gas price: 750 MIST"));

    // A refresh that fails half-way keeps the price shown; a full one takes the new one, and
    // one the node gives unreadable reads as 0.
    struct Step {
        QJsonValue price;
        bool objectsFail;
        QString shown;
    };
    // The steps build on each other. In the first the node already offers 900, but the failing
    // object list keeps 750 on screen. The second succeeds and shows 900, so the 0 of the third
    // comes from the unreadable text and not from an old value.
    const QList<Step> steps{{QStringLiteral("900"), true, QStringLiteral("Reference gas price: 750 MIST")},
                            {QStringLiteral("900"), false, QStringLiteral("Reference gas price: 900 MIST")},
                            {QStringLiteral("cheap"), false, QStringLiteral("Reference gas price: 0 MIST")}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.price.toString().toStdString());
        gasPrice = step.price;
        objectsFail = step.objectsFail;
        QCoro::waitFor(view->provider()->refresh());
        settle(view->provider());
        EXPECT_EQ(drawn(view, QStringLiteral("gasPrice")), step.shown);
        // The card follows the last refresh: shown after the failing one and hidden again after
        // the next that succeeds.
        EXPECT_EQ(view->findChild<ChainErrorCard*>()->isVisible(), step.objectsFail);
    }
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("chainErrorRetry")), nullptr) << "the Sui error card has no retry";
}

// Three rounds over the same widths: without a wallet, loaded and in the middle of a send, and
// after a failed load. The settings carry over from round to round, so their order matters.
TEST_F(SuiWalletScreenTest, DrawsWholeAtEachWidth)
{
    for (const int width : {720, 900, 1280}) {
        // No phrase, so there is no account: the cards show their empty texts, the price reads 0
        // and sending is disabled.
        seedWallet(std::nullopt);
        SuiWalletView* view = openSui({width, 1200});
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), QStringLiteral("No account loaded"));
        EXPECT_EQ(drawn(view, QStringLiteral("gasPrice")), QStringLiteral("Reference gas price: 0 MIST"));
        EXPECT_TRUE(drawsText(view, QStringLiteral("No coin balances loaded")));
        EXPECT_TRUE(drawsText(view, QStringLiteral("No owned objects loaded")));
        EXPECT_FALSE(sendButton(view)->isEnabled());
        // The whole host is checked and not only the view, so that anything around the screen is
        // included.
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("sui_wallet_empty_%1").arg(width));
        closeScreen();
    }
    seedWallet(kAbandonPhrase);
    chains.suiMist = QStringLiteral("12345678901");
    chains.suiBalances = QJsonArray{QJsonObject{{QStringLiteral("coinType"), QStringLiteral("0x2::sui::SUI")}, {QStringLiteral("totalBalance"), QStringLiteral("12345678901")}}};
    // The id has its full 64 digits and the type is nested, which gives the row long texts to fit
    // in at 720.
    objects = QJsonArray{QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("objectId"), QStringLiteral("0x") + QString(64, u'b')},
                                                                          {QStringLiteral("type"), QStringLiteral("0x2::coin::Coin<0x2::sui::SUI>")}}}}};
    // An unconfirmed send stays open, and this holds the button in its sending state long enough
    // to be looked at and pictured.
    confirmations = false;
    for (const int width : {720, 900, 1280}) {
        SuiWalletView* view = openSui({width, 1200});
        ASSERT_NE(view, nullptr);
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("sui_wallet_loaded_%1").arg(width));

        bool finished = false;
        // The send() helper is not used here because it returns only at the end, and the picture
        // has to be taken in between.
        const QMetaObject::Connection watching =
            QObject::connect(view, &SuiWalletView::sendActionFinished, view, [&] { finished = true; });
        // The broadcasts of earlier widths stay in the list, so this pass waits for the count to
        // grow and not for a first entry.
        const qsizetype before = chains.broadcasts.value(QStringLiteral("sui")).size();
        type(field(view, "suiRecipient"), derivedAddress(1));
        type(field(view, "suiAmount"), QStringLiteral("0.01"));
        click(sendButton(view));
        ASSERT_TRUE(spinUntil([&] { return chains.broadcasts.value(QStringLiteral("sui")).size() > before; }, 20000ms));
        EXPECT_EQ(sendButton(view)->text(), QStringLiteral("Sending..."));
        savePicture(*host, QStringLiteral("sui_wallet_sending_%1").arg(width));
        // The clock starts moving only after the picture. Moved earlier, it could end the wait
        // before the sending state was seen.
        ASSERT_TRUE(spinUntil([&] {
            clock->advance(1'000);
            return finished;
        }, 20000ms));
        // Needed before the pass ends, because the lambda writes to a variable that lives only in
        // this pass.
        QObject::disconnect(watching);
        closeScreen();
    }
    // Set before the opening, so the first load itself fails and the card must appear without any
    // refresh.
    objectsFail = true;
    for (const int width : {720, 900, 1280}) {
        SuiWalletView* view = openSui({width, 1200});
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->findChild<ChainErrorCard*>()->isVisible());
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("sui_wallet_error_%1").arg(width));
        closeScreen();
    }
}

} // namespace
} // namespace corvane::test
