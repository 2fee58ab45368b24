/*
 * Desktop versions of opening links, the clipboard and sharing, built on Qt's GUI classes. Shared
 * text ends up on the system clipboard, while shared files go one by one through a save dialog and
 * are then copied. Without a clipboard object, setters do nothing and getters return empty values.
 */
#include "desktop_services.h"

#include "core/export/export_files.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QStandardPaths>

namespace corvane {

QCoro::Task<bool> DesktopUrlLauncher::launch(QUrl url)
{
    co_return QDesktopServices::openUrl(url);
}

void QtClipboard::setText(const QString& text)
{
    if (auto* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

void QtClipboard::setSensitiveText(const QString& text)
{
    auto* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    // Has no parent and no delete here because setMimeData takes ownership of it.
    auto* data = new QMimeData;
    data->setText(text);
    // Clipboard managers that honour this hint keep the text out of their history.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);
}

QString QtClipboard::text() const
{
    if (auto* clipboard = QGuiApplication::clipboard()) return clipboard->text();
    return {};
}

QImage QtClipboard::image() const
{
    if (auto* clipboard = QGuiApplication::clipboard()) return clipboard->image();
    return {};
}

QCoro::Task<bool> DesktopShareService::shareText(QString text, QString subject)
{
    Q_UNUSED(subject);
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
        co_return true;
    }
    co_return false;
}

QCoro::Task<bool> DesktopShareService::shareFiles(QStringList paths, QString text, QString subject)
{
    Q_UNUSED(text);
    // True once at least one file was copied: of three files with one cancelled and one failed,
    // the result is still true. An empty list gives false.
    bool any = false;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    for (const QString& path : paths) {
        const QString name = QFileInfo(path).fileName();
        const QString target = QFileDialog::getSaveFileName(nullptr, subject.isEmpty() ? name : subject,
                                                            folder + u'/' + name);
        // Cancelling one dialog skips that file only; the next one is still offered.
        if (target.isEmpty()) continue;
        // The old file stays whole until the copy has landed: a failed copy loses neither.
        try {
            ExportFiles::copyFile(path, target);
            any = true;
        } catch (const std::exception&) {
        }
    }
    co_return any;
}

} // namespace corvane
