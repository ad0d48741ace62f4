// zindle: the chat client.
#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    QApplication::setApplicationName(QStringLiteral("Zindle"));
    return 0;
}
