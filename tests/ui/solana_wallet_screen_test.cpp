// The Solana wallet screen through its widgets against the loopback Solana node: which account
// it shows (a stored key before the phrase), the SOL send of the lamports typed, its refusals
// and its one signature, confirmations that fail or stay open, the rent reclaim behind its
// dialog that closes the token account on the node, the key import, and the lists it draws.
#include "ui/chain_wallet_fixture.h"

#include "core/crypto/secret_text.h"
#include "core/solana/solana_pda.h"
#include "core/solana/solana_wallet_service.h"
#include "core/vault_service.h"
#include "features/solana/solana_wallet_screen.h"
#include "state/solana_provider.h"
#include "support/drawn_layout_check.h"
#include "ui_kit/components/cross_fade_switcher.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/wallet_action_button.h"

#include <QJsonDocument>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;

// Base58 address of the SPL token program. closedOnNode compares each instruction's program with
// it, so a one-byte instruction of another program is not taken for a close.
const QString kTokenProgram = QStringLiteral("TokenkegQfeZyiNwAJbNbGKPFXCWuBvf9Ss623VQ5DA");
// Base58 address of the system program, which carries plain SOL transfers. transferredLamports
// looks for it to find the amount that was signed.
const QString kSystemProgram = QStringLiteral("11111111111111111111111111111111");

QString base58Of(const QByteArray& bytes) { return SolanaPda::encodeBase58(bytes); }
/// A valid 32-byte address from a seed text.
QString addressFrom(const char* seed) { return base58Of(sha256(QByteArray(seed))); }

// Derives from the fixed test phrase through the production service, so expected addresses follow
// the same derivation as the screen. Index 0 is the account the phrase shows on screen; index 1
// serves as a recipient that differs from the sender.
QString derivedAddress(int index)
{
    return await(SolanaWalletService().deriveFromMnemonicAsync(kAbandonPhrase, index)).publicKey;
}

