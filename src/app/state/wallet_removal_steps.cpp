/*
 * Keeps the registered steps in one process-wide list and awaits them one by one, so a step starts
 * only after the previous one has finished or failed.
 */
#include "state/wallet_removal_steps.h"

#include <QLoggingCategory>
#include <algorithm>

namespace corvane {

namespace {
Q_LOGGING_CATEGORY(lcRemoval, "corvane.wallet.removal")
} // namespace

WalletRemovalSteps& WalletRemovalSteps::instance()
{
    static WalletRemovalSteps steps;
    return steps;
}

void WalletRemovalSteps::add(QObject* owner, std::function<QCoro::Task<void>()> step)
{
    m_steps.erase(std::remove_if(m_steps.begin(), m_steps.end(), [](const Step& s) { return !s.owner; }), m_steps.end());
    m_steps.append(Step{QPointer<QObject>(owner), std::move(step)});
}

QCoro::Task<void> WalletRemovalSteps::run()
{
    // The list is copied because add() may change m_steps while a step is suspended; a step added
    // then waits for the next run.
    const QList<Step> steps = m_steps;
    for (const Step& step : steps) {
        if (!step.owner || !step.run) continue;
        try {
            auto running = step.run();
            co_await std::move(running);
        } catch (const std::exception& error) {
            qCWarning(lcRemoval) << "a wallet removal step failed:" << error.what();
        }
    }
}

} // namespace corvane
