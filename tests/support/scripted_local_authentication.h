#pragma once

#include "platform/local_authentication.h"

#include <QList>
#include <QObject>
#include <QStringList>
#include <deque>
#include <initializer_list>

namespace corvane::test {

/// A local authentication facility whose prompts answer from a queue, one answer per call:
/// `success` (true), `rejection` (false), `error` (throws `failed`, as a prompt the system
/// could not show) and `notSupported` (throws `notAvailable`, as a device that lost its
/// facility). A prompt with nothing queued fails the test and answers as `error`. It records
/// the reason of every prompt. The three questions answer from the fields below, or throw
/// when `questionsFail` is set. With `hold`, prompts wait until `release` before answering, so
/// a test can open several at once.
class ScriptedLocalAuthentication : public QObject, public LocalAuthentication {
    Q_OBJECT
public:
    enum class Answer { success, rejection, error, notSupported };

    bool biometricsCheckable = false;
    bool deviceSupported = true;
    QList<BiometricType> enrolled;
    bool questionsFail = false;
    bool hold = false;

    /// The reasons of the prompts shown so far, in order.
    QStringList reasons;
    int questionsAsked = 0;

    void queue(Answer answer) { m_answers.push_back(answer); }
    void queue(std::initializer_list<Answer> answers) { m_answers.insert(m_answers.end(), answers); }
    /// Answers still queued.
    int pending() const { return static_cast<int>(m_answers.size()); }
    /// Lets every held prompt answer.
    void release() { Q_EMIT released(); }

    QCoro::Task<bool> canCheckBiometrics() override;
    QCoro::Task<bool> isDeviceSupported() override;
    QCoro::Task<QList<BiometricType>> getAvailableBiometrics() override;
    QCoro::Task<bool> authenticate(QString localizedReason) override;

Q_SIGNALS:
    void released();

private:
    void askQuestion();

    std::deque<Answer> m_answers;
};

} // namespace corvane::test
