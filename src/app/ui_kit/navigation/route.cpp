#include "ui_kit/navigation/route.h"

#include "core/observability/app_error_hooks.h"
#include "core/observability/app_zone.h"
#include "engine/engine_error_hooks.h"
#include "ui_kit/navigation/navigator.h"

#include <algorithm>

namespace corvane {

RouteTransition::Frame RouteTransition::frameAt(int elapsedMs, bool entering) const
{
    const int total = duration(entering);
    const qreal t = total <= 0 ? 1.0 : std::clamp(static_cast<qreal>(elapsedMs) / total, 0.0, 1.0);
    // One animation value for both effects: forwards on entry, backwards on exit.
    const qreal value = entering ? enterCurve.valueForProgress(t) : exitCurve.valueForProgress(1.0 - t);
    return {fades ? value : 1.0, slideFraction * (1.0 - value), horizontal};
}

namespace {
Route::Builder& fallbackPageBuilder()
{
    static Route::Builder builder;
    return builder;
}
} // namespace

void Route::setFallbackPageBuilder(Builder builder) { fallbackPageBuilder() = std::move(builder); }

Route::Route(Builder builder, QString name) : m_builder(std::move(builder)), m_name(std::move(name)) {}

Route::~Route()
{
    complete(QVariant());
    delete m_page.data();
}

Navigator* Route::navigator() const { return static_cast<Navigator*>(m_navigator.data()); }

bool Route::handleBack()
{
    // A copy: the handler may replace itself, or close the page and so this route.
    const BackHandler handler = m_backHandler;
    return handler && handler();
}

bool Route::isCurrent() const { return navigator() && navigator()->currentRoute() == this; }

QWidget* Route::createPage(Navigator* navigator)
{
    m_navigator = navigator;
    QWidget* page = nullptr;
    try {
        page = m_builder ? m_builder() : nullptr;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        AppErrorHooks::reportFrameworkError({errorTypeName(error), exceptionText(error), std::nullopt,
                                             QStringLiteral("while building the page %1").arg(m_name)});
        const Builder& fallback = fallbackPageBuilder();
        try {
            page = fallback ? fallback() : nullptr;
        } catch (...) {
            page = nullptr;
        }
    }
    if (!page) page = new QWidget;
    m_page = page;
    return page;
}

void Route::complete(const QVariant& result)
{
    if (m_completed) return;
    m_completed = true;
    m_result = result;
    Q_EMIT completed(result);
}

} // namespace corvane
