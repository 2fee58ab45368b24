// The onboarding chooser, wallet creation and wallet import through their real widgets, on
// the memory stores.
#include "features/security/app_lock_screen.h"
#include "features/security/app_lock_wrapper.h"
#include "screens/unavailable_screen_page.h"
#include "screens/onboard_screen.h"
#include "screens/onboarding_screens.h"
#include "screens/wallet_replace_question.h"
#include "state/admin_config_provider.h"
#include "state/provider_graph.h"
#include "core/security/screen_security_service.h"
#include "core/vault_service.h"
#include "ui/onboarding_test_support.h"
#include "widgets/ipfs_fallback_image.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace test;
using namespace std::chrono_literals;

// Twelve words, eleven of them equal, that pass the phrase check. The import tests type it and
// expect it back from the vault, and the redraw test uses it as a phrase with a repeated word.
const QString kAbandon =
    QStringLiteral("abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about");
// The account that importing kAbandon must give. The comparison is a plain string comparison, so
// the mixed case of the letters has to match too.
const QString kAbandonAddress = QStringLiteral("0x9858EfFD232B4033E47d90003D41EC34EcaEda94");
// A second phrase, stored before the replace test starts. Because it differs from kAbandon, a
// vault that was overwritten can be told from one left alone.
const QString kNodePhrase = QStringLiteral("myth like bonus scare over problem client lizard pioneer submit female collect");
// Exactly 64 hex digits without a prefix. The refused cases are cut from it: left(63) is one digit
// short and an added '4' makes 65.
const QString kKey46 = QStringLiteral("4646464646464646464646464646464646464646464646464646464646464646");
const QString kKey46Address = QStringLiteral("0x9d8A62f656a8d1615C1294fd71e9CFb3E4855A4F");

// Reads the phrase back through its own VaultService instead of asking the screen, so a test sees
// what was really stored. An empty string means that no phrase is there.
QString storedPhrase()
{
    const std::optional<SecretBytes> value = await(VaultService().loadMnemonic());
    return value ? QString::fromUtf8(value->view()) : QString();
}

// A flag that was never written counts as not confirmed, so a test need not set it before reading.
bool backupConfirmed(MemoryPreferencesStore& prefs)
{
    return prefs.getBool(QStringLiteral("wallet.backup_confirmed")).value_or(false);
}

// Adds typing and submitting for the import screen to the base fixture. Tests call start() first
// and then open a screen, because the helpers work on a screen that already exists.
class OnboardingScreensTest : public OnboardingTest {
protected:
    // Splits the text at each single space and presses Space after every word, so the field ends
    // with a trailing space. "A  B" splits into "A", "" and "B", and the empty piece becomes one
    // more Space. An empty text also yields one empty piece and so types a space, which is why the
    // empty-phrase case clears the field itself.
    void typePhrase(ImportWalletScreen* screen, const QString& text)
    {
        QTextEdit* field = screen->seedField();
        field->setFocus();
        // One screen serves several cases in a row, and without this the new words would be added
        // to those of the case before.
        field->clear();
        // White space goes in as the keys that make it.
        for (const QString& piece : text.split(u' ')) {
            // The piece is a backslash and a letter, two characters, not a tab character. It
            // stands for a key press, so the test also shows what the field does with that key.
            if (piece == QLatin1String("\\t")) {
                QTest::keyClick(field, Qt::Key_Tab);
            } else if (piece == QLatin1String("\\n")) {
                QTest::keyClick(field, Qt::Key_Return);
            } else if (piece.isEmpty()) {
                QTest::keyClick(field, Qt::Key_Space);
            } else {
                QTest::keyClicks(field, piece);
                QTest::keyClick(field, Qt::Key_Space);
            }
        }
    }
    // Switches to the key tab only when needed and types the key exactly as given, outer spaces
    // included. An empty key just leaves the field cleared.
    void typeKey(ImportWalletScreen* screen, const QString& key)
    {
        if (screen->importTab() != 1) click(screen->tab(1));
        screen->keyField()->setFocus();
        screen->keyField()->clear();
        QTest::keyClicks(screen->keyField(), key);
    }
    /// Submits and waits for the red notice or the app shell.
    QString submit(ImportWalletScreen* screen)
    {
        // An old notice would end the wait below at once and be returned as the answer to this
        // submission.
        host->snackBars()->clear();
        spinFor(5ms);
        click(screen->submitButton());
        // Either result ends the wait, and running out of time is not reported here. Callers
        // therefore check the returned text, or wait for the shell themselves.
        spinUntil([&] { return !snack().isEmpty() || onAppShell(); });
        return snack();
    }
};

// ---- creation ----------------------------------------------------------------------------------

