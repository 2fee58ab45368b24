// The WalletConnect screen over the real WalletConnect and wallet states and the scripted
// client: its text rules, pairing from a link and from the clipboard, the session cards and
// their actions, the approvals it takes over and the operator's switch.
#include "core/config/api_key_repository.h"
#include "features/wallet_connect/wallet_connect_screen.h"
#include "state/admin_config_provider.h"
#include "state/wallet_connect_provider.h"
#include "state/wallet_provider.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_kit/theme.h"
#include "support/ui_test.h"
#include "wallet_connect_screen_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

using namespace std::chrono_literals;
using Screen = WalletConnectScreen;

// The tests compare this link in full after pairing and after a paste, so a change made to it on
// the way would show.
const QString kUri = QStringLiteral("wc:7f6e504bfad60b485450578e05678ed3e8e8c4751d3c6160be17160d63ec90f9@2?relay-protocol=irn&symKey=587d5484ce2a2a6ee3ba1962fdd7e8588e06200c46823bd18fbd67def96ad303");

// The rows go through the rules in turn: blanks reduce to nothing, a bare link stays whole, a uri=
// parameter is percent-decoded (wc%3Aabc%402 becomes wc:abc@2), and words before "wc:" are cut
// off. A uri= that decodes to a mere blank is no link, so that input comes back unchanged, as does
// other text apart from its outer spaces.
TEST(WalletConnectScreenRules, InputIsReducedToTheWalletConnectLink)
{
    const struct {
        const char* text;
        QString expected;
    } cases[] = {
        {"  ", QString()},
        {"wc:abc@2?x=1", QStringLiteral("wc:abc@2?x=1")},
        {"https://example.org/wc?uri=wc%3Aabc%402%3Frelay-protocol%3Dirn", QStringLiteral("wc:abc@2?relay-protocol=irn")},
        {"Connect with this: wc:abc@2?k=v  ", QStringLiteral("wc:abc@2?k=v")},
        {"https://example.org/?uri=%20", QStringLiteral("https://example.org/?uri=%20")},
        {" not a link ", QStringLiteral("not a link")},
    };
    for (const auto& c : cases) EXPECT_EQ(Screen::normalizeWalletConnectInput(QString::fromUtf8(c.text)), c.expected) << c.text;
}

// A known phrase inside the failure selects a whole sentence, whatever exception name stands
// before it. Without such a phrase the text itself is shown, less a "Bad state: " prefix, and a
// text with no prefix passes through as it is.
TEST(WalletConnectScreenRules, FailuresReadAsFriendlyTexts)
{
    const struct {
        const char* failure;
        const char* shown;
    } cases[] = {
        {"FormatException: Invalid URI: no topic", "Invalid WalletConnect URI. Make sure you copied the full link."},
        {"Exception: Pairing expired", "This connection link has expired. Please generate a new one in the dApp."},
        {"StateError: already paired", "Already connected to this dApp. Check active sessions below."},
        {"TimeoutException: Timeout after 30 s", "Connection timed out. Check your internet connection and try again."},
        {"Bad state: WalletConnect not initialised", "WalletConnect not initialised"},
        {"no prefix", "no prefix"},
    };
    for (const auto& c : cases) EXPECT_EQ(Screen::friendlyError(QString::fromUtf8(c.failure)), QString::fromUtf8(c.shown)) << c.failure;
}