class SolanaWalletScreenTest : public ChainWalletTest {
protected:
    void SetUp() override
    {
        ChainWalletTest::SetUp();
        chains.answerFirst = [this](const QString& family, const QJsonObject& call) -> std::optional<ScriptedResponse> {
            if (family != QLatin1String("sol")) return std::nullopt;
            const QString method = call.value(QLatin1String("method")).toString();
            const QJsonValue id = call.value(QLatin1String("id"));
            const QJsonObject context{{QStringLiteral("slot"), 1}};
            if (method == QLatin1String("getSignaturesForAddress")) return SendChainStandIns::rpcResult(id, signatures);
            if (method == QLatin1String("getTokenAccountsByOwner")) {
                // A broadcast close of the token program removes the account it names.
                QJsonArray open;
                // The list is filtered on each call rather than edited, so a row disappears as
                // soon as a signed close has been broadcast, and comes back if a test clears the
                // broadcasts.
                for (const QJsonValue& account : chains.splAccounts) {
                    const QString pubkey = account.toObject().value(QLatin1String("pubkey")).toString();
                    if (!closedOnNode(pubkey)) open.append(account);
                }
                return SendChainStandIns::rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), open}});
            }
            if (method == QLatin1String("getAccountInfo")) {
                // A token account as the node reads it now: the listed one, or what arrived since.
                const QString pubkey = call.value(QLatin1String("params")).toArray().at(0).toString();
                // Stays JSON null when no listed account matches or the account was closed, which
                // is how a Solana node answers for an account that does not exist.
                QJsonValue value;
                for (const QJsonValue& account : chains.splAccounts) {
                    const QJsonObject listed = account.toObject();
                    if (listed.value(QLatin1String("pubkey")).toString() != pubkey || closedOnNode(pubkey)) continue;
                    // Walks down account.data.parsed of the listed entry. A missing step yields an
                    // empty object instead of an error, so info would then hold only what is
                    // inserted below.
                    const QJsonObject parsed =
                        listed.value(QLatin1String("account")).toObject().value(QLatin1String("data")).toObject().value(QLatin1String("parsed")).toObject();
                    QJsonObject info = parsed.value(QLatin1String("info")).toObject();
                    // Sets the owner to the phrase's first account, replacing any owner the listed
                    // entry had, so the account reads as belonging to the wallet under test.
                    info.insert(QStringLiteral("owner"), derivedAddress(0));
                    // Only the raw amount is replaced; the other tokenAmount fields stay as
                    // listed. The list answer above does not look at heldNow, so an account can be
                    // listed with 0 and still read back here with 7.
                    if (heldNow.contains(pubkey)) {
                        QJsonObject amount = info.value(QLatin1String("tokenAmount")).toObject();
                        amount.insert(QStringLiteral("amount"), heldNow.value(pubkey));
                        info.insert(QStringLiteral("tokenAmount"), amount);
                    }
                    value = QJsonObject{{QStringLiteral("data"), QJsonObject{{QStringLiteral("parsed"),
                                                                              QJsonObject{{QStringLiteral("type"), QStringLiteral("account")},
                                                                                          {QStringLiteral("info"), info}}}}}};
                }
                return SendChainStandIns::rpcResult(id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), value}});
            }
            if (method == QLatin1String("getSignatureStatuses") && statuses != QLatin1String("node")) {
                // Left null for "none", so the reply is an array holding one null: the form in
                // which a node says it does not know the signature yet.
                QJsonValue status;
                if (statuses == QLatin1String("failed")) {
                    // A transaction can be confirmed and still have failed. The non-null err is
                    // what marks the failure here, so code that looked at confirmationStatus alone
                    // would wrongly report success.
                    status = QJsonObject{{QStringLiteral("slot"), 5000},
                                         {QStringLiteral("err"), QJsonObject{{QStringLiteral("InstructionError"), QJsonArray{0, 1}}}},
                                         {QStringLiteral("confirmationStatus"), QStringLiteral("confirmed")}};
                }
                return SendChainStandIns::rpcResult(
                    id, QJsonObject{{QStringLiteral("context"), context}, {QStringLiteral("value"), QJsonArray{status}}});
            }
            return std::nullopt;
        };
    }

    /// The token program's close instructions of the broadcasts, by the account they name.
    bool closedOnNode(const QString& tokenAccount) const
    {
        // Decoded to raw bytes because a Solana message carries its account keys as plain 32-byte
        // values, so the key can be searched for directly in the broadcast payload.
        const QByteArray key = SolanaPda::decodeBase58(tokenAccount);
        for (const QByteArray& tx : chains.broadcasts.value(QStringLiteral("sol"))) {
            const std::optional<stand_in_wire::SolanaTransaction> read = stand_in_wire::readSolanaTransaction(tx);
            // A payload that cannot be parsed, or whose fee payer signature does not hold, changes
            // nothing on this node. A close therefore takes effect only when it was properly
            // signed.
            if (!read || !read->signedByFeePayer) continue;
            // The token program's CloseAccount instruction is the single byte 9 with no arguments,
            // so the data must equal that one byte and not merely start with it.
            for (const auto& [program, data] : read->instructions)
                if (program == kTokenProgram && data == QByteArray(1, '\x09') && tx.contains(key)) return true;
        }
        return false;
    }

    // Opens the screen at the given size and returns once its first loads have settled, so a test
    // can read drawn texts at once. Returns null when the screen could not be opened; callers
    // assert on that before using the view.
    SolanaWalletView* openSolana(QSize size = {900, 1200})
    {
        SolanaWalletView* view = open<SolanaWalletView>([this] { return new SolanaWalletScreen(*wallet); }, size);
        if (!view) return nullptr;
        // Shortens the wait between status polls so that confirmations finish quickly in real
        // time. It has to be set before a send starts for that send to poll at this pace.
        view->provider()->confirmationPollInterval = 5ms;
        settle(view->provider());
        return view;
    }
    QLineEdit* field(const QWidget* view, const char* name) { return view->findChild<QLineEdit*>(QLatin1String(name)); }
    WalletActionButtonShell* sendButton(const QWidget* view)
    {
        return view->findChild<WalletActionButtonShell*>(QStringLiteral("sendSolButton"));
    }
    void fill(SolanaWalletView* view, const QString& to, const QString& amount)
    {
        type(field(view, "solRecipient"), to);
        type(field(view, "solAmount"), amount);
    }
    /// Presses "Send" and waits until the view has shown the outcome, moving the clock so an
    /// open confirmation wait runs out.
    void send(SolanaWalletView* view, bool moveClock = false)
    {
        bool finished = false;
        // Connected before the click, since a refusal by the form may finish while the click is
        // still being handled and a later connection would miss the signal.
        const QMetaObject::Connection watching =
            QObject::connect(view, &SolanaWalletView::sendActionFinished, view, [&] { finished = true; });
        click(sendButton(view));
        EXPECT_TRUE(spinUntil([&] {
            // Each pass of the wait moves the test clock on, so a confirmation that never arrives
            // reaches its time limit without the test waiting that long. Without moveClock such a
            // send would run into the 20-second limit.
            if (moveClock) clock->advance(1'000);
            return finished;
        }, 20000ms));
        // The slot writes to a local variable by reference. Left connected, it would write to a
        // dead stack slot at the next send on the same view.
        QObject::disconnect(watching);
    }
    QList<FilledButton*> reclaimButtons(const QWidget* view) const
    {
        QList<FilledButton*> shown;
        // Hidden or zero-width buttons are left out, so the result holds what a user could press.
        // The list is read afresh at each call because a reload may replace the rows.
        for (FilledButton* b : view->findChildren<FilledButton*>(QStringLiteral("reclaimRentButton")))
            if (b->isVisible() && b->width() > 0) shown.append(b);
        return shown;
    }
    // Reads the key from the vault rather than from the screen, to show what was really saved. The
    // text is empty when no key is stored.
    QString storedSolanaKey()
    {
        std::optional<SecretBytes> stored = await(VaultService().loadSolanaPrivateKey());
        return takeTrimmedText(stored);
    }
    // Parses the payloads sent to the node, in order of arrival. Repeated broadcasts of one
    // transaction appear once for each arrival, and unreadable payloads are left out, so tests
    // that must compare the exact bytes read chains.broadcasts instead.
    QList<stand_in_wire::SolanaTransaction> broadcasts() const
    {
        QList<stand_in_wire::SolanaTransaction> out;
        for (const QByteArray& tx : chains.broadcasts.value(QStringLiteral("sol")))
            if (const auto read = stand_in_wire::readSolanaTransaction(tx)) out.append(*read);
        return out;
    }
    static std::optional<quint64> transferredLamports(const stand_in_wire::SolanaTransaction& tx)
    {
        // A system transfer is 12 bytes: a 4-byte instruction number, then the lamports as a
        // little-endian 64-bit integer, hence the read at offset 4. Without such an instruction
        // the result is empty and cannot equal an expected amount.
        for (const auto& [program, data] : tx.instructions)
            if (program == kSystemProgram && data.size() == 12) return stand_in_wire::littleU64(data, 4);
        return std::nullopt;
    }
    // Counts over all requests recorded so far, not since the last step. Tests that run several
    // cases on one screen therefore take the count beforehand and compare it with the count
    // afterwards.
    qsizetype callsOf(const QString& method) const
    {
        qsizetype n = 0;
        for (const RecordedRequest& r : chains.nodes.requestsTo(QStringLiteral("/sol")))
            if (QJsonDocument::fromJson(r.body).object().value(QLatin1String("method")).toString() == method) ++n;
        return n;
    }
    // Replaces the node's token accounts; calling it after the screen has loaded needs a reload to
    // show. Amounts are raw text, so a test can pass something that is no number. The counter
    // gives each account its own second address, from the seed texts "1", "2" and so on.
    void useTokens(const QList<std::pair<QString, QString>>& accounts)
    {
        chains.splAccounts = QJsonArray{};
        int i = 0;
        for (const auto& [pubkey, amount] : accounts)
            chains.splAccounts.append(SendChainStandIns::splAccount(pubkey, addressFrom(QByteArray::number(++i).constData()), amount, 6));
    }

    // Returned whole as the answer to getSignaturesForAddress, whatever limit the call asks for,
    // so any shortening of the list seen in a test is done on the wallet's side.
    QJsonArray signatures;
    /// Token amounts the node holds now for accounts listed with another (tokens that arrived
    /// after the list was read).
    QHash<QString, QString> heldNow;
    /// "node": the stand-in's own statuses (landed is confirmed); "none": no status yet;
    /// "failed": the transaction failed.
    QString statuses = QStringLiteral("node");
};

