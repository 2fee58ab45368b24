#include "features/referral/referral_screen.h"
#include "platform/share_service.h"
#include "ui_kit/components/qr_code_view.h"
#include "ui_kit/components/wallet_action_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_kit/snack_bar_host.h"
#include "ui_test_support.h"

#include <QLabel>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

class RecordingShare : public ShareService {
public:
    bool copies = false;
    QList<QPair<QString, QString>> shared;
    QCoro::Task<bool> shareText(QString text, QString subject) override
    {
        shared.append({text, subject});
        co_return true;
    }
    QCoro::Task<bool> shareFiles(QStringList, QString, QString) override { co_return false; }
    bool copiesTextInstead() const override { return copies; }
};

const QByteArray kAddress = QByteArray::fromHex("5a3f9c00000000000000000000000000000000ab");

class ReferralScreenTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        share = std::make_shared<RecordingShare>();
        ShareService::install(share);
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(720, 900);
        host->show();
        QObject::connect(host->snackBars(), &SnackBarHost::shown, [this](const QString& m) { notices.append(m); });
    }
    void TearDown() override
    {
        host.reset();
        ShareService::install(nullptr);
        UiTest::TearDown();
    }
    ReferralScreen* open(std::optional<QByteArray> address)
    {
        host->navigator()->push(ReferralScreen::route([address] { return address; }));
        auto* screen = qobject_cast<ReferralScreen*>(host->navigator()->currentRoute()->page());
        if (screen) await(screen->loaded());
        QApplication::processEvents();
        return screen;
    }
    static QStringList visibleTexts(const QWidget* root)
    {
        QStringList all;
        for (const QLabel* label : root->findChildren<QLabel*>()) {
            if (label->isVisibleTo(root)) all.append(label->text());
        }
        return all;
    }
    static WalletActionButtonShell* actionButton(QWidget* root, const QString& label)
    {
        for (auto* b : root->findChildren<WalletActionButtonShell*>()) {
            if (b->text() == label || b->accessibleName() == label) return b;
        }
        return nullptr;
    }
    static QString codeShown(const QWidget* screen)
    {
        static const QRegularExpression form(QStringLiteral("^(0x[0-9a-f]{4}-[A-Za-z0-9]{4}|\u2014)$"));
        for (const QLabel* label : screen->findChildren<QLabel*>()) {
            if (form.match(label->text()).hasMatch()) return label->text();
        }
        return {};
    }

    std::shared_ptr<RecordingShare> share;
    std::unique_ptr<OverlayHost> host;
    QStringList notices;
};

