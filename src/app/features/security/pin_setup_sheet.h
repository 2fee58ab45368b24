#pragma once

#include <QCoro/QCoroTask>
#include <QWidget>
#include <functional>

class QLineEdit;

namespace corvane {

class FilledButton;
class StyledLabel;
class WalletTextField;

/// The body of the sheet that sets, changes or removes the application PIN. Without a PIN it
/// asks for a new one twice; with one it asks for the current PIN before a change, and for
/// the device owner's authentication before removal. On success the sheet's overlay closes
/// with the sentence to show ("PIN set", "PIN changed", "PIN removed"); a failure stays in the
/// sheet as a line of red text and changes nothing.
class PinSetupSheet : public QWidget {
    Q_OBJECT
public:
    /// Asks the device owner; true when confirmed.
    using Authenticate = std::function<QCoro::Task<bool>()>;

    explicit PinSetupSheet(Authenticate authenticate, QWidget* parent = nullptr);

    /// Whether the sheet was built to change an existing PIN (else to set the first one).
    bool changesExistingPin() const { return m_existing; }
    QLineEdit* currentField() const;
    QLineEdit* newField() const;
    QLineEdit* confirmField() const;
    /// The red line under the fields; empty while nothing went wrong.
    QString errorText() const;

    /// What the primary button runs: sets or changes the PIN.
    QCoro::Task<void> submit();
    /// What "Remove PIN" runs.
    QCoro::Task<void> remove();

private:
    void showError(const QString& text);
    void finish(const QString& sentence);
    void clearFields();

    Authenticate m_authenticate;
    bool m_existing = false;
    bool m_busy = false;
    WalletTextField* m_current = nullptr;
    WalletTextField* m_new = nullptr;
    WalletTextField* m_confirm = nullptr;
    StyledLabel* m_error = nullptr;
};

} // namespace corvane
