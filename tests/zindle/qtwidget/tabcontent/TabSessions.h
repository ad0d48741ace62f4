// Alice and Bob signed in to the suite's chat service, with conversation tabs each shown in a
// window double of its own; the windows (and so the tabs) go before the sessions do.
#pragma once

#include "tests/zindle/qtwidget/tabcontent/FakeTabHost.h"
#include "tests/zindle/rooms/TwoSessions.h"

#include <functional>
#include <memory>
#include <vector>

class TabContent;

class TabSessions : public TwoSessions
{
protected:
    static void SetUpTestSuite();
    void TearDown() override;

    // Makes the tab with a new window as its parent, shows it and waits for its chat page;
    // false when the page does not load.
    bool showTab(const std::function<TabContent *(QWidget *window)> &makeTab);

    std::vector<std::unique_ptr<FakeTabHost>> m_hosts;
};
