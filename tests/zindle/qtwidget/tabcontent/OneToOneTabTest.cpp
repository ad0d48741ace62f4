// The one-to-one tab on the local chat service: the peer's profile and presence, the mail
// link, the call buttons and the refusal for an offline peer, the toast decision and a
// screenshot.
#include "tests/zindle/qtwidget/tabcontent/TabScreenshot.h"
#include "tests/zindle/qtwidget/tabcontent/TabSessions.h"
#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/ProfileManager.h"
#include "zindle/common/Settings.h"
#include "zindle/common/Utils.h"
#include "zindle/common/conversations/OneToOne.h"
#include "zindle/qtwidget/tabcontent/ChatWebView.h"
#include "zindle/qtwidget/tabcontent/OneOnOneView.h"
#include "zindle/qtwidget/tabcontent/Sidebar.h"
#include "zindle/qtwidget/tabcontent/ZinTabBar.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QWebFrame>
#include <QWebPage>

namespace {

// Stands in for the desktop's link handler.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // Qt calls the handler by its name, so open has to stay a slot known to the meta-object
    // system.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }
};

// Searches all top-level windows instead of waiting, so it finds only a box that was shown without
// blocking the click that raised it. Returns null if none is visible.
QMessageBox *shownMessageBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

class OneToOneTabTest : public TabSessions
{
protected:
    OneOnOneView *openTab(ServerConnection &session, const QString &peer)
    {
        // The lambda both stores the new tab here and returns it to showTab, so the caller gets
        // the typed pointer back. A tab that could not be shown is reported as null.
        OneOnOneView *tab = nullptr;
        const bool shown =
            showTab([&](QWidget *) { return tab = new OneOnOneView(session.startOneToOne(peer), &session); });
        return shown ? tab : nullptr;
    }

    // The cast is unchecked and holds only while the tab sits inside a FakeTabHost. Once the tab
    // has no parent, window() is the tab itself, so fetch the host before detaching it.
    FakeTabHost *hostOf(OneOnOneView *tab) { return static_cast<FakeTabHost *>(tab->window()); }
};

// Presence is read from the roster of the session signed in last, Bob's: the tabs that show
// presence are his.
TEST_F(OneToOneTabTest, ProfileShowsPhotoNamePresenceAndOneMailLink)
{
    OneOnOneView *tab = openTab(*bob, aliceJid);
    ASSERT_TRUE(tab);
    const OneToOneSidebar &form = tab->profileForm();
    // The profile arrives asynchronously. Once the name is there, the other profile fields can be
    // compared without further waiting.
    ASSERT_TRUE(waitUntil([&] { return form.fullName->text() == QStringLiteral("Alice Archer"); }));
    EXPECT_EQ(tab->objectName(), aliceJid);
    EXPECT_EQ(tab->tabId(), QStringLiteral("uid-1"));
    EXPECT_EQ(form.title->text(), QStringLiteral("Engineer"));
    EXPECT_EQ(form.email->text(),
              QStringLiteral("<a style='color: #105CB6;' href='mailto:alice@example.com'>alice@example.com</a>"));
    EXPECT_EQ(form.presenceLabel->text(), QStringLiteral("Available"));
    EXPECT_EQ(tab->sidebar()->tabBar()->button(0)->text(), QStringLiteral("Profile"));

    // The photo arrives with a second announcement of the same profile.
    Profile withPhoto = bob->profiles()->requestProfile(aliceJid);
    // The profile is already known at this point, so the request has to give a valid copy at once.
    // Only the photo is changed in it; the rest stays as received.
    ASSERT_TRUE(withPhoto.isValid());
    // Unequal sides make swapped dimensions or a forced square show up in the size check below.
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    withPhoto.setPhoto(photo);
    emit bob->profiles()->profileRetrieved(withPhoto);
    ASSERT_TRUE(form.profileImage->pixmap());
    EXPECT_EQ(form.profileImage->pixmap()->size(), QSize(64, 48));

    OpenedUrls opened;
    // Emitting the signal replaces a mouse click on the link. Comparing with a one-element list
    // also catches a link that is opened twice.
    emit form.email->linkActivated(QStringLiteral("mailto:alice@example.com"));
    EXPECT_EQ(opened.urls, QList<QUrl>{QUrl(QStringLiteral("mailto:alice@example.com"))});

    alice->setPresence(QXmppPresence::Away);
    EXPECT_TRUE(waitUntil([&] { return form.presenceLabel->text() == QStringLiteral("Away"); }))
        << form.presenceLabel->text().toStdString();
    // Alice is still away here, so this shows that a status text takes the place of the word Away
    // in the label.
    alice->setStatusString(QStringLiteral("In a meeting"));
    EXPECT_TRUE(waitUntil([&] { return form.presenceLabel->text() == QStringLiteral("In a meeting"); }))
        << form.presenceLabel->text().toStdString();
}

