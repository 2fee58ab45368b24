#pragma once

#include "platform/file_picker.h"

#include <QList>

namespace corvane::test {

/// Answers every file dialog with `answer` (nothing: the user cancelled) and records the
/// requests. With `failOpen` the dialog cannot be shown.
class FakeFilePicker : public FilePicker {
public:
    std::optional<QString> answer;
    bool failOpen = false;
    QList<Request> requests;

    QCoro::Task<std::optional<QString>> pickFileToOpen(Request request) override
    {
        requests.append(request);
        if (failOpen) throw std::runtime_error("file dialog unavailable");
        co_return answer;
    }
};

} // namespace corvane::test