TEST_F(ReferralScreenTest, WithoutAccountOrCodeShowsDashNoQrAndTheButtonsDoNothing)
{
    ReferralScreen* screen = open(std::nullopt);
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(screen->isLoading());
    const QStringList shown = visibleTexts(screen);
    for (const char* text : {"Referral Program", "Zdieľaj a zarábaj", "Môj referral kód", "Pozvaní používatelia"}) {
        EXPECT_TRUE(shown.contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_EQ(codeShown(screen), QStringLiteral("\u2014"));
    EXPECT_FALSE(shown.contains(QStringLiteral("QR kód pre zdieľanie")));
    EXPECT_FALSE(screen->findChild<QrCodeView*>()->isVisibleTo(screen));

    WalletActionButtonShell* copy = actionButton(screen, QStringLiteral("Kopírovať"));
    WalletActionButtonShell* shareButton = actionButton(screen, QStringLiteral("Zdieľať"));
    ASSERT_TRUE(copy && shareButton);
    EXPECT_TRUE(copy->isEnabled());
    EXPECT_TRUE(shareButton->isEnabled());
    QTest::mouseClick(copy, Qt::LeftButton);
    QTest::mouseClick(shareButton, Qt::LeftButton);
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(clipboard->history.isEmpty());
    EXPECT_TRUE(share->shared.isEmpty());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_FALSE(prefs->contains(ReferralService::kMyCodeKey));
    savePicture(*host, QStringLiteral("referral_screen_no_code"));
}

TEST_F(ReferralScreenTest, GeneratesOnceKeepsTheCodeAndAfterWalletRemovalMakesANewOne)
{
    for (int i = 0; i < 3; ++i) prefs->setStringList(ReferralService::kUsedCodesKey, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    ReferralScreen* screen = open(kAddress);
    const QString code = codeShown(screen);
    ASSERT_TRUE(code.startsWith(QStringLiteral("0x5a3f-"))) << code.toStdString();
    EXPECT_EQ(prefs->getString(ReferralService::kMyCodeKey), code);
    EXPECT_TRUE(visibleTexts(screen).contains(QStringLiteral("QR kód pre zdieľanie")));
    auto* qr = screen->findChild<QrCodeView*>();
    EXPECT_TRUE(qr->isVisibleTo(screen));
    EXPECT_EQ(qr->text(), QStringLiteral("app://ref/") + code);
    EXPECT_EQ(qr->sizeHint(), QSize(180, 180));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("referralCount"))->text(), QStringLiteral("3"));
    savePicture(*host, QStringLiteral("referral_screen_with_code"));

    host->navigator()->pop();
    ReferralScreen* again = open(kAddress);
    EXPECT_EQ(codeShown(again), code);

    host->navigator()->pop();
    prefs->clear();
    std::optional<QString> fresh;
    for (int attempt = 0; attempt < 5 && (!fresh || *fresh == code); ++attempt) {
        prefs->clear();
        ReferralScreen* after = open(kAddress);
        fresh = codeShown(after);
        host->navigator()->pop();
    }
    ASSERT_TRUE(fresh.has_value());
    EXPECT_NE(*fresh, code) << "a cleared store gives a new random code";
    EXPECT_TRUE(fresh->startsWith(QStringLiteral("0x5a3f-")));
}

TEST_F(ReferralScreenTest, CopyAndShareHandOutTheCodeAndLink)
{
    prefs->setString(ReferralService::kMyCodeKey, QStringLiteral("0x5a3f-Qk7Z"));
    ReferralScreen* screen = open(std::nullopt);
    EXPECT_EQ(codeShown(screen), QStringLiteral("0x5a3f-Qk7Z")) << "a stored code shows without an account";

    QTest::mouseClick(actionButton(screen, QStringLiteral("Kopírovať")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !notices.isEmpty(); }));
    EXPECT_EQ(clipboard->history, QStringList({QStringLiteral("0x5a3f-Qk7Z")}));
    EXPECT_EQ(notices.last(), QStringLiteral("Referral code copied!"));

    QTest::mouseClick(actionButton(screen, QStringLiteral("Zdieľať")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !share->shared.isEmpty(); }));
    EXPECT_EQ(share->shared.first().first,
              QStringLiteral("Join me on this wallet! Use my referral code: 0x5a3f-Qk7Z\napp://ref/0x5a3f-Qk7Z"));
    EXPECT_EQ(share->shared.first().second, QStringLiteral("Referral Invitation"));
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(notices.size(), 1) << "a real share sheet needs no notice";

    share->copies = true;
    QTest::mouseClick(actionButton(screen, QStringLiteral("Zdieľať")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return notices.size() == 2; }));
    EXPECT_TRUE(notices.last().contains(QStringLiteral("copied to the clipboard")));
}

TEST_F(ReferralScreenTest, ALoadFailureEndsLoadingWithNoCodeAndNoCount)
{
    prefs->setStringList(ReferralService::kUsedCodesKey, {QStringLiteral("a")});
    prefs->failWrites = true;
    ReferralScreen* screen = open(kAddress);
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(codeShown(screen), QStringLiteral("\u2014"));
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("referralCount"))->text(), QStringLiteral("0"));
}

} // namespace