// Runs the dialog three times on one screen: cancelled, dismissed and confirmed. The first two
// must leave no trace on the node, so that the single broadcast found at the end can only come
// from the confirmation.
TEST_F(SolanaWalletScreenTest, AReclaimAsksFirstThenClosesTheEmptyAccountOnTheNodeAndNamesTheRent)
{
    seedWallet(kAbandonPhrase);
    chains.lamports = 50'000'000;
    const QString empty = addressFrom("empty token account");
    const QString holding = addressFrom("holding token account");
    // The account with tokens comes first and the empty one second, so a button attached to the
    // wrong row would be caught by its description below.
    useTokens({{holding, QStringLiteral("1")}, {empty, QStringLiteral("0")}});
    SolanaWalletView* view = openSolana();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(drawnTexts(view, QStringLiteral("tokenRowText")).size(), 2);
    QList<FilledButton*> buttons = reclaimButtons(view);
    ASSERT_EQ(buttons.size(), 1) << "a raw amount of 0 shows the button, 1 does not";
    // The button's accessible description holds the token account's address, which is how the test
    // tells which row a button belongs to.
    EXPECT_EQ(buttons.first()->accessibleDescription(), empty);

    // "Cancel" and a dismissal send nothing.
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancel" : "dismiss");
        bool ended = false;
        const QMetaObject::Connection watching =
            QObject::connect(view, &SolanaWalletView::reclaimActionFinished, view, [&] { ended = true; });
        click(reclaimButtons(view).value(0));
        QWidget* dialog = promptDialog(QStringLiteral("reclaim"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(drawsText(dialog, QStringLiteral("Reclaim rent?")));
        // 0.00203928 SOL is 2,039,280 lamports, the usual rent-exempt deposit of an SPL token
        // account, which returns to the owner when the account is closed.
        EXPECT_TRUE(drawsText(dialog, QStringLiteral("Closing this token account will reclaim 0.00203928 SOL in rent. You can "
                                                     "always re-add the token later.")));
        if (cancel) click(dialog->findChild<QWidget*>(QStringLiteral("reclaimCancel")));
        else host->popTop();
        // The action has to report its end on a refusal too. Without waiting for it, the next
        // round could click while the previous reclaim still counts as running.
        ASSERT_TRUE(spinUntil([&] { return ended; }));
        QObject::disconnect(watching);
    }
    EXPECT_TRUE(chains.broadcasts.value(QStringLiteral("sol")).isEmpty());
    // A transaction needs a recent blockhash before it can be signed, so zero requests for one
    // shows that the work stopped before building, not merely before broadcasting.
    EXPECT_EQ(callsOf(QStringLiteral("getLatestBlockhash")), 0) << "nothing was built";

    bool ended = false;
    const QMetaObject::Connection watching =
        QObject::connect(view, &SolanaWalletView::reclaimActionFinished, view, [&] { ended = true; });
    click(reclaimButtons(view).value(0));
    QWidget* dialog = promptDialog(QStringLiteral("reclaim"));
    ASSERT_NE(dialog, nullptr);
    click(dialog->findChild<QWidget*>(QStringLiteral("reclaimConfirm")));
    ASSERT_TRUE(spinUntil([&] { return ended; }, 20000ms));
    QObject::disconnect(watching);

    const QList<stand_in_wire::SolanaTransaction> sent = broadcasts();
    ASSERT_EQ(sent.size(), 1) << "one close, signed once";
    EXPECT_TRUE(sent.first().signedByFeePayer);
    EXPECT_TRUE(closedOnNode(empty));
    EXPECT_FALSE(closedOnNode(holding));
    // The newest notice is read with value(), which gives an empty text for an empty list, so a
    // missing notice fails the comparison instead of crashing the test.
    EXPECT_EQ(notices.value(notices.size() - 1),
              QStringLiteral("Reclaimed 0.00203928 SOL. Signature: ") + sent.first().signature);
    // The reload after the close must finish first. The node then leaves out the closed account,
    // and the two rows become one.
    settle(view->provider());
    EXPECT_EQ(drawnTexts(view, QStringLiteral("tokenRowText")).size(), 1) << "the closed account's row is gone";
    EXPECT_TRUE(reclaimButtons(view).isEmpty());
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
}

// Covers the two ways a balance can mislead a reclaim: one that cannot be read at all, and one
// that was 0 when listed but has changed since.
TEST_F(SolanaWalletScreenTest, AnUnreadableAmountOffersNoReclaimAndTheCloseRereadsTheBalance)
{
    seedWallet(kAbandonPhrase);
    chains.lamports = 50'000'000;
    const QString unreadable = addressFrom("unreadable token account");
    const QString filledSince = addressFrom("token account filled since");
    useTokens({{unreadable, QStringLiteral("n/a")}, {filledSince, QStringLiteral("0")}});
    SolanaWalletView* view = openSolana();
    ASSERT_NE(view, nullptr);
    const QStringList rows = drawnTexts(view, QStringLiteral("tokenRowText"));
    ASSERT_EQ(rows.size(), 2);
    // The row is still drawn, with words in place of the number, so the user sees that the account
    // exists although its balance is unknown.
    EXPECT_EQ(rows.filter(QStringLiteral("balance unreadable")).size(), 1) << rows.join(u'|').toStdString();
    QList<FilledButton*> buttons = reclaimButtons(view);
    ASSERT_EQ(buttons.size(), 1) << "an unknown balance is not an empty account";
    EXPECT_EQ(buttons.first()->accessibleDescription(), filledSince);

    // Tokens arrived after the list was read: the close reads the account again and refuses.
    heldNow.insert(filledSince, QStringLiteral("7"));
    bool ended = false;
    const QMetaObject::Connection watching =
        QObject::connect(view, &SolanaWalletView::reclaimActionFinished, view, [&] { ended = true; });
    click(buttons.first());
    QWidget* dialog = promptDialog(QStringLiteral("reclaim"));
    ASSERT_NE(dialog, nullptr);
    click(dialog->findChild<QWidget*>(QStringLiteral("reclaimConfirm")));
    ASSERT_TRUE(spinUntil([&] { return ended; }, 20000ms));
    QObject::disconnect(watching);
    EXPECT_TRUE(chains.broadcasts.value(QStringLiteral("sol")).isEmpty()) << "nothing was signed";
    // An absolute zero works here because this test sends nothing else. The fresh read of the
    // account must therefore refuse before a blockhash is asked for.
    EXPECT_EQ(callsOf(QStringLiteral("getLatestBlockhash")), 0);
    EXPECT_TRUE(drawn(view, QStringLiteral("chainErrorText")).contains(QLatin1String("still holds tokens")))
        << drawn(view, QStringLiteral("chainErrorText")).toStdString();
}

// Goes through the shared broadcast cases, in which the node may take a transfer although its
// answer suggests otherwise. Reporting such a transfer as failed would invite the user to send it
// again and pay twice.
TEST_F(SolanaWalletScreenTest, ATakenTransferIsNeverReportedFailedAndARefusedOneIs)
{
    seedWallet(kAbandonPhrase);
    chains.lamports = 5'000'000'000;
    SolanaWalletView* view = openSolana();
    ASSERT_NE(view, nullptr);
    const QString to = derivedAddress(1);
    for (const TakenBroadcastCase& c : takenBroadcastCases()) {
        SCOPED_TRACE(c.name);
        resetBroadcasts(chains);
        c.arrange(chains, QStringLiteral("sol"));
        notices.clear();
        fill(view, to, QStringLiteral("0.5"));
        send(view);
        const QList<QByteArray> sent = chains.broadcasts.value(QStringLiteral("sol"));
        ASSERT_FALSE(sent.isEmpty());
        // Repeated broadcasts are allowed as long as their bytes are identical: the same signature
        // can land only once. A second signing with a new blockhash would be a second transfer,
        // and its payload would differ.
        for (const QByteArray& payload : sent) EXPECT_EQ(payload, sent.first()) << "one signed transfer";
        ASSERT_EQ(notices.size(), 1);
        if (c.taken) {
            ASSERT_EQ(chains.landed.value(QStringLiteral("sol")).size(), 1);
            const QString signature = *chains.landed.value(QStringLiteral("sol")).cbegin();
            // Both wordings are accepted, since a taken transfer may end as confirmed or as still
            // open. Either one must name the signature that landed, so the user can look it up.
            EXPECT_TRUE(notices.first() == QStringLiteral("Sent. Signature: ") + signature
                        || notices.first().startsWith(QLatin1String("SOL submitted: ") + signature))
                << notices.first().toStdString();
            EXPECT_TRUE(field(view, "solAmount")->text().isEmpty()) << "the form is cleared";
            EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
        } else {
            EXPECT_TRUE(chains.landed.value(QStringLiteral("sol")).isEmpty());
            EXPECT_TRUE(drawn(view, QStringLiteral("chainErrorText")).contains(QLatin1String("Blockhash not found")))
                << drawn(view, QStringLiteral("chainErrorText")).toStdString();
            // Keeping the fields lets the user retry a refused transfer without typing it again. A
            // taken one clears them, so that a second press does not repeat the payment.
            EXPECT_EQ(field(view, "solAmount")->text(), QStringLiteral("0.5")) << "the form keeps its fields";
        }
    }
}

TEST_F(SolanaWalletScreenTest, SendsTheTypedLamportsOnceAndRefusesWhatCannotBeSent)
{
    seedWallet(kAbandonPhrase);
    chains.lamports = 5'000'000'000;
    SolanaWalletView* view = openSolana();
    ASSERT_NE(view, nullptr);
    const QString from = derivedAddress(0);
    const QString to = derivedAddress(1);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), from);
    // 5,000,000,000 lamports divided by 1,000,000,000 per SOL, drawn with six decimals.
    EXPECT_EQ(drawn(view, QStringLiteral("solBalance")), QStringLiteral("Balance: 5.000000 SOL"));
    EXPECT_EQ(drawn(view, QStringLiteral("rpcUrl")), QStringLiteral("RPC: ") + chains.url("/sol"));

    // The form's own refusals: nothing reaches the state object.
    struct FormCase {
        QString to;
        QString amount;
    };
    // In order: no recipient, exponent notation, a decimal comma, zero, a negative amount and no
    // amount. Each must give exactly one notice, the same general one, although the wallet holds
    // enough for the positive amounts.
    const QList<FormCase> forms{{QString(), QStringLiteral("1")},   {to, QStringLiteral("1e-3")}, {to, QStringLiteral("0,5")},
                                {to, QStringLiteral("0")},          {to, QStringLiteral("-1")},   {to, QString()}};
    for (const FormCase& c : forms) {
        SCOPED_TRACE(c.amount.toStdString());
        notices.clear();
        fill(view, c.to, c.amount);
        send(view);
        EXPECT_EQ(notices, QStringList{SolanaWalletView::kInvalidForm});
    }

    // What is refused by its own sentence (digits beyond 9 decimals are refused, never cut),
    // and the amounts that go out as typed.
    struct SendCase {
        const char* what;
        QString amount;
        std::optional<quint64> lamports;  // what is signed, none for a refusal
        QString refusal;                  // the notice of a refusal
        QString errorCard;                // the error text shown, empty for none
    };
    const QString tooLarge = QStringLiteral("Amount is too large for one transfer");
    const QString tooPrecise = QStringLiteral("Too many decimal places for SOL (at most 9).");
    // The large amounts guard against wrapping: 18446744073.709551621 SOL is 2^64 + 5 lamports,
    // which cut to 64 bits would be an affordable 5. The wallet holds only 5 SOL, so the expected
    // sentence also shows that size is refused ahead of the balance. Ten decimals are refused
    // because 0.0000000019 SOL is 1.9 lamports, and dropping the last digit would send 1.
    const QList<SendCase> sends{
        {"2^63 lamports, never cut to 64 bits", QStringLiteral("9223372036.854775808"), std::nullopt, tooLarge, QString()},
        {"2^64 + 5 lamports", QStringLiteral("18446744073.709551621"), std::nullopt, tooLarge, QString()},
        {"a text longer than any amount", QString(100, u'9'), std::nullopt, tooLarge, QString()},
        {"one digit too many, below a lamport", QStringLiteral("0.0000000001"), std::nullopt, tooPrecise, QString()},
        {"one digit too many, never cut to 1 lamport", QStringLiteral("0.0000000019"), std::nullopt, tooPrecise, QString()},
        {"one lamport", QStringLiteral("0.000000001"), 1, QString(), QString()},
        {"nine decimals signed as typed", QStringLiteral("1.123456789"), 1'123'456'789, QString(), QString()},
    };
    for (const SendCase& c : sends) {
        SCOPED_TRACE(c.what);
        notices.clear();
        // Cleared for each case so that the broadcasts read afterwards belong to this amount
        // alone. The request log is not cleared, which is why the blockhash count is taken
        // separately on the next line.
        chains.broadcasts.clear();
        const qsizetype built = callsOf(QStringLiteral("getLatestBlockhash"));
        fill(view, to, c.amount);
        send(view);
        const QList<stand_in_wire::SolanaTransaction> sent = broadcasts();
        ASSERT_EQ(notices.size(), 1);
        if (c.lamports) {
            ASSERT_EQ(sent.size(), 1);
            // Compares the amount inside the signed bytes with the typed one, so a rounding step
            // anywhere between the field and the signature shows up. For 1.123456789 SOL it must
            // be exactly 1,123,456,789.
            EXPECT_EQ(transferredLamports(sent.first()), c.lamports);
            EXPECT_TRUE(sent.first().signedByFeePayer);
            EXPECT_EQ(notices.first(), QStringLiteral("Sent. Signature: ") + sent.first().signature);
            EXPECT_TRUE(field(view, "solAmount")->text().isEmpty());
            EXPECT_TRUE(field(view, "solRecipient")->text().isEmpty());
        } else {
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_EQ(callsOf(QStringLiteral("getLatestBlockhash")), built) << "nothing was built or signed";
            EXPECT_EQ(notices.first(), c.refusal);
            EXPECT_EQ(field(view, "solAmount")->text(), c.amount) << "the form keeps its fields";
        }
        // These refusals are told by the notice alone. The error card has to stay hidden, both for
        // them and for the sends that succeed.
        if (c.errorCard.isEmpty()) {
            EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());
        } else {
            EXPECT_TRUE(drawn(view, QStringLiteral("chainErrorText")).endsWith(c.errorCard))
                << drawn(view, QStringLiteral("chainErrorText")).toStdString();
        }
    }
}

