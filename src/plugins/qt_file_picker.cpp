/*
 * Shows a window-modal dialog for one existing file and suspends the coroutine until it closes,
 * without a nested event loop.
 */
#include "qt_file_picker.h"

#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QPointer>

namespace corvane {

QCoro::Task<std::optional<QString>> QtFilePicker::pickFileToOpen(Request request)
{
    QPointer<QFileDialog> dialog = new QFileDialog(request.parent, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.nameFilters.isEmpty()) dialog->setNameFilters(request.nameFilters);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    const int code = co_await qCoro(dialog.data(), &QDialog::finished);
    // The dialog deletes itself after closing; the QPointer then reads null, so selectedFiles is
    // not called on a destroyed object.
    if (!dialog || code != QDialog::Accepted) co_return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    if (files.isEmpty()) co_return std::nullopt;
    co_return files.first();
}

} // namespace corvane
