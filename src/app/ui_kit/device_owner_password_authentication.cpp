#include "ui_kit/device_owner_password_authentication.h"

#include "ui_kit/components/bottom_sheet_card.h"
#include "ui_kit/components/filled_button.h"
#include "ui_kit/components/styled_label.h"
#include "ui_kit/navigation/completion.h"
#include "ui_kit/navigation/overlay.h"
#include "ui_kit/navigation/overlay_host.h"
#include "ui_kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {

/// Longest password the field takes (within what PAM passes on, in UTF-8).
constexpr int kPasswordMaxLength = 128;

/// The password field's frame in the theme's field colours; the border follows the focus.
class FieldFrame : public QWidget {
public:
    explicit FieldFrame(QWidget* parent) : QWidget(parent) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        return QWidget::eventFilter(watched, event);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppTheme& t = Theme::current();
        const auto* edit = findChild<QLineEdit*>();
        const bool focused = edit && edit->hasFocus();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal width = focused ? t.textFieldFocusedBorderWidth : 1.0;
        const QRectF box = QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2);
        p.setPen(QPen(focused ? t.textFieldFocusedBorder : t.textFieldEnabledBorder, width));
        p.setBrush(t.textFieldFill);
        p.drawRoundedRect(box, t.textFieldRadius, t.textFieldRadius);
    }
};

/// The prompt. Closes its overlay with a bool (the verifier's answer, or false when cancelled)
/// or with a QString (why there was no answer).
class PasswordSheet : public QWidget {
public:
    PasswordSheet(const QString& reason, const QString& userName, std::shared_ptr<DeviceOwnerVerifier> verifier)
        : m_verifier(std::move(verifier))
    {
        setObjectName(QStringLiteral("deviceOwnerPasswordSheet"));
        const AppTheme& t = Theme::current();
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);

        auto* title = new StyledLabel(QStringLiteral("Authentication required"), t.titleLarge.withWeight(700), body);
        title->setObjectName(QStringLiteral("authTitle"));
        column->addWidget(title);
        auto* why = new StyledLabel(reason, t.bodyMedium.withColor(t.onSurfaceVariant), body);
        why->setObjectName(QStringLiteral("authReason"));
        why->setWordWrap(true);
        why->setTextFormat(Qt::PlainText);
        column->addWidget(why);

        auto* account = new StyledLabel(QStringLiteral("Password for ") + userName, t.labelMedium.withColor(t.onSurfaceVariant), body);
        account->setObjectName(QStringLiteral("authUserName"));
        account->setTextFormat(Qt::PlainText);
        column->addSpacing(4);
        column->addWidget(account);

        auto* frame = new FieldFrame(body);
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(14, 10, 14, 10);
        m_field = new QLineEdit(frame);
        m_field->setObjectName(QStringLiteral("authPasswordField"));
        m_field->setEchoMode(QLineEdit::Password);
        m_field->setFrame(false);
        m_field->setMaxLength(kPasswordMaxLength);
        m_field->setPlaceholderText(QStringLiteral("Device password"));
        m_field->setContextMenuPolicy(Qt::NoContextMenu);
        m_field->setDragEnabled(false);
        m_field->setFont(t.font(t.bodyMedium));
        m_field->setMinimumHeight(QFontMetrics(m_field->font()).height() + 8);
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        palette.setColor(QPalette::Text, t.onSurface);
        palette.setColor(QPalette::PlaceholderText, t.onSurfaceVariant);
        m_field->setPalette(palette);
        m_field->installEventFilter(frame);
        row->addWidget(m_field);
        column->addWidget(frame);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(10);
        buttons->addStretch();
        m_cancel = new FilledButton(QStringLiteral("Cancel"), {}, FilledButton::Variant::outlined, body);
        m_cancel->setObjectName(QStringLiteral("authCancel"));
        m_confirm = new FilledButton(QStringLiteral("Confirm"), {}, FilledButton::Variant::filled, body);
        m_confirm->setObjectName(QStringLiteral("authConfirm"));
        buttons->addWidget(m_cancel);
        buttons->addWidget(m_confirm);
        column->addLayout(buttons);