// Checks the limit from both sides: the whole balance, one lamport above the spendable amount, and
// the spendable amount itself. The successful send comes last, so the refusals are judged against
// the untouched balance.
TEST_F(SolanaWalletScreenTest, AWholeBalanceSendKeepsTheFeeAndTheRentExemptReserveBack)
{
    seedWallet(kAbandonPhrase);
    chains.lamports = 2'000'000'000;
    SolanaWalletView* view = openSolana();
    ASSERT_NE(view, nullptr);
    const QString to = derivedAddress(1);
    // 2 SOL held; the fee (5,000 lamports) and 0.001 SOL for the rent-exempt minimum stay.
    const QString refusal = QStringLiteral("Amount exceeds spendable balance (1.998995 SOL) after fees.");
    struct Case {
        QString amount;
        std::optional<quint64> lamports;  // what is signed, none for a refusal
    };
    const QList<Case> cases{{QStringLiteral("2"), std::nullopt},
                            {QStringLiteral("1.998995001"), std::nullopt},
                            {QStringLiteral("1.998995"), 1'998'995'000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount.toStdString());
        notices.clear();
        chains.broadcasts.clear();
        const qsizetype built = callsOf(QStringLiteral("getLatestBlockhash"));
        fill(view, to, c.amount);
        send(view);
        const QList<stand_in_wire::SolanaTransaction> sent = broadcasts();
        if (!c.lamports) {
            EXPECT_EQ(notices, QStringList{refusal});
            EXPECT_TRUE(sent.isEmpty());
            EXPECT_EQ(callsOf(QStringLiteral("getLatestBlockhash")), built) << "nothing was built or signed";
            EXPECT_EQ(field(view, "solAmount")->text(), c.amount) << "the form keeps its fields";
            continue;
        }
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(transferredLamports(sent.first()), c.lamports);
        EXPECT_EQ(notices.value(0), QStringLiteral("Sent. Signature: ") + sent.first().signature);
    }
}

// Three sends on one screen, each under a different condition. The order matters: the failed send
// leaves its fields filled, and the locked send at the end relies on them.
TEST_F(SolanaWalletScreenTest, AnOpenConfirmationIsPendingAFailedOneFailsAndALockedWalletSignsNothing)
{
    seedWallet(kAbandonPhrase);
    chains.lamports = 5'000'000'000;
    SolanaWalletView* view = openSolana();
    ASSERT_NE(view, nullptr);
    const QString to = derivedAddress(1);

    statuses = QStringLiteral("none");
    fill(view, to, QStringLiteral("0.25"));
    // No status ever arrives in this phase, so the clock has to be moved for the confirmation wait
    // to give up.
    send(view, true);
    ASSERT_EQ(broadcasts().size(), 1);
    EXPECT_EQ(notices.value(notices.size() - 1), QStringLiteral("SOL submitted: ") + broadcasts().first().signature +
                                                     QStringLiteral(". Not confirmed yet — check Recent Transactions."));
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible()) << "pending is no failure";
    EXPECT_TRUE(field(view, "solAmount")->text().isEmpty());
    // The label is "Sending..." while a send runs, so "Send" shows that the pending outcome has
    // released the button again.
    EXPECT_EQ(sendButton(view)->text(), QStringLiteral("Send"));

    statuses = QStringLiteral("failed");
    notices.clear();
    fill(view, to, QStringLiteral("0.5"));
    send(view);
    // Here the node did report a result, and it carries an error, so the outcome is a failure with
    // the error card and not the pending notice.
    EXPECT_TRUE(drawn(view, QStringLiteral("chainErrorText")).endsWith(QLatin1String("Solana transaction was not confirmed")));
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(field(view, "solAmount")->text(), QStringLiteral("0.5"));

    // Two transfers have been broadcast by now, so the locked send is judged by whether this count
    // grows.
    const qsizetype before = chains.broadcasts.value(QStringLiteral("sol")).size();
    WalletProviderAssetsTestAccess{*wallet}.setLocked(true);
    notices.clear();
    // The form still holds the recipient and 0.5 from the failed send, which is a valid entry. The
    // lock is thus the one thing that can stop this send, and the action must still report its
    // end.
    send(view);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(chains.broadcasts.value(QStringLiteral("sol")).size(), before) << "nothing signed while locked";
}