TEST_F(OnboardingScreensTest, CreatingReadsTheGridAnswersThreeChipsAndLandsOnTheShellAlone)
{
    // Each pass builds its own host and wallet through start(), so everything a pass leaves behind
    // is cleared at the end of the loop body.
    for (const int words : {12, 24}) {
        SCOPED_TRACE(words);
        start();
        CreateWalletScreen* screen = openCreate(words);
        ASSERT_TRUE(screen);
        ASSERT_FALSE(screen->isLoading());
        const QStringList grid = gridWords(screen);
        ASSERT_EQ(grid.size(), words);
        // Cells in one row share their y, so the number of different y values is the number of
        // rows: 12 words give 4 and 24 give 8.
        QSet<int> rows;
        for (QWidget* cell : screen->gridCells()) rows.insert(cell->y());
        EXPECT_EQ(rows.size(), words / 3) << "rows of three";
        // Index 3 is the first cell of the second row. It carries number 4, lies level with index
        // 4 and below index 2, which rules out numbering down the columns.
        EXPECT_EQ(screen->gridCells().at(3)->property("number").toInt(), 4) << "numbered in reading order";
        EXPECT_EQ(screen->gridCells().at(3)->y(), screen->gridCells().at(4)->y());
        EXPECT_GT(screen->gridCells().at(3)->y(), screen->gridCells().at(2)->y());
        savePicture(*host, QStringLiteral("create_wallet_step1_%1").arg(words));

        click(screen->continueButton());
        EXPECT_EQ(screen->titleLabel()->text(), QStringLiteral("Confirm Recovery Phrase"));
        // The asked numbers count from 1 as the user sees them, while the grid list counts from 0.
        // Asked word 5 is therefore grid.value(4).
        const std::array<int, 3> asked = askedNumbers(screen);
        // The set drops duplicates, so a size of 3 proves that three different positions are
        // asked.
        EXPECT_EQ(QSet<int>({asked[0], asked[1], asked[2]}).size(), 3);
        const QStringList chips = chipWords(screen);
        // Nine chips are the three asked words plus six decoys.
        EXPECT_EQ(chips.size(), 9);
        for (int n : asked) EXPECT_TRUE(chips.contains(grid.value(n - 1))) << "asked word " << n << " is offered";
        for (const QString& chip : chips) EXPECT_TRUE(grid.contains(chip)) << "decoys come from the phrase";
        EXPECT_FALSE(screen->confirmButton()->isEnabled());

        // The chips are tapped in the order of the asked numbers, because slots fill from the
        // first to the last.
        for (int n : asked) click(chipFor(screen, grid.value(n - 1)));
        EXPECT_TRUE(screen->confirmButton()->isEnabled());
        click(screen->confirmButton());
        ASSERT_TRUE(spinUntil([&] { return onAppShell(); }, 10s));
        // The grid was read before the confirm step, so this ties the words shown to the user to
        // the words kept in the vault.
        EXPECT_EQ(storedPhrase(), grid.join(u' '));
        EXPECT_TRUE(backupConfirmed(*prefs));
        EXPECT_FALSE(wallet->isLocked());
        EXPECT_EQ(snack(), QStringLiteral("Wallet created. Biometric protection is unavailable on this device."));
        EXPECT_FALSE(navigator().canPop()) << "no way back to onboarding";
        // The host with its pages goes before the wallet those pages work with. The vault is
        // emptied next, since a stored wallet would bring up the replace question in the second
        // pass.
        host.reset();
        wallet.reset();
        await(VaultService().clearVault());
        // Without this the 24-word pass could find the flag still set by the 12-word pass, and its
        // check would prove nothing.
        prefs->setBool(QStringLiteral("wallet.backup_confirmed"), false);
    }
}

// Walks the confirm step through wrong answers: filling, emptying and refilling slots, a refused
// confirmation, and leaving and re-entering the step.
TEST_F(OnboardingScreensTest, SlotsFillInOrderAndWrongAnswersNameTheirPositionsAndEmptyTheSlots)
{
    start();
    CreateWalletScreen* screen = openCreate(12);
    const QStringList grid = gridWords(screen);
    click(screen->continueButton());
    const std::array<int, 3> asked = askedNumbers(screen);
    savePicture(*host, QStringLiteral("create_wallet_step2_empty"));
    // The right words in slot order, so targets[0] belongs in slot A, targets[1] in B and
    // targets[2] in C.
    const QStringList targets{grid[asked[0] - 1], grid[asked[1] - 1], grid[asked[2] - 1]};
    QStringList decoys;
    for (const QString& chip : chipWords(screen))
        if (!targets.contains(chip)) decoys.append(chip);
    // Nine chips less three answers leave six. This holds because the words of a generated phrase
    // are all different, so no decoy equals an answer.
    ASSERT_EQ(decoys.size(), 6);

    // Three chips fill A, B and C in that order; a fourth changes nothing.
    click(chipFor(screen, decoys[0]));
    // The right word for B goes in between two decoys, which shows that chips land by order of
    // tapping and not by whether they are correct.
    click(chipFor(screen, targets[1]));
    click(chipFor(screen, decoys[1]));
    EXPECT_EQ(screen->verifySlot(0)->text(), decoys[0]);
    EXPECT_EQ(screen->verifySlot(1)->text(), targets[1]);
    EXPECT_EQ(screen->verifySlot(2)->text(), decoys[1]);
    EXPECT_EQ(chipFor(screen, decoys[0]), nullptr) << "a placed chip takes no tap";
    // All three slots are taken now, so this tap has nowhere to go and must not push out an
    // earlier word.
    click(chipFor(screen, decoys[2]));
    EXPECT_EQ(screen->verifySlot(0)->text(), decoys[0]);
    EXPECT_EQ(screen->verifySlot(2)->text(), decoys[1]);
    // Emptying B and tapping another chip puts that word into B.
    click(screen->verifySlot(1));
    EXPECT_TRUE(screen->verifySlot(1)->text().isEmpty());
    EXPECT_FALSE(screen->confirmButton()->isEnabled());
    // B is the only empty slot, so the word has to go there although C after it is already filled.
    click(chipFor(screen, decoys[3]));
    EXPECT_EQ(screen->verifySlot(1)->text(), decoys[3]);
    // Puts the right word back into B. The slots then hold a decoy, targets[1] and a decoy, so
    // exactly the first and third answers are wrong.
    click(screen->verifySlot(1));
    click(chipFor(screen, targets[1]));
    savePicture(*host, QStringLiteral("create_wallet_step2_filled"));
    // A filled slot is drawn in green.
    const QImage slotPicture = screen->verifySlot(0)->grab().toImage();
    // Compares by colour distance instead of equality, which leaves room for the blended pixels at
    // the edges of drawn text.
    EXPECT_LT(colourDistance(strongestInk(slotPicture, slotPicture.rect()), QColor::fromRgba(WalletUiColors::success)), 40);

    click(screen->confirmButton());
    // Only the wrong positions are named, by their number in the phrase. If words 2, 7 and 11 were
    // asked, the text reads "word #2, #11".
    EXPECT_EQ(snack(), QStringLiteral("Incorrect (word #%1, #%2) — try again").arg(asked[0]).arg(asked[2]));
    EXPECT_EQ(screen->shakeAnimation().state(), QAbstractAnimation::Running);
    EXPECT_EQ(haptics->played.last(), QStringLiteral("vibrate"));
    savePicture(*host, QStringLiteral("create_wallet_step2_wrong"));
    // The correct word in B is taken out as well, so a new try starts from three empty slots.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(screen->verifySlot(i)->text().isEmpty());
    EXPECT_TRUE(storedPhrase().isEmpty()) << "nothing stored";

    // Back empties the slots; forward shows the same positions and the same chips.
    const QStringList chips = chipWords(screen);
    // Fills one slot first, so that Back has something to empty.
    click(chipFor(screen, targets[0]));
    click(screen->backButton());
    EXPECT_FALSE(screen->isConfirmStep());
    // Back on the confirm step returns to the grid inside the same page. The depth of 1 shows that
    // no route was popped.
    EXPECT_EQ(navigator().depth(), 1) << "the screen stays open";
    click(screen->continueButton());
    // The questions and the chips are kept for the life of the screen, so going back and forth
    // does not draw easier ones.
    EXPECT_EQ(askedNumbers(screen), asked);
    EXPECT_EQ(chipWords(screen), chips);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(screen->verifySlot(i)->text().isEmpty());
}

