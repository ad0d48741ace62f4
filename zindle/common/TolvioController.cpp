#include "zindle/common/TolvioController.h"

TolvioController::TolvioController(QObject *parent)
    : QObject(parent)
{
}

void TolvioController::setXmppClient(QXmppClient *client)
{
    m_client = client;
}

void TolvioController::setApplicationId(qint64 applicationId)
{
    if (applicationId == m_applicationId)
        return;
    m_applicationId = applicationId;
}

void TolvioController::setGroupId(const QByteArray &groupId)
{
    m_groupId = groupId;
}

void TolvioController::setDomain(const QString &domain)
{
    m_domain = domain;
}

void TolvioController::setMucHost(const QString &mucHost)
{
    m_mucHost = mucHost;
}
