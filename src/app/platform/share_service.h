#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <memory>

namespace corvane {

/// The share sheet: hands a text or files to the user's choice of destination.
class ShareService {
public:
    virtual ~ShareService() = default;
    /// True when the user completed the share.
    virtual QCoro::Task<bool> shareText(QString text, QString subject) = 0;
    /// `paths` are files the caller wrote (often temporary); true when the user completed it.
    virtual QCoro::Task<bool> shareFiles(QStringList paths, QString text, QString subject) = 0;
    /// True where there is no share sheet and `shareText` puts the text on the clipboard
    /// instead, so the caller tells the user where it went.
    virtual bool copiesTextInstead() const { return false; }

    static ShareService& instance();
    static void install(std::shared_ptr<ShareService> share);
    static bool isInstalled();
};

} // namespace corvane
