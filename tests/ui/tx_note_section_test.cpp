/*
 * Drives the transaction note widget through its buttons and editor, and checks what ends up in
 * the preferences store under tx_note_ followed by the hash. A widget case opens a section, waits
 * for its first load, then clicks and types, comparing the label, the editor and the stored value.
 * Cases seed and read the inherited prefs store; the failure case installs other stores and puts
 * prefs back at its end. Some cases also call the service singleton directly, to pin its key rules
 * without the widget.
 */
#include "features/notes/transaction_note_service.h"
#include "features/notes/tx_note_section.h"
#include "platform/preferences_store.h"
#include "support/memory_preferences_store.h"
#include "ui_kit/components/filled_button.h"
#include "ui_test_support.h"
#include "utils/errors.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

/// A store whose note writes land and then throw, as a disk that fails while syncing.
class LandThenThrowStore : public MemoryPreferencesStore {
public:
    // The base write runs first, so the value is already stored when the exception leaves. Code
    // that judged the save by reading the store back would take it for a success.
    void setString(const QString& key, const QString& value) override
    {
        MemoryPreferencesStore::setString(key, value);
        throw StorageError(QStringLiteral("sync failed"));
    }
};

class TxNoteSectionTest : public UiTest {
protected:
    // Returns only after the first load has finished and the pending events have run, so callers
    // can read the label and loadedNote() at once. The caller owns the section.
    std::unique_ptr<TxNoteSection> open(const QString& hash)
    {
        auto section = std::make_unique<TxNoteSection>(hash);
        section->resize(640, 240);
        section->show();
        await(section->loaded());
        QApplication::processEvents();
        return section;
    }
    // Matches the exact text and skips hidden buttons, so a non-null result also means that the
    // button is on offer in the current mode.
    static Pressable* pressable(QWidget* root, const QString& label)
    {
        for (auto* b : root->findChildren<Pressable*>())
            if (b->text() == label && b->isVisibleTo(root)) return b;
        return nullptr;
    }
    static QString shownText(QWidget* root) { return root->findChild<QLabel*>("noteText")->text(); }
    void save(TxNoteSection& section, const QString& text)
    {
        // Expects a section that is not being edited: the button that opens the editor is chosen
        // by whether a note is loaded.
        QTest::mouseClick(pressable(&section, section.loadedNote() ? "Edit" : "Add a note..."), Qt::LeftButton);
        section.editor()->setPlainText(text);
        // A watcher of this save alone: a connection over this frame's locals would outlive it
        // and let the next save write into a dead frame.
        QSignalSpy finished(&section, &TxNoteSection::saveFinished);
        QTest::mouseClick(pressable(&section, "Done"), Qt::LeftButton);
        // Waits for the signal and not for editing to end, because a failed save also finishes but
        // leaves the editor open. A timeout ends only this helper, not the calling case.
        ASSERT_TRUE(spinUntil([&] { return finished.count() > 0; }));
    }
};

TEST_F(TxNoteSectionTest, NotesAreStoredTrimmedAndABlankNoteRemovesTheEntry)
{
    auto section = open("0xabc");
    EXPECT_EQ(shownText(section.get()), "Tap \"Add a note...\" to annotate this transaction.");
    ASSERT_TRUE(pressable(section.get(), "Add a note..."));
    savePicture(*section, "transaction_note_empty");

    save(*section, "  rent for March \n");
    EXPECT_FALSE(section->isEditing());
    EXPECT_EQ(prefs->getString("tx_note_0xabc"), "rent for March");
    EXPECT_EQ(shownText(section.get()), "rent for March");
    EXPECT_TRUE(pressable(section.get(), "Edit"));
    savePicture(*section, "transaction_note_viewed");

    // Four spaces trim to nothing, so the entry is removed. contains() is asked because it tells a
    // removed entry from one holding an empty text.
    save(*section, "    ");
    EXPECT_FALSE(prefs->contains("tx_note_0xabc"));
    EXPECT_EQ(section->loadedNote(), std::nullopt);
    EXPECT_TRUE(pressable(section.get(), "Add a note..."));
    EXPECT_EQ(shownText(section.get()), "Tap \"Add a note...\" to annotate this transaction.");
}

