// The form of the lobby's privacy question: open or private, each with its explanation.
#pragma once

#include <QDialog>

class QDialogButtonBox;
class QLabel;
class QRadioButton;

class ChangePrivacyDialog : public QDialog
{
    Q_OBJECT

public:
    // title: shown as plain text; privacy: 1 open, 2 private, any other value selects neither.
    ChangePrivacyDialog(const QString &title, int privacy, QWidget *parent = nullptr);

    // 1 when the open choice is selected, else 2.
    int chosenPrivacy() const;

private:
    QLabel *m_titleLabel;
    QRadioButton *m_publicRadioButton;
    QRadioButton *m_privateRadioButton;
    QDialogButtonBox *m_buttonBox;
};
