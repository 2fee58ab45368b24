// The address book screen, driven through its widgets over the stored contacts.
#include "core/chains.h"
#include "core/repositories/contacts_repository_impl.h"
#include "features/contacts/contacts_screen.h"
#include "screens/screen_registry.h"
#include "state/provider_graph.h"
#include "state/wallet_provider.h"
#include "support/coro.h"
#include "support/send_wallet_fixture.h"
#include "support/wallet_provider_prices_test_access.h"
#include "ui_kit/components/empty_state.h"
#include "ui_kit/components/page_app_bar.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_switch.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

namespace corvane::test {
namespace {

constexpr const char* kVitalik = "0xd8dA6BF26964aF9D7eEd9e03E53415D37aA96045";
constexpr const char* kOther = "0x000000000000000000000000000000000000dEaD";

/// The real store behind a door that counts loads and can make a save land and then fail.
class ObservedContacts : public ContactsRepository {
public:
    ContactsRepositoryImpl store;
    int loads = 0;
    bool failAfterSave = false;

    QCoro::Task<QList<WalletContactModel>> loadContacts(std::optional<qint64> chainId, QString query) override
    {
        ++loads;
        co_return co_await store.loadContacts(chainId, query);
    }
    QCoro::Task<std::optional<WalletContactModel>> findByAddress(QString address, qint64 chainId) override
    {
        co_return co_await store.findByAddress(address, chainId);
    }
    QCoro::Task<void> upsertContact(QString address, qint64 chainId, QString label, bool favorite, bool trusted) override
    {
        co_await store.upsertContact(address, chainId, label, favorite, trusted);
        if (failAfterSave) throw std::runtime_error("preferences write reported a failure");
    }
    QCoro::Task<void> replaceContact(QString oldAddress, qint64 chainId, QString address, QString label, bool favorite,
                                     bool trusted) override
    {
        co_await store.replaceContact(oldAddress, chainId, address, label, favorite, trusted);
        if (failAfterSave) throw std::runtime_error("preferences write reported a failure");
    }
    QCoro::Task<void> removeContact(QString address, qint64 chainId) override
    {
        co_await store.removeContact(address, chainId);
    }
    QCoro::Task<void> setFavorite(QString address, qint64 chainId, bool favorite) override
    {
        co_await store.setFavorite(address, chainId, favorite);
    }
    QCoro::Task<void> setTrusted(QString address, qint64 chainId, bool trusted) override
    {
        co_await store.setTrusted(address, chainId, trusted);
    }
    QCoro::Task<QList<RecentRecipientModel>> loadRecentRecipients(qint64 chainId, int limit) override
    {
        co_return co_await store.loadRecentRecipients(chainId, limit);
    }
    QCoro::Task<void> addRecentRecipient(QString address, qint64 chainId) override
    {
        co_await store.addRecentRecipient(address, chainId);
    }
    QCoro::Task<int> mergeImportedContacts(QList<WalletContactModel> imported, bool keepImportedTrust) override
    {
        co_return co_await store.mergeImportedContacts(imported, keepImportedTrust);
    }
};

class ContactsScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        wallet = std::make_unique<WalletProvider>(withoutPassLoads());
        ASSERT_TRUE(spinUntil([&] { return !wallet->isBootstrapping(); }));
        WalletProviderPricesTestAccess{*wallet}.setChain(Chains::tryByChainId(1).value());
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(900, 800);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
        host->navigator()->push(new Route([] { return new QWidget; }, QStringLiteral("root")));
        repository = std::make_shared<ObservedContacts>();
    }
    void TearDown() override
    {
        host.reset();
        wallet.reset();
        UiTest::TearDown();
    }

