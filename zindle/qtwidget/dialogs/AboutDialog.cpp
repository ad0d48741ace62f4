/*
 * Assembles the dialog in its constructor and keeps the Back row in step with the page the text
 * browser shows. Each change of source reaches toggleBackButton; Back merely sets the source to
 * the index, so the same signal hides the row again. The row's layout moves in and out of the
 * dialog's layout, and its ownership moves with it, which the destructor has to settle. The log
 * viewer is a window without a parent that can outlive the dialog, so its Save button calls a
 * static function with whichever window is still there.
 */
#include "zindle/qtwidget/dialogs/AboutDialog.h"

#include "zindle/common/LogHandler.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/dialogs/NamedWidget.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Start page, target of Back and the measure for "away". URLs are compared whole, so the index
// with a fragment such as #top counts as away.
const QUrl licenceIndex(QStringLiteral("qrc:/licenses/index.html"));

} // namespace

// The resource's initialiser must be named from the global namespace.
static void registerLicencePages()
{
    // A static local is initialised once, so opening the dialog again does not register the pages
    // again. Explicit registration matters when the resource is linked from a static library,
    // where it does not happen by itself.
    static const bool registered = [] {
        Q_INIT_RESOURCE(licenses);
        return true;
    }();
    Q_UNUSED(registered)
}

