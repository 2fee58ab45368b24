#pragma once

#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

namespace corvane {

/// A part of App loaded on first use: openers await `load` before they build the part's
/// screen. It loads once; callers during a load wait for that same load; a failed load is
/// forgotten, so the next use tries again.
class DeferredModule : public QObject {
    Q_OBJECT
public:
    using Loader = std::function<QCoro::Task<void>()>;

    /// An empty loader loads at once (the part is linked into App).
    explicit DeferredModule(QString name, Loader loader = {}, QObject* parent = nullptr);

    const QString& name() const { return m_name; }
    bool isLoaded() const { return m_loaded; }
    bool isLoading() const { return m_loading; }

    /// Completes when loaded (at once when it is); throws what the loader threw.
    QCoro::Task<void> load();

    /// Replaces the loader; a module that is not loaded yet uses it from its next load.
    void setLoader(Loader loader);

Q_SIGNALS:
    void loadFinished();

private:
    QString m_name;
    Loader m_loader;
    bool m_loaded = false;
    bool m_loading = false;
    std::exception_ptr m_lastFailure;
};

/// A screen whose module is not part of this build, or failed to load.
class ModuleLoadError : public AppError {
public:
    using AppError::AppError;
    const char* kind() const noexcept override { return "DeferredLoadException"; }
};

} // namespace corvane