    ContactsScreen& open(bool picker = false, std::optional<qint64> chainId = std::nullopt)
    {
        ContactsScreen::Options options;
        options.repository = repository;
        auto* created = new ContactsScreen(*wallet, picker, chainId, options);
        route = host->navigator()->push(new WalletPageRoute([created] { return created; }, QStringLiteral("contacts")));
        screen = created;
        EXPECT_TRUE(spinUntil([&] { return !screen->isLoading(); }));
        return *created;
    }
    void reloadAndWait()
    {
        await(screen->reloadContacts());
    }
    void store(const QString& address, const QString& label, bool trusted = false, bool favorite = false,
               qint64 chainId = 1)
    {
        await(repository->store.upsertContact(address, chainId, label, favorite, trusted));
    }
    QList<WalletContactModel> stored(qint64 chainId = 1) { return await(repository->store.loadContacts(chainId)); }

    QList<QWidget*> cards() const { return screen->findChildren<QWidget*>(QStringLiteral("contactCard")); }
    QStringList shown(const char* name) const
    {
        QStringList texts;
        for (StyledLabel* l : screen->findChildren<StyledLabel*>(QString::fromLatin1(name))) texts.append(l->text());
        return texts;
    }
    /// Opens the menu of the card at `index` and gives its entries.
    QMenu* openMenu(int index)
    {
        spinFor(std::chrono::milliseconds(10));
        QList<QWidget*> buttons = screen->findChildren<QWidget*>(QStringLiteral("contactMenuButton"));
        EXPECT_GT(buttons.size(), index);
        QTest::mouseClick(buttons.at(index), Qt::LeftButton);
        return screen->findChild<QMenu*>(QStringLiteral("contactMenu"));
    }
    static QStringList entries(QMenu* menu)
    {
        QStringList texts;
        for (QAction* a : menu->actions()) texts.append(a->text());
        return texts;
    }
    static void choose(QMenu* menu, const QString& text)
    {
        for (QAction* a : menu->actions()) {
            if (a->text() == text) {
                a->trigger();
                menu->setObjectName(QString());
                menu->close();
                return;
            }
        }
        ADD_FAILURE() << "no entry " << text.toStdString();
    }
    QWidget* dialog(const char* name) const
    {
        for (Overlay* o : host->overlays()) {
            if (o->content()->objectName() == QLatin1String(name)) return o->content();
        }
        return nullptr;
    }
    template <typename T>
    T* in(QWidget* parent, const char* name) const
    {
        return parent ? parent->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    QString lastNotice() const { return notices.isEmpty() ? QString() : notices.last(); }

    std::unique_ptr<WalletProvider> wallet;
    std::unique_ptr<OverlayHost> host;
    std::shared_ptr<ObservedContacts> repository;
    QPointer<ContactsScreen> screen;
    Route* route = nullptr;
    QStringList notices;
};

TEST_F(ContactsScreenTest, EmptyThenListedWithShortFormsAndTrustedAvatars)
{
    ContactsScreen& contacts = open();
    EXPECT_EQ(screen->findChild<PageAppBar*>()->titleLabel()->text(), "Address Book");
    auto* empty = screen->findChild<EmptyState*>(QStringLiteral("contactsEmptyState"));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->titleLabel()->text(), "No contacts yet");
    EXPECT_EQ(empty->messageLabel()->text(), "Add trusted recipients to make sending safer and faster.");
    EXPECT_EQ(shown("contactsChainName"), QStringList{"Contacts for " + wallet->currentChain().name});
    EXPECT_EQ(shown("contactsChainId"), QStringList{"Chain ID: 1"});
    savePicture(*host, QStringLiteral("contacts_screen_empty"));

    store("abcdefghijklmn", "Fourteen");
    store("abcdefghijklmno", "Fifteen", true);
    store(kVitalik, "Zed", false, true);
    store(kOther, "Elsewhere", false, false, 137);
    reloadAndWait();
    ASSERT_EQ(cards().size(), 3);
    EXPECT_EQ(shown("contactTitle"), (QStringList{"Zed", "Fifteen", "Fourteen"})) << "favourites first, then by label";
    EXPECT_EQ(shown("contactSubtitle"), (QStringList{"0xd8dA6B...A96045", "abcdefgh...jklmno", "abcdefghijklmn"}));
    for (int width : {720, 900, 1280}) {
        host->resize(width, 800);
        spinFor(std::chrono::milliseconds(10));
        for (QWidget* card : cards()) {
            const QRect inWindow(card->mapTo(host.get(), QPoint(0, 0)), card->size());
            EXPECT_GE(inWindow.left(), 0) << width;
            EXPECT_LE(inWindow.right(), width) << width;
            EXPECT_GE(card->width(), 300) << width;
        }
    }
    host->resize(900, 800);
    spinFor(std::chrono::milliseconds(10));
    savePicture(*host, QStringLiteral("contacts_screen_listed"));