// Goes from the phrase's account through two rejected keys to an accepted one, then reopens the
// screen to show that the stored key is preferred although the phrase is still there.
TEST_F(SolanaWalletScreenTest, ImportsTheAccountOfASecretsFirstHalfAndThatKeyWinsOverThePhraseLater)
{
    seedWallet(kAbandonPhrase);
    SolanaWalletView* view = openSolana();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), derivedAddress(0));
    EXPECT_TRUE(storedSolanaKey().isEmpty()) << "the derived key is not stored";

    const QByteArray seed = sha256(QByteArray("imported solana seed"));
    const QString imported = SolanaWalletService().importFromPrivateKeyBase58(base58Of(seed)).publicKey;
    // The 64-byte form of a Solana secret is the 32-byte seed followed by the public key. It is
    // assembled here from the seed and the address that the service derives from that seed.
    const QString secret64 = base58Of(seed + SolanaPda::decodeBase58(imported));

    // An ASSERT inside this lambda leaves only the lambda, not the test; the checks after each
    // call then fail on their own. It opens the dialog, types the key, confirms, and returns once
    // the dialog is gone and the provider has settled.
    auto importKey = [&](const QString& key) {
        click(view->findChild<QWidget*>(QStringLiteral("importKeyButton")));
        QWidget* dialog = promptDialog(QStringLiteral("importPrompt"));
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(drawsText(dialog, QStringLiteral("Import Solana Private Key")));
        // Confirming may destroy the dialog together with its field. The guarded pointer turns
        // null in that case, and the check after the click is skipped instead of reading freed
        // memory.
        QPointer<QPlainTextEdit> edit = dialog->findChild<QPlainTextEdit*>(QStringLiteral("importPromptField"));
        ASSERT_NE(edit, nullptr);
        // The hint tells input methods not to keep or suggest the typed text, which matters for a
        // private key.
        EXPECT_TRUE(edit->inputMethodHints().testFlag(Qt::ImhSensitiveData));
        EXPECT_EQ(edit->placeholderText(), QStringLiteral("Base58 private key (32-byte seed or 64-byte secret)"));
        QTest::keyClicks(edit, key);
        click(dialog->findChild<QWidget*>(QStringLiteral("importPromptConfirm")));
        if (edit) {
            EXPECT_TRUE(edit->toPlainText().isEmpty()) << "emptied after use";
        }
        // The overlay must be gone before the next import, or the search for the prompt could find
        // the old dialog.
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));
        settle(view->provider());
    };

    struct BadKey {
        const char* what;
        QString key;
    };
    // Both are proper base58 and differ only in length. 31 bytes is one short of a seed, and 48 is
    // longer than a seed yet shorter than a full secret, so taking the first 32 bytes of anything
    // long enough would wrongly accept it.
    const QList<BadKey> bad{{"48 bytes", base58Of(QByteArray(48, '\x07'))}, {"31 bytes", base58Of(QByteArray(31, '\x07'))}};
    for (const BadKey& c : bad) {
        SCOPED_TRACE(c.what);
        importKey(c.key);
        EXPECT_TRUE(drawn(view, QStringLiteral("chainErrorText")).endsWith(QLatin1String("Invalid Solana private key")));
        EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), derivedAddress(0)) << "the previous account stays";
    }

    importKey(secret64);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), imported) << "the account of the first 32 bytes";
    // What is saved is the 32-byte seed in base58, not the 64-byte text that was typed, so both
    // accepted forms lead to the same stored key.
    EXPECT_EQ(storedSolanaKey(), base58Of(seed));
    EXPECT_FALSE(view->findChild<ChainErrorCard*>()->isVisible());

    // Opened again with the phrase: the stored key is what the program signs with, so its
    // account is the one shown and the one a send pays from.
    closeScreen();
    // Set before reopening, so that the balance read on opening covers the 0.1 SOL sent below.
    chains.lamports = 2'000'000'000;
    view = openSolana();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), imported);
    fill(view, derivedAddress(1), QStringLiteral("0.1"));
    send(view);
    ASSERT_EQ(broadcasts().size(), 1);
    EXPECT_TRUE(broadcasts().first().signedByFeePayer);
    EXPECT_EQ(transferredLamports(broadcasts().first()), 100'000'000u);
}

