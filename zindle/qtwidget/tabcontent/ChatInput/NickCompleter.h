// Completes mention names in a chat input: a popup list while the user types after "@"
// (chosen with Return, Enter or a click, closed by Escape or when the mention ends), and
// Tab completion without a popup, each further Tab cycling to the next name of the room.
// The widgets that own the input place the popup when told.
#pragma once

#include <QModelIndex>
#include <QObject>
#include <QPointer>

class AutoCompleteSortProxyModel;
class ChatTextInput;
class ParticipantsModel;
class QKeyEvent;
class QListView;

class NickCompleter : public QObject
{
    Q_OBJECT

public:
    NickCompleter(QObject *parent, QWidget *viewParent);
    ~NickCompleter() override;

    void setTextEdit(ChatTextInput *input);
    void setModel(AutoCompleteSortProxyModel *model);
    AutoCompleteSortProxyModel *model() const;
    // Without participants Tab is left to the input.
    void setParticipants(ParticipantsModel *participants);
    // The open popup, or null.
    QListView *view() const;

signals:
    void viewCreated();
    void viewNeedsPositioning();

public slots:
    void onAutoComplete(const QString &autoComplete);
    void onAutoCompleteSelected(const QModelIndex &index);
    void onAutoCompleteAdjustedInModel();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void openPopup();
    bool filterPopupKey(QKeyEvent *event);
    void tabComplete();

    ChatTextInput *m_textEdit = nullptr;
    QWidget *m_viewParent;
    QPointer<AutoCompleteSortProxyModel> m_model;
    QPointer<ParticipantsModel> m_participants;
    QPointer<QListView> m_view;
    int m_tabIndex = -1;
};
