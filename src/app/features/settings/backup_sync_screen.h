#pragma once

#include "core/crypto/secret_bytes.h"
#include "core/repositories/contacts_repository_impl.h"

#include <QCoro/QCoroTask>
#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

namespace corvane {

class ProviderGraph;
class WalletBackupService;
class WalletProvider;

/// Exports the password-encrypted contacts and custom-token backup to a ".cvbak" file and
/// restores one from pasted text. Owns one backup service for its lifetime. Each action card
/// follows only its own flag, so an export and an import can run side by side.
class BackupSyncScreen : public QWidget {
    Q_OBJECT
public:
    explicit BackupSyncScreen(ProviderGraph& graph, QWidget* parent = nullptr);
    ~BackupSyncScreen() override;

    bool isExporting() const { return m_exporting; }
    bool isImporting() const { return m_importing; }
    /// The file of the last export, once written.
    const QString& lastExportPath() const { return m_lastExportPath; }

    /// "corvane_backup_" + yyyy-MM-dd + ".cvbak".
    static QString fileNameFor(const QDate& localDate);
    /// "Import complete — restored 3 contact(s) and 2 custom token(s)." or "Import finished.".
    static QString formatImportSummary(int contactsImported, int customTokensImported);

    QCoro::Task<void> startExport();
    QCoro::Task<void> startImport();

private:
    class ActionCard;

    /// The password dialog; none when cancelled or the screen closed.
    QCoro::Task<std::optional<SecretBytes>> askPassword(QString confirmLabel, QString message, QString title);
    /// The paste dialog's trimmed text; none when cancelled.
    QCoro::Task<std::optional<QString>> askBackupBlob();
    /// Whether restored contacts keep their trusted marks (false unless the user says so).
    QCoro::Task<bool> askKeepTrust(int trustedCount);
    void updateCards();

    std::unique_ptr<WalletBackupService> m_service;
    ContactsRepositoryImpl m_contacts;
    QPointer<WalletProvider> m_wallet;
    ActionCard* m_exportCard = nullptr;
    ActionCard* m_importCard = nullptr;
    bool m_exporting = false;
    bool m_importing = false;
    QString m_lastExportPath;
};

} // namespace corvane
