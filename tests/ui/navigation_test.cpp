#include "ui_kit/components/filled_button.h"
#include "ui_kit/navigation/navigator.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/navigation/wallet_page_route.h"
#include "ui_test_support.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

/// A page that says its name and has a field whose text shows whether its state survived.
class NamedPage : public QWidget {
public:
    explicit NamedPage(const QString& name)
    {
        setObjectName(name);
        auto* column = new QVBoxLayout(this);
        column->addWidget(new QLabel(name, this));
        field = new QLineEdit(this);
        column->addWidget(field);
    }
    QLineEdit* field;
};

Route* pageRoute(const QString& name) { return new WalletPageRoute([name] { return new NamedPage(name); }, name); }

/// The name of the page a user sees.
QString visiblePage(const Navigator& nav)
{
    QString shown;
    for (Route* r : nav.routes()) {
        if (r->page() && r->page()->isVisibleTo(const_cast<Navigator*>(&nav))) {
            if (!shown.isEmpty()) return QStringLiteral("several");
            shown = r->page()->objectName();
        }
    }
    return shown;
}

QStringList names(const Navigator& nav)
{
    QStringList out;
    for (Route* r : nav.routes()) out.append(r->name());
    return out;
}

class Navigation : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        host = std::make_unique<OverlayHost>();
        host->setAnimationsEnabled(false);
        host->resize(1100, 780);
        host->show();
        nav = host->navigator();
        nav->push(pageRoute(QStringLiteral("root")));
    }
    void TearDown() override
    {
        host.reset();
        UiTest::TearDown();
    }

    std::unique_ptr<OverlayHost> host;
    Navigator* nav = nullptr;
};

TEST_F(Navigation, RootPageCannotBePopped)
{
    EXPECT_EQ(visiblePage(*nav), "root");
    EXPECT_FALSE(nav->canPop());
    EXPECT_FALSE(nav->pop());
    EXPECT_FALSE(host->popTop());
    EXPECT_EQ(names(*nav), QStringList({"root"}));
}

TEST_F(Navigation, PushCoversAndPopRevealsThePageWithItsState)
{
    auto* root = static_cast<NamedPage*>(nav->currentRoute()->page());
    root->field->setText(QStringLiteral("typed before"));
    Route* details = nav->push(pageRoute(QStringLiteral("details")));
    QSignalSpy completed(details, &Route::completed);
    EXPECT_EQ(visiblePage(*nav), "details");
    EXPECT_TRUE(details->isCurrent());

    ASSERT_TRUE(nav->pop(QStringLiteral("chosen")));
    ASSERT_EQ(completed.count(), 1);
    EXPECT_EQ(completed.first().first().toString(), "chosen");
    EXPECT_EQ(visiblePage(*nav), "root");
    EXPECT_EQ(root->field->text(), "typed before");
    const QPointer<QWidget> gone = details->page();
    spinFor(std::chrono::milliseconds(10));
    EXPECT_TRUE(gone.isNull()) << "deleted once control is back in the event loop";
}

TEST_F(Navigation, ReplaceAndClearAndPopUntil)
{
    nav->push(pageRoute(QStringLiteral("a")));
    Route* b = nav->push(pageRoute(QStringLiteral("b")));
    QSignalSpy bDone(b, &Route::completed);
    nav->pushReplacement(pageRoute(QStringLiteral("c")), 7);
    EXPECT_EQ(names(*nav), QStringList({"root", "a", "c"}));
    ASSERT_EQ(bDone.count(), 1);
    EXPECT_EQ(bDone.first().first().toInt(), 7);
    EXPECT_EQ(visiblePage(*nav), "c");

    nav->push(pageRoute(QStringLiteral("d")));
    nav->popUntil([](const Route& r) { return r.name() == u"a"; });
    EXPECT_EQ(names(*nav), QStringList({"root", "a"}));
    EXPECT_EQ(visiblePage(*nav), "a");

    nav->pushAndRemoveUntil(pageRoute(QStringLiteral("e")), [](const Route& r) { return r.name() == u"root"; });
    EXPECT_EQ(names(*nav), QStringList({"root", "e"}));

    QPointer<Route> root = nav->routes().front();
    QSignalSpy rootDone(root.data(), &Route::completed);
    nav->pushAndRemoveUntil(pageRoute(QStringLiteral("shell")));
    EXPECT_EQ(names(*nav), QStringList({"shell"}));
    EXPECT_EQ(rootDone.count(), 1);
    EXPECT_FALSE(nav->canPop());
    EXPECT_EQ(visiblePage(*nav), "shell");
}