TEST_F(OnboardingScreensTest, TheShakeRunsThroughItsFiveSegments)
{
    // The segments end at 0.2, 0.4, 0.6, 0.8 and 1 with offsets -10, 10, -6, 6 and 0. The other
    // points lie halfway through a segment and show straight lines between the ends: 0.1 gives -5,
    // 0.3 gives 0 and 0.9 gives 3.
    const std::vector<std::pair<qreal, qreal>> table{{0, 0}, {0.1, -5}, {0.2, -10}, {0.3, 0}, {0.4, 10},
                                                     {0.6, -6}, {0.8, 6}, {0.9, 3}, {1, 0}};
    for (const auto& [t, offset] : table) EXPECT_NEAR(CreateWalletScreen::shakeOffsetAt(t), offset, 1e-9) << t;
}

TEST_F(OnboardingScreensTest, CopyAllClearsTheClipboardAfterSixtySecondsUnlessSomethingElseWasCopied)
{
    start();
    CreateWalletScreen* screen = openCreate(12);
    const QString phrase = gridWords(screen).join(u' ');
    click(screen->copyButton());
    ASSERT_TRUE(spinUntil([&] { return !snack().isEmpty(); }));
    EXPECT_EQ(snack(), QStringLiteral("Seed phrase copied. Clipboard will be cleared in 60s."));
    EXPECT_EQ(clipboard->text(), phrase);
    // The copy has to be marked as sensitive when it is written, not only cleared later.
    EXPECT_TRUE(clipboard->sensitive.last());
    // Stops one millisecond short of the limit, and the later advance by 1 reaches 60,000 exactly.
    // The two checks together pin the delay from both sides.
    clock->advance(59'999);
    // Moving the test clock does not run the event loop, so a short spin lets any work that has
    // become due take place before the check.
    spinFor(20ms);
    EXPECT_EQ(clipboard->text(), phrase);
    clock->advance(1);
    spinFor(20ms);
    EXPECT_EQ(clipboard->text(), QString());

    click(screen->copyButton());
    spinFor(10ms);
    // Imitates a copy made by another program. The texts and their sensitive marks are two lists
    // that run in step, so both get an entry.
    clipboard->history.append(QStringLiteral("something else"));
    clipboard->sensitive.append(false);
    clock->advance(60'000);
    spinFor(20ms);
    // The clearing is due by now, but the clipboard no longer holds the phrase, so what the user
    // copied since must survive.
    EXPECT_EQ(clipboard->text(), QStringLiteral("something else"));
}

TEST_F(OnboardingScreensTest, AFailedGenerationShowsTheMappedErrorWithAWayBack)
{
    start();
    // Puts a page beneath the creation screen, so that the way back has somewhere to lead and the
    // final depth is 1.
    auto* root = pushPage<QWidget>([] { return new QLabel(QStringLiteral("chooser")); });
    ASSERT_TRUE(root);
    // The generator is replaced by one that throws, so the error path runs without a real failure
    // of the random source.
    CreateWalletScreen* screen =
        openCreate(12, [](int) -> QString { throw StorageError(QStringLiteral("entropy source unavailable")); });
    ASSERT_TRUE(spinUntil([&] { return !screen->generationError().isEmpty(); }));
    // The screen never reaches the grid after a failure. The error and its back button belong to
    // the loading state.
    EXPECT_TRUE(screen->isLoading());
    auto* text = screen->findChild<QLabel*>(QStringLiteral("generationError"));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->isVisible());
    EXPECT_EQ(text->text(), screen->generationError());
    // The pointer turns null when the page is destroyed, which lets the wait below tell a deleted
    // page from one that is merely off the stack.
    QPointer<CreateWalletScreen> alive(screen);
    click(screen->findChild<QWidget*>(QStringLiteral("generationBackButton")));
    EXPECT_TRUE(spinUntil([&] {
        // Qt may hold back a deleteLater() while a nested wait is running, so the pending
        // deletions are carried out by hand. Without this the page could outlive the wait.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return navigator().depth() == 1 && !alive;
    }));
}

// Chips are found by their word, so a phrase with two equal words would leave it unclear which
// position a chip answers.
TEST_F(OnboardingScreensTest, PhrasesWithARepeatedWordAreDrawnAgain)
{
    start();
    int calls = 0;
    CreateWalletScreen* screen = openCreate(12, [&calls](int) {
        ++calls;
        // Two phrases with a repeated word come first. The third is a fixed phrase of twelve
        // different words: a random one repeats a word about once in thirty draws.
        if (calls <= 2) return kAbandon;
        return QStringLiteral("scheme spot photo card baby mountain device kick cradle pact join borrow");
    });
    // Two refused phrases and one accepted make three calls. A fourth would mean that a good
    // phrase was thrown away, and fewer that a repeated word got through.
    EXPECT_EQ(calls, 3);
    const QStringList grid = gridWords(screen);
    EXPECT_EQ(QSet<QString>(grid.cbegin(), grid.cend()).size(), 12);
}

TEST_F(OnboardingScreensTest, SucceedingWipesTheGridChipsAndSlots)
{
    start();
    CreateWalletScreen* screen = openCreate(12);
    QPointer<CreateWalletScreen> alive(screen);
    EXPECT_TRUE(screen->holdsPhrase());
    // Keep the page until the check below: it is deleted after its exit.
    navigator().setAnimationsEnabled(true);
    answerCorrectly(screen);
    ASSERT_TRUE(spinUntil([&] { return onAppShell(); }, 10s));
    // The page may already be deleted when the shell appears, and then there is no object left to
    // ask.
    if (alive) {
        EXPECT_FALSE(alive->holdsPhrase());
    }
}

// ---- import ------------------------------------------------------------------------------------

TEST_F(OnboardingScreensTest, APhraseTypedInCapitalsWithTabsAndLineBreaksImportsTheKnownAccount)
{
    start();
    ImportWalletScreen* screen = openImport();
    // Both fields are checked here, including the one on the tab that is not open, because each
    // can take a secret.
    for (QWidget* field : {static_cast<QWidget*>(screen->seedField()), static_cast<QWidget*>(screen->keyField())}) {
        const Qt::InputMethodHints wanted = Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
        // A hidden key also carries the hidden-text hint.
        EXPECT_EQ(field->inputMethodHints() & wanted, wanted);
    }
    EXPECT_EQ(screen->wordCountLabel()->text(), QStringLiteral("12 or 24 words required"));
    savePicture(*host, QStringLiteral("import_wallet_phrase_empty"));
    // Eleven times ABANDON and one ABOUT, so it is kAbandon in capitals with mixed white space.
    // The double space after the fourth word types one extra Space.
    typePhrase(screen, QStringLiteral("ABANDON \\t ABANDON ABANDON \\n ABANDON  ABANDON ABANDON ABANDON \\n \\n ABANDON "
                                      "ABANDON \\t ABANDON ABANDON ABOUT"));
    // Shows that Tab and Return put characters into the field instead of moving the focus or
    // submitting. Without them the following checks would not cover such white space.
    EXPECT_TRUE(screen->seedField()->toPlainText().contains(u'\t'));
    EXPECT_TRUE(screen->seedField()->toPlainText().contains(u'\n'));
    EXPECT_EQ(screen->wordCountLabel()->text(), QStringLiteral("12 words — valid"));
    EXPECT_LT(colourDistance(screen->wordCountLabel()->textStyle().color, QColor::fromRgba(WalletUiColors::success)), 2);
    savePicture(*host, QStringLiteral("import_wallet_phrase_valid"));
    submit(screen);
    ASSERT_TRUE(spinUntil([&] { return onAppShell(); }, 10s));
    EXPECT_EQ(wallet->address(), kAbandonAddress);
    // The vault holds the phrase in lower case with single spaces, not as it was typed.
    EXPECT_EQ(storedPhrase(), kAbandon);
    // Typing a phrase in for import does not count as confirming a backup, unlike the chip test of
    // the creation flow.
    EXPECT_FALSE(backupConfirmed(*prefs));
    EXPECT_EQ(snack(), QStringLiteral("Wallet imported. Biometric protection is unavailable on this device."));
}

TEST_F(OnboardingScreensTest, RefusedInputShowsItsMessageAndStoresNothing)
{
    // The tab value follows the screen's own index: 0 is the phrase and 1 is the key.
    struct Case {
        const char* name;
        int tab;
        QString input;
        QString message;
    };
    // section() includes both ends, so 0 to 10 takes eleven words, and four more make fifteen.
    // Each word is in the list, so only the count can be the reason for refusal.
    const QString fifteen = kAbandon.section(u' ', 0, 10) + QStringLiteral(" abandon abandon abandon about");
    // Each input breaks one rule. With two prefixes, removing one "0x" leaves 64 characters, but
    // the x among them is no hex digit. The zero key and the curve order are both well-formed
    // 64-digit keys, so they reach the range check, where valid keys run from 1 to the order less
    // one.
    const QList<Case> cases{
        {"fifteen valid words", 0, fifteen, QStringLiteral("Invalid seed phrase — expected 12 or 24 words, got 15.")},
        {"bad checksum", 0, kAbandon.section(u' ', 0, 10) + QStringLiteral(" abandon"), QStringLiteral("Invalid seed phrase")},
        {"word outside the list", 0, kAbandon.section(u' ', 0, 10) + QStringLiteral(" corvane"), QStringLiteral("Invalid seed phrase")},
        {"empty phrase", 0, QString(), QStringLiteral("Please enter your seed phrase")},
        {"empty key", 1, QString(), QStringLiteral("Please enter your private key")},
        {"63 digits", 1, kKey46.left(63), QStringLiteral("Invalid private key — must be a 64-character hex string.")},
        {"65 digits", 1, kKey46 + u'4', QStringLiteral("Invalid private key — must be a 64-character hex string.")},
        {"a g", 1, kKey46.left(63) + u'g', QStringLiteral("Invalid private key — must be a 64-character hex string.")},
        {"two prefixes", 1, QStringLiteral("0x0x") + kKey46.left(62), QStringLiteral("Invalid private key — must be a 64-character hex string.")},
        {"zero key", 1, QString(64, u'0'), QStringLiteral("Private key is out of range")},
        {"curve order", 1, QStringLiteral("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141"),
         QStringLiteral("Private key is out of range")},
    };
    start();
    // All cases share this screen, so they also show that a refusal leaves it usable for the next
    // try.
    ImportWalletScreen* screen = openImport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.tab == 0) {
            if (screen->importTab() != 0) click(screen->tab(0));
            // typePhrase() would press Space for an empty text, and the field would then hold
            // white space instead of nothing.
            if (c.input.isEmpty()) {
                screen->seedField()->clear();
            } else {
                typePhrase(screen, c.input);
            }
        } else {
            // The phrase field keeps its text; the key tab reads only the key.
            if (screen->importTab() != 0) click(screen->tab(0));
            // A valid phrase waits on the other tab. If submitting on the key tab read it, the
            // import would succeed and the case would fail.
            typePhrase(screen, kAbandon);
            typeKey(screen, c.input);
        }
        EXPECT_EQ(submit(screen), c.message);
        EXPECT_FALSE(onAppShell());
        // The next case clicks this same button, so it has to be enabled again after the refusal.
        EXPECT_TRUE(screen->submitButton()->isEnabled());
        // Looks at the whole store and not only at the phrase or key, so a partly written wallet
        // would show up as well.
        EXPECT_TRUE(secureStore->items().isEmpty()) << "nothing stored";
        if (QString(c.name) == QLatin1String("fifteen valid words")) {
            EXPECT_EQ(screen->wordCountLabel()->text(), QStringLiteral("15 words — must be 12 or 24"));
            savePicture(*host, QStringLiteral("import_wallet_phrase_invalid"));
        }
        if (QString(c.name) == QLatin1String("63 digits")) savePicture(*host, QStringLiteral("import_wallet_error_notice"));
    }
}

