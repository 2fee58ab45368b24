/*
 * Builds the form that sets, changes or removes the app PIN and passes the request to
 * AppLockService. Whether a PIN existed when the sheet was made decides its fields, its buttons
 * and which service call a submit makes. Submit and remove are coroutines that share one busy
 * flag, so they cannot overlap, and after each wait they check that the sheet still exists.
 * Success closes the overlay with a sentence as its result; a refusal stays on the sheet as error
 * text.
 */
#include "features/security/pin_setup_sheet.h"

#include "features/security/app_lock_service.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/components/wallet_text_field.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/theme.h"
#include "utils/wallet_ui_colors.h"

#include <QLineEdit>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The validator accepts zero to six digits because it also judges unfinished input: demanding six
// would block the first keystroke. A short PIN can therefore be typed and has to be refused at
// submit.
WalletTextField* pinField(const QString& label, const QString& name, QWidget* parent)
{
    auto* field = new WalletTextField(label, QStringLiteral("6 digits"), {}, parent);
    field->setObjectName(name);
    field->setMaxLength(AppLockService::pinLength);
    field->edit()->setEchoMode(QLineEdit::Password);
    field->edit()->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), field->edit()));
    field->edit()->setAccessibleName(label);
    return field;
}

/// The field's text, taken out of the edit so that it does not linger there.
QString takeText(WalletTextField* field)
{
    // Without an existing PIN there is no current field, and submit relies on getting an empty
    // string for it.
    if (!field) return {};
    QString text = field->edit()->text();
    field->edit()->clear();
    return text;
}

} // namespace

// The existing-PIN flag is read once and kept, so the form and its wording stay consistent even
// after the service's own state changes.
PinSetupSheet::PinSetupSheet(Authenticate authenticate, QWidget* parent)
    : QWidget(parent), m_authenticate(std::move(authenticate)), m_existing(AppLockService::instance().hasPin())
{
    setObjectName(QStringLiteral("pinSetupSheet"));
    const AppTheme& t = Theme::current();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(12);
    auto* title = new StyledLabel(m_existing ? QStringLiteral("Change app PIN") : QStringLiteral("Set app PIN"),
                                  t.titleLarge.withWeight(700), this);
    title->setObjectName(QStringLiteral("pinSetupTitle"));
    column->addWidget(title);
    auto* note = new StyledLabel(QStringLiteral("The app locks with this PIN when it starts, with Ctrl+L, after time "
                                                "away and after the auto-lock minutes without use."),
                                 t.bodyMedium.withColor(QColor::fromRgba(WalletUiColors::muted)), this);
    note->setWordWrap(true);
    column->addWidget(note);
    if (m_existing) {
        m_current = pinField(QStringLiteral("Current PIN"), QStringLiteral("pinCurrent"), this);
        column->addWidget(m_current);
    }
    m_new = pinField(QStringLiteral("New PIN"), QStringLiteral("pinNew"), this);
    m_confirm = pinField(QStringLiteral("Confirm PIN"), QStringLiteral("pinConfirm"), this);
    column->addWidget(m_new);
    column->addWidget(m_confirm);
    m_error = new StyledLabel(QString(), t.bodySmall.withColor(QColor::fromRgba(0xFFFF4D6A)), this);
    m_error->setObjectName(QStringLiteral("pinSetupError"));
    m_error->setWordWrap(true);
    m_error->hide();
    column->addWidget(m_error);

    // The button callbacks hold a guarded pointer, so a call that comes after the sheet is gone
    // does nothing. The tasks they start are dropped; a QCoro task runs on without its handle.
    QPointer<PinSetupSheet> self(this);
    auto* primary = new FilledButton(m_existing ? QStringLiteral("Change PIN") : QStringLiteral("Set PIN"), [self] {
        if (self) self->submit();
    });
    primary->setObjectName(QStringLiteral("pinSubmit"));
    column->addWidget(primary);
    if (m_existing) {
        auto* removeButton = new FilledButton(
            QStringLiteral("Remove PIN"),
            [self] {
                if (self) self->remove();
            },
            FilledButton::Variant::outlined);
        removeButton->setObjectName(QStringLiteral("pinRemove"));
        column->addWidget(removeButton);
    }
}

