// The one-line status message editor the presence selector shows after a state was chosen.
// A plain widget, not a dialog: it only reports the text; the selector decides what follows.
#pragma once

#include <QWidget>

class QDialogButtonBox;
class QLineEdit;

class SetStatusDialog : public QWidget
{
    Q_OBJECT

public:
    explicit SetStatusDialog(QWidget *parent = nullptr);
    ~SetStatusDialog() override;

    QLineEdit *messageInput() const { return m_messageInput; }

public slots:
    void onStatusStringUpdated();

signals:
    void statusStringUpdated(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLineEdit *m_messageInput;
    QDialogButtonBox *m_buttonBox;
};
