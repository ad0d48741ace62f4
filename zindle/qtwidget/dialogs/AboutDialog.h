// The product's name, version and the licences of the components it is built from, browsed in
// place with a Back button while away from the index. While the log is kept in memory it also
// opens a viewer of that log, from which the log can be saved to a file.
#pragma once

#include <QDialog>
#include <QPointer>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextBrowser;
class QUrl;

class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    AboutDialog();
    ~AboutDialog() override;

    // Null until the log viewer was first opened, and again once it is closed.
    QDialog *logViewer() const { return m_logViewer; }

public slots:
    void toggleBackButton(const QUrl &url);
    void backButtonPressed();
    void launchLogViewer();

private:
    // Asks for a file and writes the in-memory log as it is now; parent: this dialog, or the
    // viewer once this dialog is gone.
    static void saveLog(QWidget *parent);

    QBoxLayout *m_dialogLayout;
    QHBoxLayout *m_topLayout;
    QTextBrowser *m_textBrowser;
    QHBoxLayout *m_backLayout;
    QPushButton *m_backButton;
    QPointer<QDialog> m_logViewer;
};