    // A tap outside picker mode does nothing; there is no "Use recipient".
    QTest::mouseClick(cards().at(0), Qt::LeftButton);
    EXPECT_EQ(host->navigator()->depth(), 2);
    QMenu* menu = openMenu(0);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu), (QStringList{"Edit", "Unpin favorite", "Mark trusted", "Delete contact"}));
    choose(menu, "Mark trusted");
    ASSERT_TRUE(spinUntil([&] { return stored().at(0).isTrusted; }));
    ASSERT_TRUE(spinUntil([&] { return !contacts.isLoading() && contacts.contacts().at(0).isTrusted; }));
    EXPECT_EQ(entries(openMenu(0)), (QStringList{"Edit", "Unpin favorite", "Remove trusted", "Delete contact"}));
}

TEST_F(ContactsScreenTest, PickerModeReturnsTheAddressFromATapAndFromTheMenu)
{
    store(kVitalik, "Vitalik");
    store(kOther, "Dead");
    for (bool fromMenu : {false, true}) {
        SCOPED_TRACE(fromMenu);
        ContactsScreenOptions options;
        options.repository = repository;
        auto* created = new ContactsScreen(*wallet, true, std::nullopt, options);
        screen = created;
        QCoro::Task<QVariant> picking =
            host->navigator()->pushForResult(new WalletPageRoute([created] { return created; }, "contacts"));
        ASSERT_TRUE(spinUntil([&] { return screen && !screen->isLoading(); }));
        EXPECT_EQ(screen->findChild<PageAppBar*>()->titleLabel()->text(), "Select Recipient");
        if (!fromMenu) savePicture(*host, QStringLiteral("contacts_screen_picker"));
        ASSERT_EQ(cards().size(), 2);
        if (fromMenu) {
            QMenu* menu = openMenu(1);
            EXPECT_EQ(entries(menu).value(0), "Use recipient");
            choose(menu, "Use recipient");
        } else {
            QTest::mouseClick(cards().at(1), Qt::LeftButton);
        }
        const QVariant result = await(std::move(picking));
        EXPECT_EQ(result.toString(), kVitalik);
        EXPECT_EQ(host->navigator()->depth(), 1);
    }
}

TEST_F(ContactsScreenTest, TheAddDialogRefusesMissingAndForeignInputAndUpdatesAnAddressInOtherCase)
{
    store(kVitalik, "Old label");
    open();
    QTest::mouseClick(screen->findChild<QWidget*>(QStringLiteral("contactsAddButton")), Qt::LeftButton);
    QWidget* add = dialog("contactEditDialog");
    ASSERT_NE(add, nullptr);
    savePicture(*host, QStringLiteral("contacts_screen_add_dialog"));
    auto* label = in<QLineEdit>(add, "contactLabelField");
    auto* address = in<QLineEdit>(add, "contactAddressField");
    auto* save = in<QWidget>(add, "contactSaveButton");

    struct Refused {
        const char* label;
        QString address;
        QString notice;
    };
    const QString foreign = "Invalid address for " + wallet->currentChain().name;
    for (const Refused& c : {Refused{"   ", kOther, "Label and address are required"},
                             Refused{"Somebody", "  ", "Label and address are required"},
                             Refused{"Somebody", "bc1qw508d6qejxtdg4y5r3zarvary0c5xw7kv8f3t4", foreign}}) {
        label->setText(c.label);
        address->setText(c.address);
        QTest::mouseClick(save, Qt::LeftButton);
        spinFor(std::chrono::milliseconds(10));
        EXPECT_EQ(lastNotice(), c.notice);
        EXPECT_NE(dialog("contactEditDialog"), nullptr) << "the dialog stays open";
    }
    EXPECT_EQ(stored().size(), 1);

    label->setText("  New label ");
    address->setText(QString(kVitalik).toLower());
    QTest::mouseClick(save, Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog("contactEditDialog") == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading() && shown("contactTitle") == QStringList{"New label"}; }));
    const QList<WalletContactModel> after = stored();
    ASSERT_EQ(after.size(), 1) << "the stored address in other letter case is the same contact";
    EXPECT_EQ(after.at(0).address, kVitalik);
}