TEST_F(OneToOneTabTest, AnAddressThatIsNotABareMailAddressIsPlainText)
{
    OneOnOneView *tab = openTab(*alice, bobJid);
    ASSERT_TRUE(tab);
    const OneToOneSidebar &form = tab->profileForm();
    ASSERT_TRUE(waitUntil([&] { return form.fullName->text() == QStringLiteral("Bob Baker"); }));
    // The first address would add a recipient and a body to the mail, the second carries markup,
    // and the third has a quote that would end the single-quoted href seen in the profile test.
    for (const QString &address : {QStringLiteral("bob@example.com?cc=eve@example.com&body=hi"),
                                   QStringLiteral("<b>bob</b>@example.com"),
                                   QStringLiteral("bob@example.com' onclick='x")}) {
        Profile profile = alice->profiles()->requestProfile(bobJid);
        profile.setEmail(address);
        // The checks follow directly with no wait, so the form has to update during the emit.
        emit alice->profiles()->profileRetrieved(profile);
        EXPECT_EQ(form.email->textFormat(), Qt::PlainText) << address.toStdString();
        EXPECT_EQ(form.email->text(), address);
    }
}

// The peer writes these texts; markup in them is shown as typed.
TEST_F(OneToOneTabTest, NameTitleAndStatusTextAreShownAsPlainText)
{
    OneOnOneView *tab = openTab(*bob, aliceJid);
    ASSERT_TRUE(tab);
    const OneToOneSidebar &form = tab->profileForm();
    // Waiting for the fetched profile first keeps its late arrival from overwriting the texts set
    // below.
    ASSERT_TRUE(waitUntil([&] { return form.fullName->text() == QStringLiteral("Alice Archer"); }));
    const QString name = QStringLiteral("<b>Alice</b> <img src='x'>");
    const QString title = QStringLiteral("<a href='http://x.example'>Engineer</a>");
    Profile profile = bob->profiles()->requestProfile(aliceJid);
    profile.setName(name);
    profile.setTitle(title);
    emit bob->profiles()->profileRetrieved(profile);
    const QString status = QStringLiteral("<i>busy</i> &amp; away");
    alice->setStatusString(status);
    // The profile is announced locally, but the status travels through the service, hence the
    // wait.
    ASSERT_TRUE(waitUntil([&] { return form.presenceLabel->text() == status; })) << form.presenceLabel->text().toStdString();
    // A label's text() returns the string it was given even when it renders it as markup, so the
    // format has to be checked as well as the text.
    for (const QLabel *label : {form.fullName, form.title, form.presenceLabel})
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    EXPECT_EQ(form.fullName->text(), name);
    EXPECT_EQ(form.title->text(), title);
}

TEST_F(OneToOneTabTest, CallsGoOutForReachablePeersOnlyAndNeverToOneself)
{
    OneOnOneView *own = openTab(*alice, aliceJid);
    ASSERT_TRUE(own);
    // isHidden() tells whether the button itself was hidden, whatever the state of the widgets
    // around it.
    EXPECT_TRUE(own->profileForm().audioButton->isHidden());
    EXPECT_TRUE(own->profileForm().videoButton->isHidden());

    // Carol is signed out but reachable on her phone; Alice is online, then signs out.
    OneOnOneView *toCarol = openTab(*bob, carolJid);
    OneOnOneView *toAlice = openTab(*bob, aliceJid);
    ASSERT_TRUE(toCarol && toAlice);
    QSignalSpy carolCalls(toCarol, &TabContent::callRequested);
    QSignalSpy aliceCalls(toAlice, &TabContent::callRequested);
    EXPECT_EQ(toCarol->profileForm().videoButton->objectName(), QStringLiteral("start_video"));
    toCarol->profileForm().videoButton->click();
    ASSERT_EQ(carolCalls.count(), 1);
    // The first index picks the emission, the second the argument: 0 is the peer, 1 the kind of
    // call.
    EXPECT_EQ(carolCalls.at(0).at(0).toString(), carolJid);
    EXPECT_EQ(carolCalls.at(0).at(1).value<CallNotificationWindow::Result>(), CallNotificationWindow::AcceptVideo);

    toAlice->profileForm().audioButton->click();
    ASSERT_EQ(aliceCalls.count(), 1);
    EXPECT_EQ(aliceCalls.at(0).at(1).value<CallNotificationWindow::Result>(), CallNotificationWindow::AcceptAudio);

    QString presence = toAlice->profileForm().presenceLabel->text();
    // Destroying the session is what signs Alice out. The test must not use alice after this.
    alice.reset();
    ASSERT_TRUE(waitUntil([&] { return toAlice->profileForm().presenceLabel->text() == QStringLiteral("Offline"); }))
        << presence.toStdString();
    toAlice->profileForm().videoButton->click();
    // The count stays at the 1 from the audio call, so the refused video call emitted nothing.
    EXPECT_EQ(aliceCalls.count(), 1);
    QPointer<QMessageBox> box = shownMessageBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Call not possible"));
    EXPECT_EQ(box->text(), QStringLiteral("Alice Archer is currently offline."));
    box->button(QMessageBox::Ok)->click();
    // deleteLater() normally waits for control to return to the event loop. Delivering those
    // events here lets the QPointer show that the box was deleted and not just hidden.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(box);
}

