#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

namespace corvane {

/// Work that must end before a wallet removal clears the stores: a part that would write the
/// wallet's records back (the WalletConnect client and its keys) or has peers to tell. The
/// removal runs every step, in the order added, before it touches a store.
class WalletRemovalSteps {
public:
    static WalletRemovalSteps& instance();

    /// Adds `step`, run while `owner` lives; entries of owners that have gone are dropped.
    void add(QObject* owner, std::function<QCoro::Task<void>()> step);
    /// Runs each living owner's step once, one after another; a failing step is logged and
    /// the others still run. Never throws.
    QCoro::Task<void> run();

private:
    struct Step {
        QPointer<QObject> owner;
        std::function<QCoro::Task<void>()> run;
    };
    QList<Step> m_steps;
};

} // namespace corvane