TEST_F(ContactsScreenTest, AnEditReplacesTheContactAndCanClearItsTrust)
{
    store(kVitalik, "Exchange", true, true);
    store(kOther, "Burn");
    open();
    ASSERT_EQ(shown("contactTitle").value(0), "Exchange");
    choose(openMenu(0), "Edit");
    QWidget* edit = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (edit = dialog("contactEditDialog")) != nullptr; }));
    EXPECT_EQ(in<QLineEdit>(edit, "contactLabelField")->text(), "Exchange");
    EXPECT_EQ(in<QLineEdit>(edit, "contactAddressField")->text(), kVitalik);
    auto* trusted = in<WalletSwitch>(edit, "contactTrustedSwitch");
    EXPECT_TRUE(trusted->isChecked());
    savePicture(*host, QStringLiteral("contacts_screen_edit_dialog"));

    const QString moved = "0x1111111111111111111111111111111111111111";
    QTest::mouseClick(trusted, Qt::LeftButton);
    EXPECT_FALSE(trusted->isChecked());
    in<QLineEdit>(edit, "contactAddressField")->setText(moved);
    QTest::mouseClick(in<QWidget>(edit, "contactSaveButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog("contactEditDialog") == nullptr; }));
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading() && screen->contacts().size() == 2; }));

    QList<WalletContactModel> after = stored();
    ASSERT_EQ(after.size(), 2) << "one entry for the edited contact";
    const auto edited = std::find_if(after.begin(), after.end(), [](const auto& c) { return c.label == "Exchange"; });
    ASSERT_NE(edited, after.end());
    EXPECT_EQ(edited->address, moved);
    EXPECT_FALSE(edited->isTrusted) << "turning trust off counts";
    EXPECT_TRUE(edited->isFavorite);
    EXPECT_FALSE(await(repository->store.findByAddress(kVitalik, 1)).has_value());
}

TEST_F(ContactsScreenTest, ASaveThatLandsAndThenFailsKeepsTheDialogAndItsInput)
{
    store(kVitalik, "Exchange", true);
    open();
    repository->failAfterSave = true;
    choose(openMenu(0), "Edit");
    QWidget* edit = nullptr;
    ASSERT_TRUE(spinUntil([&] { return (edit = dialog("contactEditDialog")) != nullptr; }));
    in<QLineEdit>(edit, "contactLabelField")->setText("Renamed");
    QTest::mouseClick(in<QWidget>(edit, "contactSaveButton"), Qt::LeftButton);
    spinFor(std::chrono::milliseconds(30));
    ASSERT_NE(dialog("contactEditDialog"), nullptr);
    EXPECT_EQ(in<QLineEdit>(edit, "contactLabelField")->text(), "Renamed");
    // The write itself landed; saving again converges instead of adding a second entry.
    repository->failAfterSave = false;
    QTest::mouseClick(in<QWidget>(edit, "contactSaveButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return dialog("contactEditDialog") == nullptr; }));
    const QList<WalletContactModel> after = stored();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after.at(0).label, "Renamed");
}

TEST_F(ContactsScreenTest, DeletingAsksFirstAndADismissedOrCancelledQuestionKeepsTheContact)
{
    store(kVitalik, "Exchange");
    open();
    const auto ask = [&]() -> QWidget* {
        choose(openMenu(0), "Delete contact");
        QWidget* question = nullptr;
        EXPECT_TRUE(spinUntil([&] { return (question = dialog("deleteContactDialog")) != nullptr; }));
        return question;
    };
    QWidget* question = ask();
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(in<StyledLabel>(question, "deleteContactText")->text(), "Remove \"Exchange\" from your address book?");
    savePicture(*host, QStringLiteral("contacts_screen_delete_dialog"));
    EXPECT_TRUE(host->popTop()) << "Escape dismisses it";
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(stored().size(), 1);

    question = ask();
    QTest::mouseClick(in<QWidget>(question, "deleteCancelButton"), Qt::LeftButton);
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(stored().size(), 1);

    question = ask();
    QTest::mouseClick(in<QWidget>(question, "deleteConfirmButton"), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return stored().isEmpty(); }));
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading() && cards().isEmpty(); }));
    EXPECT_TRUE(screen->findChild<EmptyState*>(QStringLiteral("contactsEmptyState"))->isVisible());
}