TEST_F(Navigation, PushForResultWaitsForThePop)
{
    QTimer::singleShot(0, nav, [this] { nav->pop(QStringLiteral("picked")); });
    const QVariant result = await(nav->pushForResult(pageRoute(QStringLiteral("picker"))));
    EXPECT_EQ(result.toString(), "picked");
    EXPECT_EQ(visiblePage(*nav), "root");
}

TEST_F(Navigation, WaitersAreReleasedWhenTheWindowGoes)
{
    QTimer::singleShot(0, nav, [this] { host.reset(); });
    const QVariant result = await(nav->pushForResult(pageRoute(QStringLiteral("picker"))));
    EXPECT_FALSE(result.isValid());
}

TEST_F(Navigation, APageMayCloseItselfFromItsOwnButton)
{
    nav->push(new WalletPageRoute([] {
        auto* page = new QWidget;
        auto* layout = new QVBoxLayout(page);
        auto* close = new FilledButton(QStringLiteral("Done"), [page] { Navigator::of(page)->pop(true); });
        close->setObjectName(QStringLiteral("done"));
        layout->addWidget(close);
        return page;
    }));
    auto* done = nav->currentRoute()->page()->findChild<FilledButton*>(QStringLiteral("done"));
    ASSERT_NE(done, nullptr);
    QTest::mouseClick(done, Qt::LeftButton);
    EXPECT_EQ(visiblePage(*nav), "root");
    spinFor(std::chrono::milliseconds(10));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(Navigation, AnimatedPushCoversInputUntilItEnds)
{
    host->setAnimationsEnabled(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    nav->push(pageRoute(QStringLiteral("animated")));
    // The stack has changed at once; only the picture moves.
    EXPECT_EQ(nav->currentRoute()->name(), "animated");
    EXPECT_TRUE(nav->isTransitioning());
    QWidget* under = nav->childAt(500, 400);
    ASSERT_NE(under, nullptr);
    EXPECT_FALSE(nav->currentRoute()->page()->isAncestorOf(under));
    ASSERT_TRUE(spinUntil([&] { return !nav->isTransitioning(); }));
    EXPECT_EQ(visiblePage(*nav), "animated");

    ASSERT_TRUE(nav->pop());
    EXPECT_TRUE(nav->isTransitioning());
    ASSERT_TRUE(spinUntil([&] { return !nav->isTransitioning(); }));
    EXPECT_EQ(visiblePage(*nav), "root");
}

TEST(WalletPageRouteMotion, EntersInTwoHundredTwentyAndLeavesBackwardsInOneEighty)
{
    const RouteTransition t = WalletPageRoute([] { return new QWidget; }).transition();
    EXPECT_EQ(t.enterMs, 220);
    EXPECT_EQ(t.exitMs, 180);
    struct Case {
        int ms;
        bool entering;
        double opacity;
    };
    const Case cases[] = {
        {0, true, 0.0},    {110, true, 0.875}, {220, true, 1.0}, // ease-out-cubic: 1 − (1 − t)³
        {0, false, 1.0},   {90, false, 0.125}, {180, false, 0.0}, // ease-in-cubic of the reversed time
        {400, true, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        const RouteTransition::Frame f = t.frameAt(c.ms, c.entering);
        EXPECT_NEAR(f.opacity, c.opacity, 1e-9);
        EXPECT_NEAR(f.offsetFraction, 0.03 * (1 - c.opacity), 1e-9);
    }
}

TEST_F(Navigation, SheetsCloseWithAResultOrAreDismissed)
{
    auto* content = new QWidget;
    auto* layout = new QVBoxLayout(content);
    auto* confirm = new FilledButton(QStringLiteral("Confirm"), [content] { Overlay::of(content)->close(QStringLiteral("yes")); });
    layout->addWidget(confirm);
    Overlay* sheet = host->showSheet(content);
    QSignalSpy done(sheet, &Overlay::completed);
    EXPECT_EQ(Navigator::of(content), nav);
    EXPECT_EQ(OverlayHost::of(content), host.get());
    EXPECT_EQ(content->width(), 640);
    EXPECT_EQ(content->geometry().bottom(), host->rect().bottom());

    QTest::mouseClick(confirm, Qt::LeftButton);
    ASSERT_EQ(done.count(), 1);
    EXPECT_EQ(done.first().first().toString(), "yes");
    EXPECT_TRUE(host->overlays().empty());

    // A tap on the scrim dismisses without a result.
    Overlay* dialog = host->showDialog(new QLabel(QStringLiteral("Sure?")));
    QSignalSpy dismissed(dialog, &Overlay::completed);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    ASSERT_EQ(dismissed.count(), 1);
    EXPECT_FALSE(dismissed.first().first().isValid());
}

TEST_F(Navigation, AnimatedSheetRisesAndCompletesAsSoonAsItIsClosed)
{
    host->setAnimationsEnabled(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    auto* content = new QLabel(QStringLiteral("Choose a network"));
    QPointer<Overlay> sheet = host->showSheet(content);
    EXPECT_GT(content->y(), host->height() - content->height()) << "starts below its place";
    ASSERT_TRUE(spinUntil([&] { return content->geometry().bottom() == host->rect().bottom(); }));

    QSignalSpy done(sheet.data(), &Overlay::completed);
    sheet->close(3);
    ASSERT_EQ(done.count(), 1) << "the result is there before the sheet has left";
    EXPECT_TRUE(host->overlays().empty());
    ASSERT_TRUE(spinUntil([&] { return sheet.isNull(); }));
}

TEST_F(Navigation, EscapeClosesTheTopOverlayFirstThenThePage)
{
    nav->push(pageRoute(QStringLiteral("details")));
    Overlay::Options locked = Overlay::defaults(Overlay::Kind::dialog);
    locked.dismissible = false;
    Overlay* blocking = host->showDialog(new QLabel(QStringLiteral("Signing")), locked);
    host->showSheet(new QLabel(QStringLiteral("Options")));

    EXPECT_TRUE(host->popTop());
    ASSERT_EQ(host->overlays().size(), 1u);
    EXPECT_FALSE(host->popTop()) << "a dialog that may not be dismissed keeps Escape";
    QTest::mouseClick(blocking, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(host->overlays().size(), 1u);
    EXPECT_EQ(nav->depth(), 2);

    blocking->close();
    EXPECT_TRUE(host->popTop());
    EXPECT_EQ(visiblePage(*nav), "root");
    EXPECT_FALSE(host->popTop());
}

TEST_F(Navigation, APressTheContentLeavesUnhandledKeepsTheSheetAndTheScrimClosesIt)
{
    host->resize(600, 800);
    host->show();
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* check = new QCheckBox(QStringLiteral("Exact"), content);
    check->setMinimumWidth(400);
    column->addWidget(check);
    Overlay* sheet = host->showSheet(content);
    ASSERT_TRUE(spinUntil([&] { return check->isVisible(); }));

    // The blank to the right of the label is the check box's, but it does not take the press.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(check->width() - 5, check->height() / 2));
    EXPECT_FALSE(check->isChecked());
    EXPECT_EQ(host->overlays().size(), 1u) << "a press on the sheet is no tap on the scrim";
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(8, check->height() / 2));
    EXPECT_TRUE(check->isChecked());

    QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(host->overlays().empty());
}

TEST_F(Navigation, RootHostIsFoundWithoutAView)
{
    EXPECT_NE(Navigator::root(), nav);
    host->makeRoot();
    EXPECT_EQ(Navigator::root(), nav);
    EXPECT_EQ(OverlayHost::root(), host.get());
    host.reset();
    EXPECT_EQ(Navigator::root(), nullptr) << "a missing navigator means not ready yet";
}

} // namespace
