#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QWidget;

namespace corvane {

/// The system's dialog for choosing a file to open.
class FilePicker {
public:
    struct Request {
        QString title{};
        /// Qt name filters, e.g. "Images (*.png *.jpg)".
        QStringList nameFilters{};
        /// The window the dialog belongs to (may be null).
        QWidget* parent = nullptr;
    };

    virtual ~FilePicker() = default;
    /// The chosen file's local path, or nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QString>> pickFileToOpen(Request request) = 0;

    static FilePicker& instance();
    static void install(std::shared_ptr<FilePicker> picker);
    static bool isInstalled();
};

} // namespace corvane