TEST_F(OneToOneTabTest, ToastsOnlyWhenTheUserIsNotLookingAtTheChat)
{
    OneOnOneView *tab = openTab(*alice, bobJid);
    ASSERT_TRUE(tab);
    FakeTabHost *host = hostOf(tab);
    // With the backlog in, a toast seen later cannot stem from stored messages.
    ASSERT_TRUE(waitUntil([&] { return tab->isInitialBacklogReceived(); }));

    // Each of the two calls fails one condition: first the window is in front though a toast is
    // wanted, then it is in the background but the flag is false. Bob's message further down meets
    // both.
    host->foreground = true;
    tab->onMessageNotification(bobJid, QStringLiteral("seen"), true);
    EXPECT_TRUE(host->notifications.isEmpty());
    host->foreground = false;
    tab->onMessageNotification(bobJid, QStringLiteral("not wanted"), false);
    EXPECT_TRUE(host->notifications.isEmpty());
    EXPECT_EQ(host->taskbarFlashes, 0);

    // A message from Bob while the window is in the background.
    const bool notifyForPm = Settings::instance()->notifyForPm();
    Settings::instance()->setNotifyForPm(true);
    bob->sendMessage(aliceJid, QStringLiteral("are you there?"));
    const bool toasted = waitUntil([&] { return !host->notifications.isEmpty(); });
    // The settings object is shared by the whole process, so the old value goes back before the
    // assertion, which would leave the test on failure.
    Settings::instance()->setNotifyForPm(notifyForPm);
    ASSERT_TRUE(toasted);
    // The reference points into the host's vector and is valid only until another notification is
    // appended.
    const FakeTabHost::Notification &toast = host->notifications.first();
    EXPECT_EQ(toast.jid, bobJid);
    EXPECT_EQ(toast.title, QStringLiteral("Bob Baker"));
    EXPECT_EQ(toast.message, QStringLiteral("are you there?"));
    EXPECT_EQ(host->taskbarFlashes, 1);

    // Outside a window nothing is raised.
    tab->setParent(nullptr);
    // The tab is now its own window and finds no host there. The count of 1 below is still Bob's
    // toast.
    tab->onMessageNotification(bobJid, QStringLiteral("lost"), true);
    EXPECT_EQ(host->notifications.size(), 1);
    // Without a parent nothing else deletes the tab. Only EXPECT checks stand between the
    // detaching and this line, so it is reached even when one fails.
    delete tab;
}

TEST_F(OneToOneTabTest, ScreenshotOfAOneToOneTab)
{
    OneOnOneView *tab = openTab(*bob, aliceJid);
    ASSERT_TRUE(tab);
    const OneToOneSidebar &form = tab->profileForm();
    ASSERT_TRUE(waitUntil([&] { return form.fullName->text() == QStringLiteral("Alice Archer"); }));
    alice->sendMessage(bobJid, QStringLiteral("Hi Bob, got a minute?"));
    // The end of the backlog does not prove that the page has drawn the message, so the rendered
    // text is checked too.
    ASSERT_TRUE(waitUntil([&] {
        return tab->isInitialBacklogReceived() && tab->webView()->webView()->page()->mainFrame()->toPlainText().contains(
                                                       QStringLiteral("got a minute?"));
    }));
    // These checks make sure the sidebar is filled in before the picture is taken.
    EXPECT_EQ(form.title->text(), QStringLiteral("Engineer"));
    EXPECT_EQ(form.presenceLabel->text(), QStringLiteral("Available"));
    EXPECT_TRUE(form.email->text().contains(QStringLiteral("mailto:alice@example.com")));
    EXPECT_FALSE(form.videoButton->isHidden());
    // The whole host window is captured, not just the tab.
    ASSERT_TRUE(saveScreenshot(tab->window(), QStringLiteral("one_to_one_tab")));
}

} // namespace

#include "OneToOneTabTest.moc"
