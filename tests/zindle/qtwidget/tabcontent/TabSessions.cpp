/*
 * Puts conversation tabs into windows kept in m_hosts, which own them as parents; teardown clears
 * that list before the base class's own teardown runs.
 */
#include "tests/zindle/qtwidget/tabcontent/TabSessions.h"

#include "tests/zindle/support/XmppTestClient.h"
#include "zindle/common/Utils.h"
#include "zindle/qtwidget/tabcontent/TabContent.h"
#include "zindle/qtwidget/tabcontent/ZinWebView.h"

#include <QVBoxLayout>

void TabSessions::SetUpTestSuite()
{
    TwoSessions::SetUpTestSuite();
    Utils::initialize();
}

void TabSessions::TearDown()
{
    m_hosts.clear();
    TwoSessions::TearDown();
}

bool TabSessions::showTab(const std::function<TabContent *(QWidget *window)> &makeTab)
{
    m_hosts.push_back(std::make_unique<FakeTabHost>());
    FakeTabHost *host = m_hosts.back().get();
    TabContent *tab = makeTab(host);
    tab->setObjectName(tab->jid());
    (new QVBoxLayout(host))->addWidget(tab);
    // The toolbar buttons go in before the window is shown and the wait for the page begins.
    tab->addToolbarButtons(host);
    host->resize(1000, 640);
    host->show();
    return waitUntil([tab] { return tab->webView()->isPageLoaded(); });
}