TEST_F(ContactsScreenTest, SearchReloadsOncePerPauseAndClosingCancelsAPendingOne)
{
    store(kVitalik, "Exchange");
    store(kOther, "Burn");
    ContactsScreen& contacts = open();
    const int before = repository->loads;
    QTest::keyClicks(contacts.searchField(), "burn");
    EXPECT_EQ(repository->loads, before) << "nothing while typing";
    ASSERT_TRUE(spinUntil([&] { return repository->loads == before + 1 && !contacts.isLoading(); }));
    spinFor(std::chrono::milliseconds(400));
    EXPECT_EQ(repository->loads, before + 1) << "one reload for the burst";
    EXPECT_EQ(shown("contactTitle"), QStringList{"Burn"});

    const int searched = repository->loads;
    QTest::keyClicks(contacts.searchField(), "zzz");
    ASSERT_TRUE(spinUntil([&] { return repository->loads == searched + 1 && !contacts.isLoading(); }));
    EXPECT_TRUE(screen->findChild<EmptyState*>(QStringLiteral("contactsEmptyState"))->isVisible())
        << "no match also reads as no contacts";

    const int pending = repository->loads;
    QTest::keyClicks(contacts.searchField(), "x");
    host->navigator()->pop();
    spinFor(std::chrono::milliseconds(500));
    EXPECT_TRUE(screen.isNull());
    EXPECT_EQ(repository->loads, pending) << "the pending reload never ran";
}

TEST_F(ContactsScreenTest, AChainArgumentDrivesTheListWhileTheHeaderFollowsTheSelectedChain)
{
    store(kVitalik, "Mainnet friend", false, false, 1);
    store(kOther, "Polygon friend", false, false, 137);
    open(false, 137);
    EXPECT_EQ(shown("contactTitle"), QStringList{"Polygon friend"});
    EXPECT_EQ(shown("contactsChainId"), QStringList{"Chain ID: 137"});
    EXPECT_EQ(shown("contactsChainName"), QStringList{"Contacts for " + wallet->currentChain().name});
}

TEST_F(ContactsScreenTest, TheRegistryBuildsThePickerWithItsChain)
{
    ScreenRegistry::resetForTesting();
    ProviderGraph graph;
    // The graph's wallet reads the secure store as it starts: let it finish inside this test.
    ASSERT_TRUE(spinUntil([&] { return !graph.walletProvider().isBootstrapping(); }));
    registerLandedScreens(ScreenRegistry::instance(), graph);
    ScreenRegistry& registry = ScreenRegistry::instance();
    ASSERT_TRUE(registry.contactsScreen.isReady());
    std::unique_ptr<QWidget> built(registry.contactsScreen.build(true, 137));
    auto* contacts = qobject_cast<ContactsScreen*>(built.get());
    ASSERT_NE(contacts, nullptr);
    EXPECT_TRUE(contacts->isPickerMode());
    EXPECT_EQ(contacts->activeChainId(), 137);
    ScreenRegistry::resetForTesting();
}

} // namespace
} // namespace corvane::test