TEST_F(OnboardingScreensTest, AKeyWithOrWithoutItsPrefixImportsTheSameAccount)
{
    for (const QString& prefix : {QStringLiteral("0x"), QStringLiteral("0X"), QString()}) {
        SCOPED_TRACE(prefix.toStdString());
        start();
        ImportWalletScreen* screen = openImport();
        // Two spaces in front and one behind must be removed before the prefix is looked for, or
        // "0x" would not stand at the start.
        typeKey(screen, QStringLiteral("  ") + prefix + kKey46 + QStringLiteral(" "));
        EXPECT_EQ(screen->keyField()->echoMode(), QLineEdit::Password);
        if (prefix.isEmpty()) savePicture(*host, QStringLiteral("import_wallet_key_hidden"));
        click(screen->visibilityButton());
        EXPECT_EQ(screen->keyField()->echoMode(), QLineEdit::Normal);
        EXPECT_EQ(screen->visibilityButton()->toolTip(), QStringLiteral("Hide"));
        if (prefix.isEmpty()) savePicture(*host, QStringLiteral("import_wallet_key_shown"));
        submit(screen);
        ASSERT_TRUE(spinUntil([&] { return onAppShell(); }, 10s));
        EXPECT_EQ(wallet->address(), kKey46Address);
        const std::optional<SecretBytes> key = await(VaultService().loadPrivateKey());
        ASSERT_TRUE(key);
        // The stored form is "0x" and 64 digits, 66 characters, whichever prefix was typed. A
        // typed "0X" is kept as "0x".
        EXPECT_EQ(QString::fromUtf8(key->view()), QStringLiteral("0x") + kKey46);
        host.reset();
        wallet.reset();
        // The next pass imports again and must find an empty vault, or the replace question would
        // stop it.
        await(VaultService().clearVault());
    }
}