// Null when the sheet was made with no PIN set.
QLineEdit* PinSetupSheet::currentField() const { return m_current ? m_current->edit() : nullptr; }
QLineEdit* PinSetupSheet::newField() const { return m_new->edit(); }
QLineEdit* PinSetupSheet::confirmField() const { return m_confirm->edit(); }
// Asks whether the label itself was hidden, not whether it is on screen, so the text is also
// reported while the sheet is not shown.
QString PinSetupSheet::errorText() const { return m_error->isHidden() ? QString() : m_error->text(); }

// An empty text hides the label, which also gives its space in the layout back.
void PinSetupSheet::showError(const QString& text)
{
    m_error->setText(text);
    m_error->setVisible(!text.isEmpty());
}

void PinSetupSheet::clearFields()
{
    if (m_current) m_current->edit()->clear();
    m_new->edit()->clear();
    m_confirm->edit()->clear();
}

// The fields are emptied before the overlay is asked to close, so no digits stay in them while it
// goes away. Outside an overlay the sheet simply remains, with empty fields.
void PinSetupSheet::finish(const QString& sentence)
{
    clearFields();
    if (Overlay* overlay = Overlay::of(this)) overlay->close(sentence);
}

QCoro::Task<void> PinSetupSheet::submit()
{
    // A second press during a wait returns before the fields are touched.
    if (m_busy) co_return;
    QPointer<PinSetupSheet> self(this);
    // All fields are emptied before any check, so every refusal means typing everything again.
    // With 123456 as new and 123465 as confirmation, the format passes, the comparison fails, and
    // the message appears over empty fields.
    QString current = takeText(m_current);
    QString fresh = takeText(m_new);
    const QString again = takeText(m_confirm);
    if (!AppLockService::isValidPin(fresh)) {
        showError(AppLockService::pinChangeText(AppLockService::PinChange::invalidPin));
        co_return;
    }
    if (fresh != again) {
        showError(QStringLiteral("The PINs do not match"));
        co_return;
    }
    // Set only after the checks, since their early returns would otherwise leave the sheet busy
    // for good.
    m_busy = true;
    showError(QString());
    AppLockService& service = AppLockService::instance();
    AppLockService::PinChange outcome = AppLockService::PinChange::done;
    // The current PIN is not judged here; a wrong one comes back from the service as an outcome
    // other than done.
    if (m_existing) {
        auto changing = service.changePin(std::move(current), std::move(fresh));
        outcome = co_await std::move(changing);
    } else {
        auto setting = service.setPin(std::move(fresh));
        outcome = co_await std::move(setting);
    }
    // The sheet may have been destroyed during the wait, so this check comes before any member is
    // used. The service's work does not depend on the sheet and is not undone.
    if (!self) co_return;
    m_busy = false;
    if (outcome != AppLockService::PinChange::done) {
        showError(AppLockService::pinChangeText(outcome));
        co_return;
    }
    // The flag still tells what was true at construction, so a first PIN is reported as set,
    // although the service has one by now.
    finish(m_existing ? QStringLiteral("PIN changed") : QStringLiteral("PIN set"));
}

QCoro::Task<void> PinSetupSheet::remove()
{
    // Typed PINs play no part in removal; permission comes from the callback given at
    // construction.
    if (m_busy || !m_existing) co_return;
    QPointer<PinSetupSheet> self(this);
    m_busy = true;
    // Stays false when no callback was given, so removal is then refused rather than allowed
    // without asking.
    bool allowed = false;
    if (m_authenticate) {
        auto asking = m_authenticate();
        allowed = co_await std::move(asking);
    }
    // The busy flag is kept through both waits, so no submit can slip in between the permission
    // and the removal.
    if (!self) co_return;
    if (!allowed) {
        m_busy = false;
        showError(QStringLiteral("Authentication required to change this setting"));
        co_return;
    }
    auto removing = AppLockService::instance().removePin();
    const AppLockService::PinChange outcome = co_await std::move(removing);
    if (!self) co_return;
    m_busy = false;
    if (outcome != AppLockService::PinChange::done) {
        showError(AppLockService::pinChangeText(outcome));
        co_return;
    }
    finish(QStringLiteral("PIN removed"));
}

} // namespace corvane