// Feeds lists whose lengths and states sit at the edges of the drawing rules: a signature just
// short enough to stay whole, a longer one, and more transactions than are shown.
TEST_F(SolanaWalletScreenTest, TheListsShortenMintsAndSignaturesAndShowTenTransactions)
{
    seedWallet(kAbandonPhrase);
    const QString account = addressFrom("token");
    useTokens({{account, QStringLiteral("2500000")}});
    const QString fourteen = QStringLiteral("ABCDEFGHJKLMNP");
    // The entries differ in the fields that decide the state. The third has an err and is drawn as
    // failed; the nine added below have neither err nor confirmationStatus and are drawn as
    // pending. That makes 3 + 9 = 12 entries.
    signatures = QJsonArray{QJsonObject{{QStringLiteral("signature"), fourteen}, {QStringLiteral("confirmationStatus"), QStringLiteral("finalized")}},
                            QJsonObject{{QStringLiteral("signature"), QStringLiteral("123456789ABCDEFG")},
                                        {QStringLiteral("confirmationStatus"), QStringLiteral("confirmed")}},
                            QJsonObject{{QStringLiteral("signature"), QStringLiteral("failedSignatureXYZ")},
                                        {QStringLiteral("err"), QJsonObject{{QStringLiteral("x"), 1}}}}};
    for (int i = 0; i < 9; ++i)
        signatures.append(QJsonObject{{QStringLiteral("signature"), QStringLiteral("pending%1SignatureText").arg(i)}});
    SolanaWalletView* view = openSolana();
    ASSERT_NE(view, nullptr);
    const QString mint = chains.splAccounts.first()["account"]["data"]["parsed"]["info"]["mint"].toString();
    EXPECT_EQ(drawnTexts(view, QStringLiteral("tokenRowMint")), QStringList{mint.left(4) + QStringLiteral("...") + mint.right(4)});
    // The token amount is drawn raw, as the node sent it, without applying the token's decimals.
    EXPECT_TRUE(drawnTexts(view, QStringLiteral("tokenRowText")).value(0).endsWith(QStringLiteral(" • 2500000")))
        << drawnTexts(view, QStringLiteral("tokenRowText")).value(0).toStdString();

    const QStringList rows = drawnTexts(view, QStringLiteral("historyRowText"));
    ASSERT_EQ(rows.size(), 10) << "10 of the 12";
    EXPECT_EQ(rows.value(0), fourteen) << "14 characters are shown whole";
    // 16 characters become the first six, three dots and the last six: 123456 and BCDEFG remain,
    // and 789A is dropped.
    EXPECT_EQ(rows.value(1), QStringLiteral("123456...BCDEFG"));
    const QStringList states = drawnTexts(view, QStringLiteral("historyRowStatus"));
    EXPECT_EQ(states.mid(0, 4), (QStringList{QStringLiteral("Finalized"), QStringLiteral("Confirmed"), QStringLiteral("failed"),
                                             QStringLiteral("pending")}));

    // Both list bodies came from their loading state to their rows with a 300 ms cross-fade.
    for (CrossFadeSwitcher* body : {view->tokensBody(), view->historyBody()}) {
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->fade().duration(), 300);
        // The current page is checked only after the fade has ended, so the result does not depend
        // on how far the change from the loading page has come.
        EXPECT_TRUE(spinUntil([&] { return !body->isFading(); }));
        EXPECT_TRUE(body->currentPage()->objectName().endsWith(QLatin1String("Rows"))) << body->objectName().toStdString();
    }
}

