// One refresh of the notifications list, as the screen runs it when the provider notifies:
// the keyed list matches the records to its rows, each row updates what differs, and the
// layout settles. Measured for 200 rows (the stored maximum) and 10,000 rows (the scale of
// long history lists that share the block), for a refresh that changes nothing, one that
// marks one row read, and one that adds a row at the top.
#include "features/notifications/notification_card.h"
#include "ui_kit/components/keyed_widget_list.h"
#include "ui_kit/components/wallet_scroll_area.h"
#include "ui_kit/theme.h"

#include <QApplication>
#include <QDateTime>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

using namespace corvane;

QList<AppNotificationModel> records(int count, const QDateTime& now)
{
    QList<AppNotificationModel> list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        AppNotificationModel m;
        m.id = QStringLiteral("n%1").arg(i);
        m.type = static_cast<AppNotificationType>(i % 12);
        m.title = QStringLiteral("Notification %1").arg(i);
        m.body = QStringLiteral("What happened, in a sentence that may wrap onto a second line.");
        m.createdAt = now.addSecs(-60 * i);
        m.isRead = i % 2 == 1;
        list.append(m);
    }
    return list;
}

/// The list as the screen holds it: rows of NotificationCard in a column inside the page's
/// scroll area, shown at the main window's size, so a refresh lays out the column and
/// repaints what is in view.
struct ListFixture {
    QDateTime now = QDateTime::fromMSecsSinceEpoch(1'750'000'000'000);
    QList<AppNotificationModel> shown;
    WalletScrollArea scroll;
    KeyedWidgetList* list;

    explicit ListFixture(int count) : shown(records(count, now))
    {
        list = new KeyedWidgetList([](int) { return new NotificationCard; },
                                   [this](QWidget* row, int index) {
                                       static_cast<NotificationCard*>(row)->setEntry(shown.at(index), now);
                                   });
        list->setSpacing(10);
        scroll.setContent(list);
        scroll.resize(828, 664);
        scroll.show();
        refresh(shown);
        // Settle the first build (polish, shows, layout passes that post further passes), so
        // the timed refreshes measure only themselves.
        for (int i = 0; i < 8; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    void refresh(const QList<AppNotificationModel>& next)
    {
        shown = next;
        QStringList ids;
        ids.reserve(shown.size());
        for (const AppNotificationModel& m : shown) ids.append(m.id);
        list->setKeys(ids);
        // What the event loop does next: layout requests, shows and polish of new rows.
        QCoreApplication::sendPostedEvents();
    }
};

void BM_RefreshUnchanged(benchmark::State& state)
{
    ListFixture f(static_cast<int>(state.range(0)));
    const QList<AppNotificationModel> same = f.shown;
    for (auto _ : state) f.refresh(same);
}

void BM_RefreshOneRowRead(benchmark::State& state)
{
    ListFixture f(static_cast<int>(state.range(0)));
    QList<AppNotificationModel> unread = f.shown;
    unread[0].isRead = false;
    QList<AppNotificationModel> read = unread;
    read[0].isRead = true;
    bool flip = false;
    for (auto _ : state) {
        f.refresh(flip ? unread : read);
        flip = !flip;
    }
}

void BM_RefreshOneRowAdded(benchmark::State& state)
{
    ListFixture f(static_cast<int>(state.range(0)));
    const QList<AppNotificationModel> base = f.shown;
    QList<AppNotificationModel> added = base;
    AppNotificationModel fresh = base.first();
    fresh.id = QStringLiteral("fresh");
    fresh.title = QStringLiteral("Fresh");
    added.prepend(fresh);
    bool flip = false;
    for (auto _ : state) {
        f.refresh(flip ? base : added);
        flip = !flip;
    }
}

BENCHMARK(BM_RefreshUnchanged)->Arg(200)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshOneRowRead)->Arg(200)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshOneRowAdded)->Arg(200)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Theme::apply(ThemeProvider::getTheme(QStringLiteral("#4F7EFF")));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