TEST_F(OnboardingScreensTest, PasteTabsAndClosingEmptyTheFields)
{
    start();
    pushPage<QWidget>([] { return new QLabel(QStringLiteral("chooser")); });
    ImportWalletScreen* screen = openImport();
    // The outer spaces and the line break are there to show that pasting trims the text before it
    // reaches the field.
    clipboard->setText(QStringLiteral("  ") + kAbandon + QStringLiteral("\n"));
    click(screen->pasteButton());
    EXPECT_EQ(screen->seedField()->toPlainText(), kAbandon);
    EXPECT_EQ(clipboard->text(), QString()) << "the pasted phrase left the clipboard";
    click(screen->tab(1));
    EXPECT_TRUE(screen->keyField()->isVisible());
    EXPECT_FALSE(screen->seedField()->isVisible());
    clipboard->setText(kKey46);
    click(screen->pasteButton());
    EXPECT_EQ(screen->keyField()->text(), kKey46);
    click(screen->tab(0));
    // The phrase has to survive both the switch to the key tab and the paste made there.
    EXPECT_EQ(screen->seedField()->toPlainText(), kAbandon) << "a tab change clears nothing";

    // Starts from a text the fields never hold. If closing did not empty a field, no change signal
    // would arrive and "unset" would remain; an empty start value would hide that.
    QString lastPhrase = QStringLiteral("unset");
    QString lastKey = QStringLiteral("unset");
    // The field itself is the context object, so the connection ends with the field. The fields
    // cannot be read after the page is deleted, so their last text is recorded through the
    // signals.
    QObject::connect(screen->seedField(), &QTextEdit::textChanged, screen->seedField(),
                     [&lastPhrase, field = screen->seedField()] { lastPhrase = field->toPlainText(); });
    QObject::connect(screen->keyField(), &QLineEdit::textChanged, screen->keyField(),
                     [&lastKey](const QString& t) { lastKey = t; });
    QPointer<ImportWalletScreen> alive(screen);
    click(screen->backButton());
    ASSERT_TRUE(spinUntil([&] {
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !alive;
    }));
    EXPECT_EQ(lastPhrase, QString());
    EXPECT_EQ(lastKey, QString());
}

// ---- the replace question ------------------------------------------------------------------