        connect(m_field, &QLineEdit::textChanged, this, [this] { updateActions(); });
        connect(m_field, &QLineEdit::returnPressed, this, [this] { confirm(); });

        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new BottomSheetCard(body));
        updateActions();
        m_field->setFocus();
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape) {
            if (!m_busy) closeWith(false);
            event->accept();
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    void updateActions()
    {
        m_cancel->setOnPressed(m_busy ? std::function<void()>{} : [this] { closeWith(false); });
        const bool canConfirm = !m_busy && !m_field->text().isEmpty();
        m_confirm->setOnPressed(canConfirm ? [this] { confirm(); } : std::function<void()>{});
    }

    void closeWith(const QVariant& result)
    {
        if (Overlay* overlay = Overlay::of(this)) overlay->close(result);
    }

    QCoro::Task<void> confirm()
    {
        if (m_busy || m_field->text().isEmpty()) co_return;
        SecretBytes password = SecretBytes::adopt(m_field->text().toUtf8());
        m_field->clear();
        m_busy = true;
        m_field->setEnabled(false);
        m_confirm->setText(QStringLiteral("Checking\u2026"));
        updateActions();
        QPointer<PasswordSheet> self(this);
        const std::shared_ptr<DeviceOwnerVerifier> verifier = m_verifier;
        QVariant answer;
        try {
            auto verification = verifier->verify(std::move(password));
            const bool accepted = co_await std::move(verification);
            answer = accepted;
        } catch (const std::exception& e) {
            answer = QString::fromStdString(e.what());
        } catch (...) {
            answer = QStringLiteral("The device password could not be checked");
        }
        if (!self) co_return;
        closeWith(answer);
    }

    std::shared_ptr<DeviceOwnerVerifier> m_verifier;
    QLineEdit* m_field;
    FilledButton* m_cancel;
    FilledButton* m_confirm;
    bool m_busy = false;
};

} // namespace

DeviceOwnerPasswordAuthentication::DeviceOwnerPasswordAuthentication(std::shared_ptr<DeviceOwnerVerifier> verifier,
                                                                     std::function<OverlayHost*()> host)
    : m_verifier(std::move(verifier)), m_host(host ? std::move(host) : std::function<OverlayHost*()>(&OverlayHost::root))
{
}

bool DeviceOwnerPasswordAuthentication::supported() const
{
    return m_verifier && !m_verifier->userName().isEmpty();
}

QCoro::Task<bool> DeviceOwnerPasswordAuthentication::canCheckBiometrics() { co_return false; }

QCoro::Task<bool> DeviceOwnerPasswordAuthentication::isDeviceSupported() { co_return supported(); }

QCoro::Task<QList<BiometricType>> DeviceOwnerPasswordAuthentication::getAvailableBiometrics()
{
    co_return QList<BiometricType>{};
}

QCoro::Task<bool> DeviceOwnerPasswordAuthentication::authenticate(QString localizedReason)
{
    using Code = LocalAuthenticationException::Code;
    if (!supported()) throw LocalAuthenticationException(Code::notAvailable, "Local authentication is not available on this device");
    OverlayHost* host = m_host();
    if (!host) throw LocalAuthenticationException(Code::failed, "No window is open to ask for the device password");
    Overlay::Options options = Overlay::defaults(Overlay::Kind::sheet);
    // Only Cancel (or Escape, which the sheet maps to it) ends a prompt, and never while the
    // password is being checked.
    options.dismissible = false;
    Overlay* overlay = host->showSheet(new PasswordSheet(localizedReason, m_verifier->userName(), m_verifier), options);
    detail::CompletionAwaiter completion(overlay, &Overlay::completed);
    const QVariant result = co_await completion;
    if (result.typeId() == QMetaType::Bool) co_return result.toBool();
    if (result.typeId() == QMetaType::QString) throw LocalAuthenticationException(Code::failed, result.toString().toStdString());
    throw LocalAuthenticationException(Code::failed, "The password prompt closed without an answer");
}

} // namespace corvane
