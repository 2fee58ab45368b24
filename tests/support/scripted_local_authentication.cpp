#include "support/scripted_local_authentication.h"

#include <QCoro/QCoroSignal>
#include <gtest/gtest.h>

namespace corvane::test {

void ScriptedLocalAuthentication::askQuestion()
{
    ++questionsAsked;
    if (questionsFail)
        throw LocalAuthenticationException(LocalAuthenticationException::Code::failed, "scripted question failure");
}

QCoro::Task<bool> ScriptedLocalAuthentication::canCheckBiometrics()
{
    askQuestion();
    co_return biometricsCheckable;
}

QCoro::Task<bool> ScriptedLocalAuthentication::isDeviceSupported()
{
    askQuestion();
    co_return deviceSupported;
}

QCoro::Task<QList<BiometricType>> ScriptedLocalAuthentication::getAvailableBiometrics()
{
    askQuestion();
    co_return enrolled;
}

QCoro::Task<bool> ScriptedLocalAuthentication::authenticate(QString localizedReason)
{
    reasons.append(localizedReason);
    Answer answer = Answer::error;
    if (m_answers.empty()) {
        ADD_FAILURE() << "a prompt with no scripted answer: " << localizedReason.toStdString();
    } else {
        answer = m_answers.front();
        m_answers.pop_front();
    }
    if (hold) co_await qCoro(this, &ScriptedLocalAuthentication::released);
    switch (answer) {
    case Answer::success:
        co_return true;
    case Answer::rejection:
        co_return false;
    case Answer::error:
        throw LocalAuthenticationException(LocalAuthenticationException::Code::failed, "scripted prompt failure");
    case Answer::notSupported:
        throw LocalAuthenticationException(LocalAuthenticationException::Code::notAvailable,
                                           "Local authentication is not available on this device");
    }
    co_return false;
}

} // namespace corvane::test