TEST_F(OnboardingScreensTest, CancellingTheReplaceQuestionLeavesTheVaultByteForByte)
{
    // Stored before start(), so that the wallet finds it there. No backup was confirmed, and the
    // question must therefore carry the extra warning checked below.
    await(VaultService().storeMnemonic(SecretBytes(QByteArrayView(kNodePhrase.toUtf8()))));
    start();
    ASSERT_TRUE(wallet->shouldShowBackupReminder());
    // A copy of all entries from before the import, to be compared with the store after the
    // question is cancelled.
    const QHash<QString, QString> before = secureStore->items();

    ImportWalletScreen* screen = openImport();
    typePhrase(screen, kAbandon);
    click(screen->submitButton());
    ASSERT_TRUE(spinUntil([&] { return replaceQuestion() != nullptr; }));
    QWidget* question = replaceQuestion();
    QStringList texts;
    for (QLabel* label : question->findChildren<QLabel*>()) texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Replace the wallet on this device?")));
    EXPECT_TRUE(texts.contains(QStringLiteral("This device already holds a wallet. Continuing replaces it; only its "
                                              "recovery phrase or private key can bring it back.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("Its recovery phrase has not been backed up.")));
    // The submission is still going on while the question is open, so the button stays busy and a
    // second one cannot be started.
    EXPECT_TRUE(screen->submitButton()->isBusy());
    savePicture(*screen, QStringLiteral("import_wallet_importing"));
    savePicture(*host, QStringLiteral("wallet_replace_question"));
    answerReplaceQuestion(false);
    EXPECT_TRUE(spinUntil([&] { return screen->submitButton()->isEnabled(); }));
    // Gives a late write the chance to happen before the store is compared.
    spinFor(20ms);
    EXPECT_EQ(secureStore->items(), before);
    EXPECT_FALSE(onAppShell());
    // typePhrase() leaves a space after the last word, which simplified() removes for the
    // comparison.
    EXPECT_EQ(screen->seedField()->toPlainText().simplified(), kAbandon) << "the input stays";

    // The same input is sent again without retyping. This time the answer is yes, and only now may
    // the stored phrase change.
    click(screen->submitButton());
    answerReplaceQuestion(true);
    ASSERT_TRUE(spinUntil([&] { return onAppShell(); }, 10s));
    EXPECT_EQ(storedPhrase(), kAbandon);
    EXPECT_EQ(wallet->address(), kAbandonAddress);
}

// A store that cannot be read may still hold a wallet, so it has to lead to the question just as a
// stored key does. Only a vault known to be empty goes straight on.
TEST_F(OnboardingScreensTest, TheQuestionComesWhenTheVaultHoldsAWalletOrCannotTell)
{
    struct Case {
        const char* name;
        bool stored;
        bool unreadable;
        bool asks;
    };
    for (const Case& c : {Case{"empty vault", false, false, false}, Case{"stored key", true, false, true},
                          Case{"unreadable store", false, true, true}}) {
        SCOPED_TRACE(c.name);
        // The key is stored in the form the import writes, with its "0x" prefix, and before
        // start().
        if (c.stored) await(VaultService().storePrivateKey(SecretBytes(QByteArrayView(QByteArray("0x") + kKey46.toLatin1()))));
        start();
        CreateWalletScreen* screen = openCreate(12);
        // The keyring cannot be read by the time the answer is confirmed.
        secureStore->failReads = c.unreadable;
        // Listing fails as well as reading, so neither way of looking can make the store appear
        // empty.
        secureStore->failList = c.unreadable;
        answerCorrectly(screen);
        if (c.asks) {
            ASSERT_TRUE(spinUntil([&] { return replaceQuestion() != nullptr; }));
            EXPECT_EQ(replaceQuestion()->findChild<QWidget*>(QStringLiteral("walletReplaceBackupWarning")), nullptr)
                << "a key wallet has no phrase to back up";
            EXPECT_EQ(screen->confirmButton()->label(), QStringLiteral("Verifying..."));
            if (c.stored) savePicture(*screen, QStringLiteral("create_wallet_step2_verifying"));
            answerReplaceQuestion(false);
            // Cancelling returns to the filled confirm step. The button works again and its label
            // changes back, so the user can decide anew.
            EXPECT_TRUE(spinUntil([&] { return screen->confirmButton()->isEnabled(); }));
            spinFor(20ms);
            EXPECT_FALSE(onAppShell());
            EXPECT_EQ(screen->confirmButton()->label(), QStringLiteral("Confirm & Create Wallet"));
        } else {
            EXPECT_TRUE(spinUntil([&] { return onAppShell(); }, 10s));
            EXPECT_EQ(replaceQuestion(), nullptr);
        }
        // The failures are switched off before the clean-up, which works on the same store, and
        // before the next pass starts.
        secureStore->failReads = false;
        secureStore->failList = false;
        host.reset();
        wallet.reset();
        await(VaultService().clearVault());
    }
}

// ---- the chooser ---------------------------------------------------------------------------

class OnboardChooserTest : public OnboardingScreensTest {
protected:
    OnboardScreen* openChooser(int width = 900)
    {
        start(width);
        // The page builder holds guarded pointers, so it would pass null and not a dangling
        // address if either object were gone when it runs.
        QPointer<WalletProvider> w(wallet.get());
        QPointer<AdminConfigProvider> a(&admin);
        auto* screen = pushPage<OnboardScreen>([w, a] { return new OnboardScreen(w, a); });
        // Jumps to the end of the entry animation, so that clicks and pictures meet the final
        // layout without waiting for it.
        screen->entryAnimation().setCurrentTime(OnboardScreen::entryMs);
        spinFor(10ms);
        return screen;
    }
    // Builds a new model from the current configuration and changes only the logo, so the other
    // settings stay as they were.
    void setLogo(const QString& url)
    {
        auto model = std::make_shared<AdminConfigModel>(admin.config());
        model->logoUrl = url;
        admin.applyConfig(model);
    }
    // As a member of the derived fixture it is destroyed before the members of the base. The
    // guarded pointer handed out in openChooser() turns null at that moment.
    AdminConfigProvider admin;
};

TEST_F(OnboardChooserTest, TheChosenLengthOpensCreationAndIsStillChosenAfterComingBack)
{
    OnboardScreen* chooser = openChooser();
    EXPECT_EQ(chooser->wordCountIndex(), 0);
    savePicture(*host, QStringLiteral("onboard_chooser_12"));
    // At once: 12 words.
    click(chooser->createButton());
    auto* create = qobject_cast<CreateWalletScreen*>(navigator().currentRoute()->page());
    ASSERT_TRUE(create);
    EXPECT_EQ(create->wordCount(), 12);
    EXPECT_EQ(haptics->played.last(), QStringLiteral("medium"));
    // The page slides in from a full width away. Halfway through the 280 ms, at 140, it is still
    // fully opaque, which confirms that nothing fades.
    const RouteTransition slide = navigator().currentRoute()->transition();
    EXPECT_TRUE(slide.horizontal);
    EXPECT_FALSE(slide.fades);
    EXPECT_EQ(slide.enterMs, 280);
    EXPECT_EQ(slide.exitMs, 300);
    EXPECT_DOUBLE_EQ(slide.slideFraction, 1.0);
    EXPECT_DOUBLE_EQ(slide.frameAt(0, true).offsetFraction, 1.0);
    EXPECT_DOUBLE_EQ(slide.frameAt(140, true).opacity, 1.0);
    // Back is clicked only once the phrase is there, so the click meets the grid step and not the
    // loading state.
    spinUntil([&] { return !create->isLoading(); });
    click(create->backButton());
    ASSERT_TRUE(spinUntil([&] { return navigator().depth() == 1; }));

    click(chooser->segment(1));
    EXPECT_EQ(chooser->wordCountIndex(), 1);
    EXPECT_EQ(haptics->played.last(), QStringLiteral("selection"));
    spinFor(250ms);
    savePicture(*host, QStringLiteral("onboard_chooser_24"));
    // The selected option is drawn in the brand colour.
    const QImage picture = host->grab().toImage();
    // Cuts 8 pixels off each side, so that the border and the neighbouring option do not count
    // towards the main colour.
    const QRect selected = rectIn(chooser->segment(1), host.get()).adjusted(8, 8, -8, -8);
    EXPECT_LT(colourDistance(dominantColour(picture, selected), WalletUiColors::primary()), 12);
    click(chooser->createButton());
    create = qobject_cast<CreateWalletScreen*>(navigator().currentRoute()->page());
    ASSERT_TRUE(create);
    EXPECT_EQ(create->wordCount(), 24);
    spinUntil([&] { return !create->isLoading(); });
    click(create->backButton());
    ASSERT_TRUE(spinUntil([&] { return navigator().depth() == 1; }));
    // The chooser stayed on the stack beneath the creation page, so it is the same object and
    // keeps its choice.
    EXPECT_EQ(chooser->wordCountIndex(), 1);
    EXPECT_TRUE(chooser->segment(1)->isChecked());

    click(chooser->importButton());
    EXPECT_TRUE(qobject_cast<ImportWalletScreen*>(navigator().currentRoute()->page()));
    EXPECT_EQ(haptics->played.last(), QStringLiteral("light"));
}

TEST_F(OnboardChooserTest, OnlyAnExactHttpsLogoUrlGoesToTheImageView)
{
    struct Case {
        QString url;
        bool network;
    };
    OnboardScreen* chooser = openChooser();
    for (const Case& c : {Case{QString(), false}, Case{QStringLiteral("http://cdn.example.com/logo.png"), false},
                          Case{QStringLiteral("HTTPS://cdn.example.com/logo.png"), false},
                          Case{QStringLiteral("ftp://cdn.example.com/logo.png"), false},
                          Case{QStringLiteral("https://127.0.0.1:9/logo.png"), true}}) {
        SCOPED_TRACE(c.url.toStdString());
        // The chooser is already open, so each change must reach a visible page and not only the
        // next one built.
        setLogo(c.url);
        spinFor(5ms);
        IpfsFallbackImage* view = chooser->networkLogo();
        EXPECT_EQ(view != nullptr, c.network);
        if (!view) {
            EXPECT_TRUE(chooser->logoTile()->findChild<QWidget*>(QStringLiteral("builtInLogo")));
            continue;
        }
        EXPECT_EQ(view->params().width, 92);
        // A logo that cannot be loaded falls back to the built-in picture.
        EXPECT_TRUE(spinUntil([&] { return view->showing() == IpfsFallbackImage::Showing::fallback; }, 10s));
        QWidget* builtIn = view->findChild<QWidget*>(QStringLiteral("builtInLogo"));
        ASSERT_TRUE(builtIn);
        EXPECT_TRUE(builtIn->isVisible());
    }
}

TEST_F(OnboardChooserTest, TheColumnKeepsToFiveHundredSixtyAndTheTermsTakeNoTap)
{
    for (const int width : {720, 1280}) {
        SCOPED_TRACE(width);
        OnboardScreen* chooser = openChooser(width);
        // With a column of 560, the left edge is expected at (720 - 560) / 2 = 80 and at (1280 -
        // 560) / 2 = 360. The button is 48 narrower than the column, 512.
        EXPECT_EQ(chooser->column()->width(), OnboardScreen::maxColumnWidth);
        EXPECT_NEAR(chooser->column()->mapTo(host.get(), QPoint(0, 0)).x(), (width - OnboardScreen::maxColumnWidth) / 2, 10);
        EXPECT_EQ(chooser->createButton()->height(), 56);
        EXPECT_EQ(chooser->createButton()->width(), chooser->column()->width() - 48);
        EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << clippingProblems(host.get()).join(u'\n').toStdString();
        EXPECT_EQ(chooser->termsLabel()->textInteractionFlags(), Qt::NoTextInteraction);
        // The depth is noted before the tap, so an opened page would show up as a difference, and
        // the launcher list covers an opened link.
        const int depth = navigator().depth();
        click(chooser->termsLabel());
        EXPECT_EQ(navigator().depth(), depth);
        EXPECT_TRUE(urlLauncher->launched.isEmpty());
        host.reset();
        wallet.reset();
    }
    // Narrower than the column (the chooser shown in a smaller view): the full width, and a
    // window shorter than the content scrolls.
    start();
    // This chooser is a window of its own outside the host. As a local object it is destroyed at
    // the end of the test, before the wallet and the configuration it uses.
    OnboardScreen narrow(wallet.get(), &admin);
    narrow.entryAnimation().setCurrentTime(OnboardScreen::entryMs);
    narrow.resize(420, 420);
    narrow.show();
    spinFor(20ms);
    EXPECT_EQ(narrow.column()->width(), 420);
    auto* scroll = narrow.findChild<QAbstractScrollArea*>(QStringLiteral("onboardScroll"));
    ASSERT_TRUE(scroll);
    // A maximum above 0 means that the content is taller than the view and can be scrolled.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    savePicture(narrow, QStringLiteral("onboard_chooser_narrow"));
}

// ---- the pages at several widths, and registration --------------------------------------------

TEST_F(OnboardingScreensTest, CreationAndImportKeepToTheirColumnAtEveryWidth)
{
    for (const int width : {720, 900, 1400}) {
        SCOPED_TRACE(width);
        start(width);
        CreateWalletScreen* create = openCreate(24);
        // All three widths are above 680, so 640 is expected each time and the grid and button
        // should be about 600 wide, give or take 16.
        const int expected = width > 680 ? 640 : width;
        EXPECT_EQ(create->continueButton()->window(), host.get());
        QWidget* grid = create->findChild<QWidget*>(QStringLiteral("seedGrid"));
        EXPECT_NEAR(grid->width(), expected - 40, 16);
        EXPECT_TRUE(clippingProblems(host.get()).isEmpty()) << clippingProblems(host.get()).join(u'\n').toStdString();
        // The import screen opens on top of the creation screen in the same host, so one pass
        // measures both.
        ImportWalletScreen* import = openImport();
        EXPECT_EQ(import->submitButton()->objectName(), QStringLiteral("import_wallet_submit_button"));
        EXPECT_NEAR(import->submitButton()->width(), expected - 40, 16);
        EXPECT_EQ(import->submitButton()->height(), 52);
        host.reset();
        wallet.reset();
    }
    start(390);
    QPointer<WalletProvider> w(wallet.get());
    // Created without a parent or a route, so no other object owns it and the test deletes it
    // itself.
    auto* loading = new CreateWalletScreen(w, 12);
    loading->resize(390, 800);
    savePicture(*loading, QStringLiteral("create_wallet_loading"));
    delete loading;
}

TEST_F(OnboardingScreensTest, BothScreensHoldScreenCaptureProtectionWhileOpen)
{
    // The protection state is shared by the whole process. It is reset before and after, so that
    // neither earlier nor later tests are affected.
    ScreenSecurityService::resetForTests();
    start();
    pushPage<QWidget>([] { return new QLabel(QStringLiteral("chooser")); });
    // The page beneath asks for no protection, so whatever is seen later comes from the screen on
    // top.
    EXPECT_FALSE(ScreenSecurityService::shouldEnableNativeSecure());
    for (const bool create : {true, false}) {
        SCOPED_TRACE(create);
        QPointer<QWidget> screen = create ? static_cast<QWidget*>(openCreate(12)) : static_cast<QWidget*>(openImport());
        EXPECT_TRUE(spinUntil([] { return ScreenSecurityService::shouldEnableNativeSecure(); }));
        navigator().pop();
        // The page must be gone and its hold released. If a hold stayed behind, the check in the
        // second pass would succeed without the import screen doing anything.
        EXPECT_TRUE(spinUntil([&] {
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !screen && !ScreenSecurityService::shouldEnableNativeSecure();
        }));
    }
    ScreenSecurityService::resetForTests();
}

TEST_F(OnboardingScreensTest, RegistrationMakesTheThreeEntriesReady)
{
    ProviderGraph graph;
    registerOnboardingScreens(ScreenRegistry::instance(), graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    EXPECT_TRUE(registry.onboardScreen.isReady());
    EXPECT_TRUE(registry.createWalletScreen.isReady());
    EXPECT_TRUE(registry.importWalletScreen.isReady());
    // build() hands over a bare widget, so the test takes ownership. Without a chosen length the
    // registered creation screen uses 12 words.
    std::unique_ptr<QWidget> create(registry.createWalletScreen.build());
    ASSERT_TRUE(qobject_cast<CreateWalletScreen*>(create.get()));
    EXPECT_EQ(static_cast<CreateWalletScreen*>(create.get())->wordCount(), 12);
    std::unique_ptr<QWidget> import(registry.importWalletScreen.build());
    EXPECT_TRUE(qobject_cast<ImportWalletScreen*>(import.get()));
    std::unique_ptr<QWidget> chooser(registry.onboardScreen.build());
    EXPECT_TRUE(qobject_cast<OnboardScreen*>(chooser.get()));
    // The widgets are destroyed while the graph still exists, and the spin afterwards lets pending
    // work finish before the graph goes too.
    create.reset();
    import.reset();
    chooser.reset();
    spinFor(20ms);
}

TEST_F(OnboardingScreensTest, WithoutTheAppShellSuccessShowsAPlainPageBehindTheLock)
{
    // Empties the registry, so that no app shell is registered when the import succeeds.
    ScreenRegistry::resetForTesting();
    start();
    ImportWalletScreen* screen = openImport();
    typePhrase(screen, kAbandon);
    submit(screen);
    ASSERT_TRUE(spinUntil([&] {
        // The new page has to replace the whole stack, with the lock around it even though its
        // content is only a placeholder. The cast of the page to the lock wrapper fails until that
        // route is in place.
        if (navigator().depth() != 1) return false;
        auto* wrapper = qobject_cast<AppLockWrapper*>(navigator().currentRoute()->page());
        return wrapper && qobject_cast<UnavailableScreenPage*>(wrapper->child());
    }, 10s));
}

} // namespace
} // namespace corvane
