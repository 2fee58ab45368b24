/*
 * Lets concurrent callers share one run of a loader: the first load() awaits it, and those
 * arriving meanwhile wait for loadFinished and then read the outcome from the members.
 */
#include "screens/deferred_module.h"

#include <QCoro/QCoroSignal>
#include <QPointer>

namespace corvane {

DeferredModule::DeferredModule(QString name, Loader loader, QObject* parent)
    : QObject(parent), m_name(std::move(name)), m_loader(std::move(loader))
{
}

void DeferredModule::setLoader(Loader loader) { m_loader = std::move(loader); }

QCoro::Task<void> DeferredModule::load()
{
    if (m_loaded) co_return;
    QPointer<DeferredModule> self(this);
    if (m_loading) {
        auto finished = qCoro(this, &DeferredModule::loadFinished);
        co_await std::move(finished);
        if (!self) throw ModuleLoadError(QStringLiteral("The module is gone"));
        if (m_loaded) co_return;
        if (m_lastFailure) std::rethrow_exception(m_lastFailure);
        throw ModuleLoadError(QStringLiteral("The module %1 could not be loaded").arg(m_name));
    }
    m_loading = true;
    m_lastFailure = nullptr;
    std::exception_ptr failure;
    try {
        if (m_loader) {
            auto loading = m_loader();
            co_await std::move(loading);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The module may be destroyed while its loader runs; from there only the local failure may be
    // used.
    if (!self) {
        if (failure) std::rethrow_exception(failure);
        co_return;
    }
    // The state is settled before the signal, since resumed waiters read it. Clearing m_loading
    // after a failure too lets a later load() start over.
    m_loading = false;
    if (failure) {
        m_lastFailure = failure;
    } else {
        m_loaded = true;
    }
    Q_EMIT loadFinished();
    if (failure) std::rethrow_exception(failure);
}

} // namespace corvane
