#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QPlainTextEdit;
class QStackedLayout;

namespace corvane {

class AdminConfigProvider;
class StyledLabel;

/// One library the program is built with, and the Debian package whose copyright file holds
/// its licence.
struct LinkedLibrary {
    QString name;
    QString package;
};

/// The licences of the libraries the program is built with, titled with the operator's app
/// name: a list of the libraries, and a library's licence text once it is chosen. The texts
/// are the build machine's Debian copyright files, built into the program.
class OpenSourceLicensesScreen : public QWidget {
    Q_OBJECT
public:
    static const QList<LinkedLibrary>& libraries();
    /// The built-in licence text of a package, or nothing when the build machine had none.
    static std::optional<QString> licenseText(const QString& package);

    explicit OpenSourceLicensesScreen(AdminConfigProvider& adminConfig, QWidget* parent = nullptr);

    /// Shows the licence of `libraries()[index]`.
    void showLicense(int index);
    /// Back to the list.
    void showList();
    bool isShowingLicense() const;
    QPlainTextEdit* licenseView() const { return m_text; }
    QString title() const;

private:
    void syncTitle();

    QPointer<AdminConfigProvider> m_adminConfig;
    StyledLabel* m_title = nullptr;
    QStackedLayout* m_stack = nullptr;
    StyledLabel* m_licenseName = nullptr;
    QPlainTextEdit* m_text = nullptr;
};

} // namespace corvane