// Draws the screen in its empty, loaded, dialog, sending and error states at three widths, checks
// the layout in each and saves pictures. The error pass comes last because it replaces the node's
// handler for good.
TEST_F(SolanaWalletScreenTest, DrawsWholeAtEachWidth)
{
    for (const int width : {720, 900, 1280}) {
        // No phrase and no key: the screen must still draw completely, with a placeholder for the
        // address and sending disabled.
        seedWallet(std::nullopt);
        SolanaWalletView* view = openSolana({width, 1200});
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(drawn(view, QStringLiteral("accountAddress")), QStringLiteral("No account loaded"));
        EXPECT_FALSE(sendButton(view)->isEnabled());
        EXPECT_TRUE(drawsText(view, QStringLiteral("No SPL tokens found")));
        EXPECT_TRUE(drawsText(view, QStringLiteral("Solana transactions will appear here")));
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("solana_wallet_empty_%1").arg(width));
        closeScreen();
    }
    seedWallet(kAbandonPhrase);
    chains.lamports = 1'234'567'890;
    useTokens({{addressFrom("a"), QStringLiteral("1500000")}, {addressFrom("b"), QStringLiteral("0")}});
    // 88 characters is the longest a 64-byte signature gets in base58, so the history row is
    // tested with a text of full length.
    signatures = QJsonArray{QJsonObject{{QStringLiteral("signature"), QString(88, u'5')}, {QStringLiteral("confirmationStatus"), QStringLiteral("finalized")}}};
    // Without a status a send stays open after its broadcast, which holds the "Sending..." state
    // long enough to be checked and drawn.
    statuses = QStringLiteral("none");
    for (const int width : {720, 900, 1280}) {
        SolanaWalletView* view = openSolana({width, 1200});
        ASSERT_NE(view, nullptr);
        const QStringList problems = drawnLayoutProblems(host.get());
        EXPECT_TRUE(problems.isEmpty()) << width << ": " << problems.join(u'\n').toStdString();
        savePicture(*host, QStringLiteral("solana_wallet_loaded_%1").arg(width));

        click(reclaimButtons(view).value(0));
        ASSERT_NE(promptDialog(QStringLiteral("reclaim")), nullptr);
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("solana_wallet_reclaim_dialog_%1").arg(width));
        host->popTop();
        // The dialog has to be gone before the send button is clicked, since an open overlay lies
        // above the screen.
        ASSERT_TRUE(spinUntil([&] { return host->overlays().empty(); }));

        bool finished = false;
        // The send helper is not used here because it returns only after the outcome. This pass
        // has to stop between the broadcast and the end of the confirmation wait.
        const QMetaObject::Connection watching =
            QObject::connect(view, &SolanaWalletView::sendActionFinished, view, [&] { finished = true; });
        // Broadcasts add up over the three widths, so the wait looks for growth and not for a
        // fixed number.
        const qsizetype before = chains.broadcasts.value(QStringLiteral("sol")).size();
        fill(view, derivedAddress(1), QStringLiteral("0.01"));
        click(sendButton(view));
        ASSERT_TRUE(spinUntil([&] { return chains.broadcasts.value(QStringLiteral("sol")).size() > before; }, 20000ms));
        EXPECT_EQ(sendButton(view)->text(), QStringLiteral("Sending..."));
        // The reclaim button stays visible but disabled while the send runs, so a second
        // transaction cannot be started beside it.
        EXPECT_FALSE(reclaimButtons(view).value(0)->isEnabled()) << "one send or reclaim at a time";
        savePicture(*host, QStringLiteral("solana_wallet_sending_%1").arg(width));
        // Lets the open confirmation run out before the screen is closed, so that no send is still
        // under way when the next width opens.
        ASSERT_TRUE(spinUntil([&] {
            clock->advance(1'000);
            return finished;
        }, 20000ms));
        QObject::disconnect(watching);
        closeScreen();
    }
    chains.answerFirst = [](const QString& family, const QJsonObject&) -> std::optional<ScriptedResponse> {
        if (family == QLatin1String("sol")) return ScriptedResponse::text("Service Unavailable", 503);
        return std::nullopt;
    };
    for (const int width : {720, 900, 1280}) {
        SolanaWalletView* view = openSolana({width, 1200});
        ASSERT_NE(view, nullptr);
        EXPECT_TRUE(view->findChild<ChainErrorCard*>()->isVisible());
        // Accepts the retry control either as drawn text or as a visible widget, so the check
        // holds whichever way the card presents it at a given width.
        EXPECT_TRUE(drawsText(view, QStringLiteral("Retry")) || view->findChild<QWidget*>(QStringLiteral("chainErrorRetry"))->isVisible());
        EXPECT_TRUE(drawnLayoutProblems(host.get()).isEmpty()) << width;
        savePicture(*host, QStringLiteral("solana_wallet_error_%1").arg(width));
        closeScreen();
    }
}

} // namespace
} // namespace corvane::test
