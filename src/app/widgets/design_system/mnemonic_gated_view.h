#pragma once

#include "core/crypto/secret_bytes.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedLayout;

namespace corvane {

/// Stands in front of a page that needs the recovery phrase: loads it once, shows a loading
/// page while it waits and an error page with "Try again" when the load fails, then builds the
/// page with the phrase (nothing for a wallet without one). The phrase passes to the page in a
/// wiping buffer and the gate keeps no copy, so it lives only as long as that page. Only the
/// latest load is followed; a result that arrives after a retry or after the gate is gone is
/// dropped.
class MnemonicGatedView : public QWidget {
    Q_OBJECT
public:
    /// Wallet state's `loadHdMnemonic`: the phrase, or nothing; throws when the store fails.
    using Loader = std::function<QCoro::Task<std::optional<SecretBytes>>()>;
    using Builder = std::function<QWidget*(QWidget* parent, std::optional<SecretBytes> mnemonic)>;

    MnemonicGatedView(Loader load, Builder builder, QWidget* parent = nullptr);

    /// A failure text as the error page shows it: at most 160 characters, else 157 and "…".
    static QString summariseError(const QString& text);

    enum class Phase { loading, failed, built };
    Phase phase() const { return m_phase; }
    int attempt() const { return m_attempt; }
    QWidget* builtPage() const { return m_built; }

Q_SIGNALS:
    void phaseChanged();

private:
    QCoro::Task<void> loadPhrase(int attempt);
    void retry();
    void showError(const QString& summary);

    Loader m_load;
    Builder m_builder;
    int m_attempt = 0;
    Phase m_phase = Phase::loading;
    QStackedLayout* m_stack;
    QWidget* m_loadingPage;
    QWidget* m_errorPage = nullptr;
    QWidget* m_built = nullptr;
};

} // namespace corvane
