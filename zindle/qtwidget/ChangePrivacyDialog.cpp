/*
 * Builds a form with two radio buttons, each followed by an explanation, above OK and Cancel. The
 * constructor preselects the button matching the privacy passed in. OK and Cancel only end the
 * dialog as accepted or rejected; the choice stays in the radio buttons, where chosenPrivacy()
 * reads it, so the dialog must still exist at that point.
 */
#include "zindle/qtwidget/ChangePrivacyDialog.h"

#include "zindle/xmpp/ZinDiscoveryItem.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// A free function has no tr() of its own, so the translation context is named here; it must match
// the context the texts are catalogued under.
QString formText(const char *text)
{
    return QCoreApplication::translate("ChangePrivacyDialog", text);
}

// The label is returned without a parent; the layout it is added to hands it to the dialog, which
// then deletes it.
QLabel *explanation(const QString &name, const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

ChangePrivacyDialog::ChangePrivacyDialog(const QString &title, int privacy, QWidget *parent)
    : QDialog(parent), m_titleLabel(new QLabel()), m_publicRadioButton(new QRadioButton(formText("This room is open"))),
      m_privateRadioButton(new QRadioButton(formText("This room is private"))),
      m_buttonBox(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel))
{
    setObjectName(QStringLiteral("ChangePrivacyDialog"));
    resize(400, 202);
    setWindowTitle(formText("Change Room Privacy"));
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    // The title holds the room's name, the service's text: never markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setText(title);
    m_publicRadioButton->setObjectName(QStringLiteral("publicRadioButton"));
    m_privateRadioButton->setObjectName(QStringLiteral("privateRadioButton"));
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    m_buttonBox->setOrientation(Qt::Horizontal);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_titleLabel);
    layout->addWidget(m_publicRadioButton);
    layout->addWidget(explanation(QStringLiteral("publicLabel"),
                                  formText("Anyone can join the room, access chat history and invite others.")));
    layout->addWidget(m_privateRadioButton);
    layout->addWidget(explanation(QStringLiteral("privateLabel"),
                                  formText("If you make this room private, the members currently chatting in the "
                                           "room will automatically receive access.")));
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The two buttons share a parent, so checking one unchecks the other. With any other privacy
    // value both calls pass false and the form opens with no choice made.
    m_privateRadioButton->setChecked(privacy == ZinDiscoveryItem::Private);
    m_publicRadioButton->setChecked(privacy == ZinDiscoveryItem::Public);
}

int ChangePrivacyDialog::chosenPrivacy() const
{
    // Only the open button is asked, so a form left without a choice counts as private.
    return m_publicRadioButton->isChecked() ? ZinDiscoveryItem::Public : ZinDiscoveryItem::Private;
}