TEST(WalletConnectScreenRules, ExpiryLabelsColoursAndTheExtendWindow)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    const qint64 t = now.toSecsSinceEpoch();
    const std::optional<QColor> amber = QColor::fromRgba(0xFFF5A623);
    const std::optional<QColor> red = QColor::fromRgba(0xFFFF4D6A);
    // Remaining time is in seconds and is rounded down: 3 days 23 hours is 342,000 s, and divided
    // by 86,400 that gives 3. The colour and the extend window change between this row and the
    // next, at 4 days 1 hour. Exactly 86,400 s already reads as a day, and 65 minutes as 1 hour.
    // An expired session turns red and can no longer be extended.
    const struct {
        qint64 remaining;
        const char* label;
        std::optional<QColor> color;
        bool extend;
    } cases[] = {
        {3 * 86'400 + 23 * 3'600, "Expires in 3 days", amber, true},
        {4 * 86'400 + 3'600, "Expires in 4 days", std::nullopt, false},
        {1 * 86'400, "Expires in 1 day", amber, true},
        {30 * 60, "Expires in 30 min", amber, true},
        {3'600 + 5 * 60, "Expires in 1 hour", amber, true},
        {5 * 3'600, "Expires in 5 hours", amber, true},
        {-1, "Expired", red, false},
    };
    // All three functions get the same expiry and the same now, so the label, colour and button
    // rule are checked against each other at one moment.
    for (const auto& c : cases) {
        EXPECT_EQ(Screen::expiresLabel(t + c.remaining, now), QLatin1String(c.label)) << c.remaining;
        EXPECT_EQ(Screen::expiryColor(t + c.remaining, now), c.color) << c.remaining;
        EXPECT_EQ(Screen::canExtend(t + c.remaining, now), c.extend) << c.remaining;
    }
    // The connected-since label counts in milliseconds, unlike the expiry functions above, which
    // take seconds.
    const qint64 nowMs = t * 1000;
    // A start time of 0 means it is not known and gives "recently" instead of an age of decades.
    // The rows at 59 and 61 seconds stand on either side of the first minute.
    const struct {
        qint64 at;
        const char* label;
    } since[] = {{0, "Connected recently"},       {nowMs - 59'000, "Connected just now"},
                 {nowMs - 61'000, "Connected 1m ago"}, {nowMs - 5 * 3'600'000, "Connected 5h ago"},
                 {nowMs - 2 * 86'400'000LL, "Connected 2d ago"}};
    for (const auto& c : since) EXPECT_EQ(Screen::connectedSinceLabel(c.at, nowMs), QLatin1String(c.label)) << c.at;
}

// With no chains list, each account is cut to its first two parts: eip155:137:0xabc gives
// eip155:137. The entry "bad" has no such parts and is dropped. The network passed as the second
// argument counts only when the session yields no chain, as in the empty session with 56 further
// down.
TEST(WalletConnectScreenRules, ChainsComeFromChainsElseAccountsElseTheSelectedNetwork)
{
    WcSession session;
    session.namespaces.insert(QStringLiteral("eip155"),
                              QJsonObject{{QStringLiteral("accounts"), QJsonArray{QStringLiteral("eip155:137:0xabc"), QStringLiteral("bad")}}});
    session.namespaces.insert(QStringLiteral("solana"),
                              QJsonObject{{QStringLiteral("accounts"),
                                           QJsonArray{QStringLiteral("solana:5eykt4UsFv8P8NJdTREpY1vzqKqZKvdp:Addr")}}});
    const QStringList chains = Screen::chainsForSession(session, 1);
    EXPECT_EQ(chains, QStringList({QStringLiteral("eip155:137"), QStringLiteral("solana:5eykt4UsFv8P8NJdTREpY1vzqKqZKvdp")}));
    // Answers "Other" for unknown ids, so a label that wrongly asked for a name would show up as
    // "Other" in the checks below.
    const auto names = [](qint64 id) { return id == 137 ? QStringLiteral("Polygon") : QStringLiteral("Other"); };
    EXPECT_EQ(Screen::chainLabel(chains.at(0), names), QStringLiteral("Polygon"));
    EXPECT_EQ(Screen::chainLabel(chains.at(1), names), QStringLiteral("Solana"));
    // An eip155 reference that is not a number cannot be looked up, so the whole id is shown.
    EXPECT_EQ(Screen::chainLabel(QStringLiteral("eip155:x"), names), QStringLiteral("eip155:x"));
    EXPECT_EQ(Screen::chainLabel(QStringLiteral("tron:0x2b6653dc"), names), QStringLiteral("Tron"));
    // A namespace without a name of its own, and a text without a colon, are shown as they came.
    EXPECT_EQ(Screen::chainLabel(QStringLiteral("cosmos:hub"), names), QStringLiteral("cosmos:hub"));
    EXPECT_EQ(Screen::chainLabel(QStringLiteral("plain"), names), QStringLiteral("plain"));
    EXPECT_EQ(Screen::chainsForSession(WcSession{}, 56), QStringList({QStringLiteral("eip155:56")}));

    // The count chooses singular or plural, and the transport state chooses the wording around it,
    // so 2 sessions while reconnecting must not be called active.
    EXPECT_EQ(Screen::statusText(0, WalletConnectTransportState::connected), QStringLiteral("No active sessions"));
    EXPECT_EQ(Screen::statusText(1, WalletConnectTransportState::connected), QStringLiteral("1 active session"));
    EXPECT_EQ(Screen::statusText(2, WalletConnectTransportState::reconnecting), QStringLiteral("Reconnecting 2 sessions"));
    EXPECT_EQ(Screen::statusText(1, WalletConnectTransportState::disconnected), QStringLiteral("1 session disconnected"));
    // An empty warning means there is no extra step; a text here is what puts the risk question in
    // front of the approval.
    EXPECT_TRUE(Screen::highRiskWarning(QStringLiteral("eth_sendTransaction")).isEmpty());
    EXPECT_TRUE(Screen::highRiskWarning(QStringLiteral("personal_sign")).startsWith(QLatin1String("personal_sign can sign")));
}

TEST_F(WalletConnectScreenTest, ALinkItWasOpenedWithPairsAfterTheFirstFrameAndAFailureIsExplained)
{
    Screen* screen = open(kUri, true);
    // The client is created during the start, so the pointer is tested before its list is read.
    ASSERT_TRUE(spinUntil([&] { return client && client->pairedUris.size() == 1; }));
    EXPECT_EQ(client->pairedUris.first(), kUri);
    // The client records the link before the screen has finished with the answer, so the input and
    // error are read only once the screen is idle.
    ASSERT_TRUE(spinUntil([&] { return !screen->isBusy(); }));
    EXPECT_TRUE(screen->uriInput()->toPlainText().isEmpty()) << "a link that paired leaves the input";
    EXPECT_FALSE(screen->errorText());
    EXPECT_TRUE(haptics->played.contains(QStringLiteral("light")));

    // A typed text without "wc:" is still tried, and its failure reads as the user's words.
    client->failNext(QStringLiteral("Invalid URI"));
    screen->uriInput()->setPlainText(QStringLiteral("https://example.org/not-a-link"));
    tap(find("wcConnectButton"));
    // Both conditions are needed: the screen may still be idle just after the tap, and the attempt
    // is recorded even though it fails.
    ASSERT_TRUE(spinUntil([&] { return client->pairedUris.size() == 2 && !screen->isBusy(); }));
    EXPECT_EQ(client->pairedUris.last(), QStringLiteral("https://example.org/not-a-link"));
    EXPECT_TRUE(drawn(find("wcErrorBox")));
    EXPECT_EQ(text("wcErrorText"), QStringLiteral("Invalid WalletConnect URI. Make sure you copied the full link."));
    EXPECT_EQ(screen->uriInput()->toPlainText(), QStringLiteral("https://example.org/not-a-link")) << "the text stays to mend";
    pictures(QStringLiteral("wallet_connect_error"));
}

TEST_F(WalletConnectScreenTest, ALinkInTheClipboardIsOfferedAndNeverPairedWithoutATap)
{
    // The words before the link show that clipboard text goes through the same reduction as typed
    // text; later checks expect the bare link.
    QApplication::clipboard()->setText(QStringLiteral("Use this: ") + kUri);
    // The start waits for the answer to the question.
    Screen* screen = open(std::nullopt, false, false);
    QWidget* question = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (question = find("wcPasteQuestion")) != nullptr; }));
    // The question is part of the start, so the screen counts as initializing until it is
    // answered.
    EXPECT_TRUE(screen->isInitializing());
    tap(find("wcPasteCancel"));
    ASSERT_TRUE(spinUntil([&] { return !screen->isInitializing(); }));
    // Cancelling finishes the start but puts nothing in the field.
    EXPECT_TRUE(screen->uriInput()->toPlainText().isEmpty());

    // Refresh runs the whole start again, so the question comes back; this time it pastes.
    tap(find("wcRefresh"));
    ASSERT_TRUE(spinUntil([&] { return find("wcPasteQuestion") != nullptr; }));
    tap(find("wcPasteConfirm"));
    ASSERT_TRUE(spinUntil([&] { return !screen->isInitializing(); }));
    EXPECT_EQ(screen->uriInput()->toPlainText(), kUri);
    // Gives a pairing started by mistake the time to reach the client before the list is found
    // empty.
    drainEvents();
    EXPECT_TRUE(client->pairedUris.isEmpty());

    // The paste button fills the field at once, without a question.
    screen->uriInput()->clear();
    tap(find("wcPasteButton"));
    // Read without a wait, since this path has to fill the field within the tap itself.
    EXPECT_EQ(screen->uriInput()->toPlainText(), kUri);
    EXPECT_EQ(find("wcPasteQuestion"), nullptr);
    EXPECT_TRUE(client->pairedUris.isEmpty());
}

TEST_F(WalletConnectScreenTest, SessionCardsShowTheirChainsAndExpiryAndEndSessions)
{
    const qint64 now = nowSeconds();
    // Five chains but a single account: the chips below can add up to five only if they come from
    // the chains list.
    QJsonObject five{{QStringLiteral("eip155"),
                      QJsonObject{{QStringLiteral("chains"), QJsonArray{QStringLiteral("eip155:1"), QStringLiteral("eip155:10"),
                                                                        QStringLiteral("eip155:56"), QStringLiteral("eip155:137"),
                                                                        QStringLiteral("eip155:8453")}},
                                  {QStringLiteral("accounts"), QJsonArray{QStringLiteral("eip155:1:") + kWcAddress}},
                                  {QStringLiteral("methods"), QJsonArray{QStringLiteral("personal_sign")}},
                                  {QStringLiteral("events"), QJsonArray{}}}}};
    // Set before open(), because the client copies the sessions when it is created. The spare 23
    // hours and 1 hour keep the labels at 3 and 4 days although some time passes during the test.
    initialSessions = {wcSession(QStringLiteral("soon"), now + 3 * 86'400 + 23 * 3'600, QStringLiteral("Soon dApp"), five),
                       wcSession(QStringLiteral("later"), now + 4 * 86'400 + 3'600, QStringLiteral("  "))};
    Screen* screen = open();
    ASSERT_EQ(cards().size(), 2);
    EXPECT_EQ(text("wcStatusText"), QStringLiteral("2 active sessions"));
    EXPECT_TRUE(drawn(find("wcSessionCountPill")));
    EXPECT_FALSE(drawn(find("wcEmptyState")));

    // The cards follow the order of initialSessions, which is why they can be taken by index.
    QWidget* soon = cards().at(0);
    QWidget* later = cards().at(1);
    QStringList chips;
    for (auto* chip : soon->findChildren<QWidget*>(QStringLiteral("wcChainChip")))
        chips << static_cast<StyledLabel*>(chip->findChild<StyledLabel*>())->text();
    // Three named chips and one for the rest: 5 chains less 3 gives "+2".
    ASSERT_EQ(chips.size(), 4);
    EXPECT_EQ(chips.last(), QStringLiteral("+2"));
    auto* soonExpiry = soon->findChild<StyledLabel*>(QStringLiteral("wcSessionExpiry"));
    EXPECT_EQ(soonExpiry->text(), QStringLiteral("Expires in 3 days"));
    EXPECT_EQ(soonExpiry->textStyle().color, QColor::fromRgba(0xFFF5A623));
    EXPECT_TRUE(drawn(soon->findChild<QWidget*>(QStringLiteral("wcSessionExtend"))));
    EXPECT_EQ(later->findChild<StyledLabel*>(QStringLiteral("wcSessionExpiry"))->text(), QStringLiteral("Expires in 4 days"));
    // The button exists in the card but is hidden outside the extend window, so it is looked up
    // directly; find() would return nullptr here.
    EXPECT_FALSE(later->findChild<QWidget*>(QStringLiteral("wcSessionExtend"))->isVisible());
    // A blank name falls back to the domain.
    EXPECT_EQ(later->findChild<StyledLabel*>(QStringLiteral("wcSessionTitle"))->text(), QStringLiteral("dapp.example"));
    EXPECT_EQ(later->findChild<StyledLabel*>(QStringLiteral("wcSessionStatus"))->text(), QStringLiteral("Connected"));
    for (int width : {720, 900, 1280}) {
        host->resize(width, 900);
        QApplication::processEvents();
        savePicture(*host, QStringLiteral("wallet_connect_sessions_%1").arg(width));
    }
    host->resize(900, 900);

    tap(soon->findChild<QWidget*>(QStringLiteral("wcSessionExtend")));
    // Comparing the whole list also proves that the other session was not extended.
    ASSERT_TRUE(spinUntil([&] { return client->extended == QStringList{QStringLiteral("soon")}; }));

    tap(later->findChild<QWidget*>(QStringLiteral("wcSessionDisconnect")));
    // The card goes once the session has ended. The pointer to it must not be used after this.
    ASSERT_TRUE(spinUntil([&] { return !screen->isBusy() && cards().size() == 1; }));
    ASSERT_EQ(client->disconnected.size(), 1);
    EXPECT_EQ(client->disconnected.first(), qMakePair(QStringLiteral("later"), 6000));
    EXPECT_EQ(text("wcStatusText"), QStringLiteral("1 active session"));

    tap(find("wcDisconnectAll"));
    ASSERT_TRUE(spinUntil([&] { return find("wcDisconnectAllQuestion") != nullptr; }));
    bool named = false;
    // The sentence is searched for among all labels of the question. It has to count the one
    // session left, in the singular, not the two there were at first.
    for (auto* label : find("wcDisconnectAllQuestion")->findChildren<StyledLabel*>())
        named |= label->text() == QStringLiteral("This will end 1 active session. You can reconnect from within any dApp.");
    EXPECT_TRUE(named);
    EXPECT_TRUE(haptics->played.contains(QStringLiteral("medium")));
    tap(find("wcDisconnectAllConfirm"));
    ASSERT_TRUE(spinUntil([&] { return !screen->isBusy() && cards().isEmpty(); }));
    // The total covers both ways of ending: one session from its card and one from the button for
    // all.
    EXPECT_EQ(client->disconnected.size(), 2);
    EXPECT_TRUE(drawn(find("wcEmptyState")));
    EXPECT_EQ(text("wcStatusText"), QStringLiteral("No active sessions"));
    EXPECT_FALSE(find("wcSessionCountPill"));
    for (int width : {720, 900, 1280}) {
        host->resize(width, 900);
        QApplication::processEvents();
        savePicture(*host, QStringLiteral("wallet_connect_empty_%1").arg(width));
    }
}

TEST_F(WalletConnectScreenTest, RiskySigningIsWarnedBeforeTheApprovalAndAnswersEndWithThePage)
{
    Screen* screen = open();
    // Starts a request and returns at once with a holder for its answer: empty while the question
    // is open, then true or false. This lets the test press buttons while the request is waiting.
    const auto answer = [&](WalletConnectApprovalRequest request) {
        auto result = std::make_shared<std::optional<bool>>();
        // The lambda captures nothing and takes its values as parameters, because the closure is
        // gone after this statement while the coroutine runs on. Parameters are kept in the
        // coroutine's own frame; captures would dangle.
        [](QPointer<Screen> s, WalletConnectApprovalRequest r, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
            auto asking = s->requestApproval(std::move(r));
            *out = co_await std::move(asking);
        }(screen, std::move(request), result);
        QApplication::processEvents();
        return result;
    };
    WalletConnectApprovalRequest sign{QStringLiteral("Sign message"), QStringLiteral("Hello"), QStringLiteral("personal_sign"),
                                      {}, {}, {}};
    auto first = answer(sign);
    ASSERT_TRUE(spinUntil([&] { return find("wcRiskWarning") != nullptr; }));
    EXPECT_TRUE(text("wcRiskText").startsWith(QLatin1String("personal_sign can sign arbitrary messages")));
    pictures(QStringLiteral("wallet_connect_risk_warning"));
    // Only its buttons close it.
    EXPECT_FALSE(host->popTop());
    tap(find("wcRiskReject"));
    // Waiting for a value first is what makes the double dereference below valid: once for the
    // shared pointer, once for the optional.
    ASSERT_TRUE(spinUntil([&] { return first->has_value(); }));
    EXPECT_FALSE(**first);
    drainEvents();
    // Refusing at the warning settles the request, so the approval must not follow it.
    EXPECT_EQ(find("wcScreenApprovalDialog"), nullptr);

    auto second = answer(sign);
    ASSERT_TRUE(spinUntil([&] { return find("wcRiskProceed") != nullptr; }));
    tap(find("wcRiskProceed"));
    // Proceeding is not yet a yes: it only leads on to the approval, where the real answer is
    // given.
    ASSERT_TRUE(spinUntil([&] { return find("wcScreenApprovalDialog") != nullptr; }));
    EXPECT_EQ(text("wcApprovalDetails"), QStringLiteral("Hello"));
    pictures(QStringLiteral("wallet_connect_approval"));
    tap(find("wcApprovalApprove"));
    ASSERT_TRUE(spinUntil([&] { return second->has_value(); }));
    EXPECT_TRUE(**second);

    // A transaction comes without a method: straight to the approval; outside it is a no.
    auto third = answer({QStringLiteral("Send transaction"), QStringLiteral("to 0x1"), std::nullopt, {}, {}, {}});
    ASSERT_TRUE(spinUntil([&] { return find("wcScreenApprovalDialog") != nullptr; }));
    EXPECT_EQ(find("wcRiskWarning"), nullptr);
    // Unlike the warning, the approval may be closed from outside, and that counts as a refusal,
    // so the waiting request still gets its answer.
    EXPECT_TRUE(host->popTop());
    ASSERT_TRUE(spinUntil([&] { return third->has_value(); }));
    EXPECT_FALSE(**third);

    // Once the page has gone, the service is answered by the program's own dialog again.
    ASSERT_TRUE(provider->service());
    // While the page is open its handler sits on the service; this check gives the one after the
    // pop its meaning.
    EXPECT_TRUE(provider->service()->approvalHandler);
    host->navigator()->pop();
    drainEvents();
    // A page released with deleteLater is destroyed only when its deferred delete is delivered.
    // Sending it here makes sure the page is really gone before the handler is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(provider->service()->approvalHandler);
}

TEST_F(WalletConnectScreenTest, TheApprovalNamesTheDappWarnsOfPhishingLaysOutAPartAtATimeAndClosesWhenItLapses)
{
    Screen* screen = open();
    // No method is given, so the request goes to the approval without the risk question. The name
    // carries U+202E, a character that turns the direction of the text after it, and the details
    // are long enough to need several parts.
    WalletConnectApprovalRequest request{QStringLiteral("WalletConnect Transaction"), QString(100000, u'a'), std::nullopt,
                                         QStringLiteral("t1"), QStringLiteral("Evil\u202Edapp"), QStringLiteral("uniswap-claim.example")};
    request.phishingWarning = QStringLiteral("\u26A0 DANGER: this dApp's address is flagged as a phishing risk (test).");
    // An hour is far longer than the test, so the answer lapses only when the test settles it. The
    // request keeps a bare pointer to it, so this owner must live until the dialog has gone.
    auto lapse = std::make_shared<corvane::detail::WcApprovalAnswer>(std::chrono::hours(1));
    request.settledBy = lapse.get();
    auto result = std::make_shared<std::optional<bool>>();
    // As in the risk test, all values are parameters, so they outlive the lambda that started the
    // coroutine.
    [](QPointer<Screen> s, WalletConnectApprovalRequest r, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        auto asking = s->requestApproval(std::move(r));
        *out = co_await std::move(asking);
    }(screen, request, result);
    ASSERT_TRUE(spinUntil([&] { return find("wcScreenApprovalDialog") != nullptr; }));
    drainEvents();
    // The peer's own name is shown escaped, never applied.
    EXPECT_EQ(text("wcApprovalRequester"), QStringLiteral("From: Evil\\u{202E}dapp (uniswap-claim.example)"));
    EXPECT_TRUE(text("wcApprovalPhishingWarning").startsWith(QStringLiteral("\u26A0 DANGER")));
    EXPECT_TRUE(find("wcApprovalPhishingWarning")->isVisible());
    // A label can be visible and still be squeezed to nothing, so its height is checked as well.
    EXPECT_GT(find("wcApprovalPhishingWarning")->height(), 0);
    // Only the first part is laid out; the rest comes on demand, all of it reachable.
    EXPECT_EQ(text("wcApprovalDetails").size(), 2048);
    ASSERT_TRUE(find("wcApprovalShowMore")->isVisible());
    tap(find("wcApprovalShowMore"));
    EXPECT_EQ(text("wcApprovalDetails").size(), 2048 + 16384);
    // After the first tap 18,432 characters are shown. Four more taps make 83,968, so the button
    // is still there for the fifth, which would reach 100,352 and stops at the 100,000 there are.
    for (int i = 0; i < 5; ++i) tap(find("wcApprovalShowMore"));
    EXPECT_EQ(text("wcApprovalDetails").size(), 100000);
    // All of it is shown: the button goes (find() sees visible widgets only).
    EXPECT_EQ(find("wcApprovalShowMore"), nullptr);
    pictures(QStringLiteral("wallet_connect_approval_phishing"));

    // The question lapses (its time-out) while the dialog is up: the dialog goes, as a no.
    lapse->settle(false);
    // The answer arrives without a tap: settling the shared answer has to close the dialog and
    // complete the waiting request.
    ASSERT_TRUE(spinUntil([&] { return result->has_value(); }));
    EXPECT_FALSE(**result);
    drainEvents();
    EXPECT_EQ(find("wcScreenApprovalDialog"), nullptr);
}

TEST_F(WalletConnectScreenTest, WithoutAProjectIdPairingIsOffAndTheOperatorSwitchLeavesOnlyTheNotice)
{
    // SetUp has stored an id, so it is overwritten and the cache dropped before the screen opens
    // and reads it.
    await(ApiKeyRepository::saveWalletConnectProjectId(QString()));
    ApiKeyRepository::resetCacheForTesting();
    Screen* screen = open();
    EXPECT_TRUE(screen->projectId().isEmpty());
    EXPECT_TRUE(drawn(find("wcNotConfigured")));
    // find() returns visible widgets, so this also shows that the buttons stay on the page and are
    // merely disabled.
    EXPECT_FALSE(find("wcScanButton")->isEnabled());
    EXPECT_FALSE(find("wcConnectButton")->isEnabled());
    pictures(QStringLiteral("wallet_connect_not_configured"));
    tap(find("wcHowButton"));
    EXPECT_TRUE(host->snackBars()->current());

    // A copy of the current configuration with one switch changed, so nothing else can explain the
    // new page.
    auto model = std::make_shared<AdminConfigModel>(admin.config());
    model->walletconnectEnabled = false;
    admin.applyConfig(model);
    // The open screen has to follow the change by itself; it is not opened again.
    QApplication::processEvents();
    EXPECT_TRUE(drawn(find("wcDisabledNotice")));
    // Here the button is no longer shown at all, in contrast to the disabled one without a project
    // id.
    EXPECT_EQ(find("wcScanButton"), nullptr);
    for (int width : {720, 900, 1280}) {
        host->resize(width, 900);
        QApplication::processEvents();
        savePicture(*host, QStringLiteral("wallet_connect_disabled_%1").arg(width));
    }
}

} // namespace
} // namespace corvane::test
