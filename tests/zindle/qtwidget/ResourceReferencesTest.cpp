// Every resource the client's code, style sheets, QML and chat page name (":/..." and "qrc:/...")
// is built into the program, and every image among them can be read: a missing icon shows as a
// blank button, with no error anywhere.
#include "tests/support/TestPaths.h"
#include "zindle/common/Utils.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

// Outside any namespace, as the resource initialisers are.
static void initialiseLibraryResources()
{
    Utils::initialize();
    Q_INIT_RESOURCE(qtwidget);
    Q_INIT_RESOURCE(chatpage);
    Q_INIT_RESOURCE(licenses);
}

namespace {

const QString sourceRoot = QString::fromStdString(test_paths::source("zindle"));

// Resource names written after a quote or an opening parenthesis. Names ending in "/" are
// prefixes the code completes at run time (emoticons, file types, sized application icons).
QMap<QString, QString> referencedResources()
{
    static const QRegularExpression reference(QStringLiteral("[\"'(](?:qrc)?:/([A-Za-z0-9_./-]+)"));
    QMap<QString, QString> found;
    QDirIterator files(sourceRoot, {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qml"),
                                    QStringLiteral("*.css"), QStringLiteral("*.js"), QStringLiteral("*.html")},
                       QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = reference.globalMatch(text); match.hasNext();) {
            const QString name = match.next().captured(1);
            if (!name.endsWith(QLatin1Char('/')))
                found.insert(QStringLiteral(":/") + name, QFileInfo(file.fileName()).fileName());
        }
    }
    return found;
}

TEST(ResourceReferencesTest, EveryNamedResourceIsBuiltInAndEveryImageReads)
{
    initialiseLibraryResources();
    const QMap<QString, QString> references = referencedResources();
    // The walk found the style sheet's, the code's and the chat page's names.
    for (const char *known : {":/combobox/arrow.png", ":/icons/settings.png", ":/video/start_audio.png",
                              ":/font/brevant-icons.css", ":/icons/yield.png"})
        EXPECT_TRUE(references.contains(QString::fromLatin1(known))) << known;

    for (auto reference = references.cbegin(); reference != references.cend(); ++reference) {
        const QString &path = reference.key();
        SCOPED_TRACE((path + QStringLiteral(" named in ") + reference.value()).toStdString());
        if (!QFileInfo::exists(path)) {
            ADD_FAILURE() << "missing";
            continue;
        }
        const QString suffix = QFileInfo(path).suffix();
        if (suffix == QLatin1String("png") || suffix == QLatin1String("gif")) {
            QImageReader image(path);
            EXPECT_TRUE(image.canRead()) << image.errorString().toStdString();
            EXPECT_FALSE(image.read().isNull());
        }
    }
}

} // namespace