AboutDialog::AboutDialog()
    : m_dialogLayout(new QVBoxLayout(this)), m_topLayout(new QHBoxLayout()),
      m_textBrowser(named<QTextBrowser>(this, "textBrowser")), m_backLayout(new QHBoxLayout()),
      m_backButton(named<QPushButton>(this, "backButton"))
{
    // Must run before setSource below, which loads the index from these resources.
    registerLicencePages();
    setObjectName(QStringLiteral("AboutDialog"));
    resize(682, 313);
    // Closing deletes the dialog, so it has to be created with new and never on the stack.
    setAttribute(Qt::WA_DeleteOnClose);

    m_dialogLayout->setObjectName(QStringLiteral("verticalLayout_2"));
    m_topLayout->setObjectName(QStringLiteral("topLayout"));
    auto *logoLabel = named<QLabel>(this, "logoLabel");
    logoLabel->setPixmap(QPixmap(QStringLiteral(":/icons/hicolor/128x128/zindle.png")));
    m_topLayout->addWidget(logoLabel);
    auto *namesLayout = new QVBoxLayout();
    namesLayout->setObjectName(QStringLiteral("verticalLayout"));
    auto *nameLabel = named<QLabel>(this, "zindleNameLabel");
    QFont nameFont = nameLabel->font();
    nameFont.setPointSize(20);
    nameFont.setWeight(QFont::Bold);
    nameFont.setKerning(true);
    nameLabel->setFont(nameFont);
    nameLabel->setText(tr("Zindle"));
    namesLayout->addWidget(nameLabel);
    auto *noticeLabel = named<QLabel>(this, "noticeLabel");
    noticeLabel->setText(tr("Group chat with calls. Built with the open-source components listed below."));
    namesLayout->addWidget(noticeLabel);
    auto *versionLabel = named<QLabel>(this, "versionLabel");
    versionLabel->setText(tr("Version %1").arg(QCoreApplication::applicationVersion()));
    namesLayout->addWidget(versionLabel);
    m_topLayout->addLayout(namesLayout);
    // Logo and names share the row's spare width at about 1 to 5. A View Log button added later
    // has no stretch and keeps its natural width.
    m_topLayout->setStretch(0, 1);
    m_topLayout->setStretch(1, 5);
    m_dialogLayout->addLayout(m_topLayout);

    // Links to the web open in the desktop's browser; links between the licence pages are still
    // followed in place.
    m_textBrowser->setOpenExternalLinks(true);
    m_textBrowser->setSource(licenceIndex);
    m_dialogLayout->addWidget(m_textBrowser);

    m_backLayout->setObjectName(QStringLiteral("backLayout"));
    m_backLayout->addSpacerItem(new QSpacerItem(228, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_backButton->setText(tr("Back"));
    m_backLayout->addWidget(m_backButton);
    m_dialogLayout->addLayout(m_backLayout);

    connect(m_textBrowser, &QTextBrowser::sourceChanged, this, &AboutDialog::toggleBackButton);
    connect(m_backButton, &QPushButton::released, this, &AboutDialog::backButtonPressed);
    // The index was set before sourceChanged was connected, so the first state is applied by hand.
    // It hides the button and takes out the row that was added above.
    toggleBackButton(licenceIndex);
    setWindowTitle(tr("About Zindle"));

    if (Utils::logOptions().destination == LogOptions::AboutBuffer) {
        auto *viewLog = new QPushButton(tr("View Log"), this);
        m_topLayout->addWidget(viewLog);
        connect(viewLog, &QPushButton::clicked, this, &AboutDialog::launchLogViewer);
    }
}

AboutDialog::~AboutDialog()
{
    // Out of the layout (on the index page) the back row has no parent to delete it.
    if (!m_backLayout->parent())
        delete m_backLayout;
}

void AboutDialog::toggleBackButton(const QUrl &url)
{
    // The row leaves the layout while hidden, so it takes no room below the browser.
    const bool away = url != licenceIndex;
    // The button is a child of the dialog, not of the layout, so taking the row out would not hide
    // it.
    m_backButton->setVisible(away);
    // The layout's parent serves as the state, so repeated calls are harmless. From index to a
    // licence the row is added, from one licence to another nothing changes, and back at the index
    // it is removed. removeItem also clears the parent and leaves the row to this object.
    const bool inLayout = m_backLayout->parent() == m_dialogLayout;
    if (away && !inLayout)
        m_dialogLayout->addLayout(m_backLayout);
    else if (!away && inLayout)
        m_dialogLayout->removeItem(m_backLayout);
}

void AboutDialog::backButtonPressed()
{
    m_textBrowser->setSource(licenceIndex);
}

void AboutDialog::launchLogViewer()
{
    // A viewer that is still open is shown again with the text it was filled with. Closing it
    // deletes it and resets the guarded pointer, so the next call builds a new one from the
    // current log.
    if (!m_logViewer) {
        m_logViewer = new QDialog();
        m_logViewer->setObjectName(QStringLiteral("LogViewer"));
        m_logViewer->setAttribute(Qt::WA_DeleteOnClose);
        m_logViewer->setWindowTitle(QCoreApplication::translate("LogViewer", "Dialog"));
        m_logViewer->resize(400, 300);
        auto *layout = new QVBoxLayout(m_logViewer);
        layout->setObjectName(QStringLiteral("verticalLayout"));
        auto *text = named<QTextBrowser>(m_logViewer, "textBrowser");
        text->setPlainText(LogHandler::aboutLog());
        layout->addWidget(text);
        auto *buttons = named<QDialogButtonBox>(m_logViewer, "buttonBox");
        buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Save);
        layout->addWidget(buttons);
        // Save has the accept role in QDialogButtonBox, so pressing it closes the viewer as well
        // as saving.
        connect(buttons, &QDialogButtonBox::accepted, m_logViewer, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, m_logViewer, &QDialog::reject);
        QDialog *viewer = m_logViewer;
        const QPointer<AboutDialog> about = this;
        // With the viewer as context, the connection ends when the viewer is destroyed, so the
        // plain pointer is enough for it. The dialog may be closed earlier and is therefore held
        // by a guarded pointer.
        connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, viewer, [viewer, about] {
            saveLog(about ? static_cast<QWidget *>(about) : viewer);
        });
    }
    m_logViewer->show();
}

void AboutDialog::saveLog(QWidget *parent)
{
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    // Starts in the first documents folder, or in the home folder when the platform names none.
    const QString directory = documents.isEmpty() ? QDir::homePath() : documents.first();
    const QString fileName =
        QFileDialog::getSaveFileName(parent, tr("Save Zindle Log"), directory + QStringLiteral("/zindlelog.txt"),
                                     tr("Text files (*.txt)"), nullptr, QFileDialog::DontUseNativeDialog);
    // An empty name means the user cancelled, and the order of the test keeps it from reaching
    // saveAboutLog. Success is silent too; only a failed write goes on to the warning.
    if (fileName.isEmpty() || LogHandler::saveAboutLog(fileName))
        return;
    QMessageBox box(QMessageBox::Warning, tr("Save Zindle Log"),
                    tr("The log could not be written to %1.").arg(QDir::toNativeSeparators(fileName)),
                    QMessageBox::Ok, parent);
    // A file name may contain characters that look like markup, and here they have to appear as
    // they are.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
