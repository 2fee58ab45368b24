#pragma once

#include "platform/clipboard.h"
#include "platform/share_service.h"
#include "platform/url_launcher.h"

namespace corvane {

/// Opens URLs with QDesktopServices (the default browser, mail program, …).
class DesktopUrlLauncher : public UrlLauncher {
public:
    QCoro::Task<bool> launch(QUrl url) override;
};

/// The system clipboard through QGuiApplication.
class QtClipboard : public Clipboard {
public:
    void setText(const QString& text) override;
    void setSensitiveText(const QString& text) override;
    QString text() const override;
    QImage image() const override;
};

/// Desktops have no share sheet: texts go to the clipboard, files are saved where the user
/// picks in a save dialog.
class DesktopShareService : public ShareService {
public:
    QCoro::Task<bool> shareText(QString text, QString subject) override;
    QCoro::Task<bool> shareFiles(QStringList paths, QString text, QString subject) override;
    bool copiesTextInstead() const override { return true; }
};

} // namespace corvane
