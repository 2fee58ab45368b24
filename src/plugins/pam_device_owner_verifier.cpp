/*
 * Checks the account's password by running a PAM transaction on a worker thread. verify moves the
 * password into a shared holder and runs check there; check starts PAM, which calls back into
 * converse for the password, and both sides share a Conversation that records what was asked. The
 * outcome comes from those flags together with PAM's code, and verify turns it into true, false or
 * an exception. The password is wiped at the end of check.
 */
#include "pam_device_owner_verifier.h"

#include <QCoro/QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace corvane {

namespace {

QByteArray currentUserName()
{
    // sysconf gives -1 when the system names no limit; 16384 bytes are used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0) size = 16384;
    std::vector<char> buffer(static_cast<std::size_t>(size));
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user id has no entry, so both are tested.
    // The name lies inside the local buffer and is copied on return. An empty name later makes
    // check fail before PAM is started.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_name == nullptr)
        return {};
    return QByteArray(found->pw_name);
}

// Lives for one check and is handed to converse as its data pointer. The flags last across several
// calls of converse, since a stack may spread its messages over more than one.
struct Conversation {
    const SecretBytes* password = nullptr;
    bool answered = false;
    /// The stack asked for something other than the one password.
    bool unexpected = false;
    bool unusablePassword = false;
};

// Frees a partly filled answer array. Entries not yet answered are null because the array comes
// from calloc, and copies of the password are wiped before they are freed.
void dropResponses(pam_response* responses, int count)
{
    if (responses == nullptr) return;
    for (int i = 0; i < count; ++i) {
        if (responses[i].resp != nullptr) {
            secureWipe(responses[i].resp, std::strlen(responses[i].resp));
            std::free(responses[i].resp);
        }
    }
    std::free(responses);
}

// Answers the echo-off password prompt once, from the buffer; informational and error texts
// need no answer. Anything else (a visible prompt, a second secret, a binary challenge) is a
// question this program cannot answer truthfully, so the whole check fails.
extern "C" int converse(int count, const pam_message** messages, pam_response** answer, void* data)
{
    auto* conversation = static_cast<Conversation*>(data);
    *answer = nullptr;
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    // PAM releases the answers with free, so the array and the strings in it must come from the
    // malloc family, not from new.
    auto* responses = static_cast<pam_response*>(std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (responses == nullptr) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        const pam_message* message = messages[i];
        switch (message->msg_style) {
        case PAM_TEXT_INFO:
        case PAM_ERROR_MSG:
            break;
        case PAM_PROMPT_ECHO_OFF: {
            // Holds for a second prompt in the same batch as well as in a later call.
            if (conversation->answered) {
                conversation->unexpected = true;
                dropResponses(responses, count);
                return PAM_CONV_ERR;
            }
            // Sizes 1 to 512 pass and 513 is refused. The copy takes one byte more for the
            // terminator.
            const SecretBytes& password = *conversation->password;
            const auto size = static_cast<std::size_t>(password.size());
            // PAM takes a C string: a NUL inside would have a shorter password checked.
            if (password.isEmpty() || password.size() > PamDeviceOwnerVerifier::maxPasswordBytes ||
                std::memchr(password.data(), 0, size) != nullptr) {
                conversation->unusablePassword = true;
                dropResponses(responses, count);
                return PAM_CONV_ERR;
            }
            auto* copy = static_cast<char*>(std::malloc(size + 1));
            if (copy == nullptr) {
                dropResponses(responses, count);
                return PAM_BUF_ERR;
            }
            std::memcpy(copy, password.data(), size);
            copy[size] = '\0';
            responses[i].resp = copy;
            conversation->answered = true;
            break;
        }
        default:
            conversation->unexpected = true;
            dropResponses(responses, count);
            return PAM_CONV_ERR;
        }
    }
    *answer = responses;
    return PAM_SUCCESS;
}

QString failure(pam_handle_t* handle, int code)
{
    return QStringLiteral("The device password could not be checked: ") + QString::fromLocal8Bit(pam_strerror(handle, code));
}

} // namespace

// The account is looked up once, here; if that finds nothing, verify throws on later calls.
PamDeviceOwnerVerifier::PamDeviceOwnerVerifier(QByteArray service)
    : m_service(std::move(service)), m_user(currentUserName())
{
}

QString PamDeviceOwnerVerifier::userName() const { return QString::fromLocal8Bit(m_user); }

PamDeviceOwnerVerifier::Result PamDeviceOwnerVerifier::check(const QByteArray& service, const QByteArray& user,
                                                            SecretBytes& password)
{
    Result result;
    Conversation conversation;
    conversation.password = &password;
    const pam_conv conv{&converse, &conversation};
    pam_handle_t* handle = nullptr;
    int code = PAM_SYSTEM_ERR;
    if (user.isEmpty()) {
        result.error = QStringLiteral("The device owner's account was not found");
    } else if ((code = pam_start(service.constData(), user.constData(), &conv, &handle)) != PAM_SUCCESS) {
        result.error = failure(handle, code);
        handle = nullptr;
    } else {
        // An account without a password proves nothing about who is at the keyboard.
        code = pam_authenticate(handle, PAM_DISALLOW_NULL_AUTHTOK);
        // A right password is not enough: an expired account, for example, is turned down here.
        // Such a code ends as failed with PAM's text, not as refused.
        if (code == PAM_SUCCESS) code = pam_acct_mgmt(handle, PAM_DISALLOW_NULL_AUTHTOK);
        // The flags come before the code: PAM's code would not name the real reason, and a stack
        // could even succeed although converse had refused a question.
        if (conversation.unexpected) {
            result.error = QStringLiteral("The system asked for more than the device password");
        } else if (conversation.unusablePassword) {
            result.error = QStringLiteral("This password cannot be checked");
        } else if (code == PAM_SUCCESS) {
            result.outcome = Outcome::accepted;
        } else if (code == PAM_AUTH_ERR && conversation.answered) {
            // Refused means that the password was really handed over and rejected. A stack that
            // denies without prompting also returns PAM_AUTH_ERR, but lands in the last branch as
            // failed.
            result.outcome = Outcome::refused;
        } else {
            result.error = failure(handle, code);
        }
        // Reached only after pam_start succeeded; the last code is passed on for the modules' own
        // cleanup.
        pam_end(handle, code);
    }
    if (!password.isEmpty()) secureWipe(password.data(), static_cast<std::size_t>(password.size()));
    return result;
}

QCoro::Task<bool> PamDeviceOwnerVerifier::verify(SecretBytes password)
{
    // The worker owns the password through the holder; it is wiped there, whatever the await
    // below sees.
    auto held = std::make_shared<SecretBytes>(std::move(password));
    auto result = std::make_shared<Result>();
    // Captures copies and the shared holders but not this, and nothing after the await uses a
    // member, so the worker does not depend on the verifier's lifetime.
    QFuture<void> future = QtConcurrent::run([service = m_service, user = m_user, held, result] {
        *result = check(service, user, *held);
    });
    co_await future;
    // The worker has ended by now, so the two threads do not touch the buffer at once.
    held->clear();
    switch (result->outcome) {
    case Outcome::accepted:
        co_return true;
    case Outcome::refused:
        co_return false;
    case Outcome::failed:
        break;
    }
    // A check that could not be completed throws, so that false is left to mean a wrong password.
    throw DeviceOwnerVerificationError(result->error.toStdString());
}

} // namespace corvane
