#pragma once

#include "screens/screen_registry.h"
#include "ui_kit/components/page_with_app_bar.h"

namespace corvane {

/// `openScreen` for a screen that draws no bar of its own where this opener shows it: its page
/// comes under the design system's app bar titled `title`, whose back control closes it.
/// `entry` is one of the registry's, which outlive every page.
template <typename... Args>
QCoro::Task<Route*> openScreenUnderAppBar(QString title, const ScreenEntry<Args...>* entry, QPointer<Navigator> navigator,
                                          QPointer<QWidget> opener, Args... args)
{
    const bool openerGiven = !opener.isNull();
    try {
        auto loading = entry->load();
        co_await std::move(loading);
    } catch (...) {
        // Shown as the fallback page below; the next use loads again.
    }
    if (!navigator || (openerGiven && (!opener || !opener->isVisible()))) co_return nullptr;
    Route::Builder inner = entry->pageBuilder(args...);
    Route::Builder framed = [inner, title]() -> QWidget* { return pageWithAppBar(title, inner()); };
    co_return navigator->push(new WalletPageRoute(std::move(framed), entry->name()));
}

} // namespace corvane