TEST_F(TxNoteSectionTest, CancelRestoresTheLastNoteAndEditingTakesTheFocus)
{
    prefs->setString("tx_note_0xabc", "gift");
    auto section = open("0xabc");
    EXPECT_EQ(shownText(section.get()), "gift");
    QTest::mouseClick(pressable(section.get(), "Edit"), Qt::LeftButton);
    EXPECT_TRUE(section->isEditing());
    EXPECT_TRUE(section->editor()->isVisible());
    EXPECT_EQ(section->editor()->toPlainText(), "gift");
    EXPECT_EQ(section->editor()->placeholderText(), "Add a personal note for this transaction...");
    // The result "gift" plus the typed text also pins that the cursor starts behind the existing
    // note.
    QTest::keyClicks(section->editor(), " for Anna");
    EXPECT_EQ(section->editor()->toPlainText(), "gift for Anna");
    savePicture(*section, "transaction_note_editing");
    QTest::mouseClick(pressable(section.get(), "Cancel"), Qt::LeftButton);
    EXPECT_FALSE(section->isEditing());
    EXPECT_EQ(section->editor()->toPlainText(), "gift");
    EXPECT_EQ(prefs->getString("tx_note_0xabc"), "gift");

    // The field grows with the text, up to three lines.
    QTest::mouseClick(pressable(section.get(), "Edit"), Qt::LeftButton);
    const int oneLine = section->editor()->height();
    section->editor()->setPlainText("a\nb");
    const int twoLines = section->editor()->height();
    // Six lines give the capped height. Three lines must later give the same height while two gave
    // less, which places the cap at exactly three.
    section->editor()->setPlainText("a\nb\nc\nd\ne\nf");
    const int many = section->editor()->height();
    EXPECT_GT(twoLines, oneLine);
    EXPECT_GT(many, twoLines);
    section->editor()->setPlainText("a\nb\nc");
    EXPECT_EQ(section->editor()->height(), many);
}

TEST_F(TxNoteSectionTest, ABlankHashNeverReachesTheStore)
{
    // These are the keys that plain joining would produce for an empty and a two-space hash. If a
    // blank hash were looked up, the section would load "stray".
    prefs->setString("tx_note_", "stray");
    prefs->setString("tx_note_  ", "stray");
    for (const QString& hash : {QString(), QStringLiteral("  ")}) {
        auto section = open(hash);
        EXPECT_EQ(section->loadedNote(), std::nullopt);
        // The label does take the typed text, so only the unchanged write count shows that the
        // note stayed inside the section.
        const int writes = prefs->writeCount;
        save(*section, "typed anyway");
        EXPECT_EQ(prefs->writeCount, writes);
        EXPECT_EQ(shownText(section.get()), "typed anyway");
    }
    EXPECT_EQ(await(TransactionNoteService::instance().getNote("  ")), std::nullopt);
}

TEST_F(TxNoteSectionTest, AStoreThatRefusesOrFailsAfterWritingSaysTheNoteWasNotSaved)
{
    for (int variant = 0; variant < 2; ++variant) {
        SCOPED_TRACE(variant);
        std::shared_ptr<MemoryPreferencesStore> store;
        if (variant == 0) {
            store = std::make_shared<MemoryPreferencesStore>();
            store->failWrites = true;
        } else {
            store = std::make_shared<LandThenThrowStore>();
        }
        PreferencesStore::install(store);
        auto section = open("0xdef");
        save(*section, "important");
        EXPECT_TRUE(section->isEditing()) << "stays in editing for another try";
        auto* error = section->findChild<QLabel*>("noteError");
        EXPECT_TRUE(error->isVisible());
        EXPECT_EQ(error->text(), "Note could not be saved.");
        // In the second variant the text has landed in the store, yet the section must still count
        // the note as unsaved because the call failed.
        EXPECT_EQ(section->loadedNote(), std::nullopt);
        EXPECT_EQ(section->editor()->toPlainText(), "important");
        if (variant == 0) savePicture(*section, "transaction_note_save_failed");

        // The next try succeeds once the store works again.
        store->failWrites = false;
        // The throwing store cannot be switched to working, so another one is installed under the
        // open section. The retry landing there shows that the store is looked up at save time.
        if (variant == 1) PreferencesStore::install(store = std::make_shared<MemoryPreferencesStore>());
        QTest::mouseClick(pressable(section.get(), "Done"), Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return !section->isEditing(); }));
        EXPECT_FALSE(section->findChild<QLabel*>("noteError")->isVisible());
        EXPECT_EQ(store->getString("tx_note_0xdef"), "important");
    }
    PreferencesStore::install(prefs);
}

TEST_F(TxNoteSectionTest, TheServiceKeysByTheExactHash)
{
    TransactionNoteService& notes = TransactionNoteService::instance();
    // The hash is not case-folded: 0xAbC and 0xabc hold separate notes and 0xABC finds neither,
    // while the note text is still trimmed.
    await(notes.setNote("0xAbC", " one "));
    await(notes.setNote("0xabc", "two"));
    EXPECT_EQ(await(notes.getNote("0xAbC")), "one");
    EXPECT_EQ(await(notes.getNote("0xabc")), "two");
    EXPECT_EQ(await(notes.getNote("0xABC")), std::nullopt);
    // Two sections of the same hash show the same note.
    auto first = open("0xabc");
    auto second = open("0xabc");
    EXPECT_EQ(shownText(first.get()), "two");
    EXPECT_EQ(shownText(second.get()), "two");
}

} // namespace
