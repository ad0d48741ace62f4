#include "zindle/common/Utils.h"

#include "zindle/common/HtmlEscape.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDomElement>
#include <QFile>
#include <QLoggingCategory>
#include <QMap>
#include <QMetaType>
#include <QRegularExpression>
#include <QTextStream>
#include <QXmppElement.h>
#include <QXmppUtils.h>
#include <QtDebug>

namespace {

struct Tables
{
    QVector<BuiltinEmoticon> builtinEmoticons;
    QHash<QString, QString> emojiNames;
    QList<QByteArray> fileTypeIcons;
    QHash<QByteArray, int> fileTypeIconIndex;
    QHash<int, QString> presenceNames;
    QHash<int, QString> presenceIconPaths;
    QHash<int, QPixmap> presencePixmaps;
    QIcon appIcon;
    QIcon attentionIcon;
    QIcon disconnectedIcon;
    LogOptions logOptions;
    QString logBuffer;
    QSet<QByteArray> knownCaDigests;
    bool showFpsCounters = false;
};

// Never destroyed: the log handler may still use the record while static objects go away.
Tables &tables()
{
    static Tables *instance = new Tables;
    return *instance;
}

void fillFileTypeTables(Tables &t)
{
    const struct {
        const char *icon;
        QList<QByteArray> extensions;
    } rows[] = {
        {"image.png", {"png", "jpg", "jpeg", "gif"}},
        {"code.png", {"py", "c", "cpp", "as", "vb", "pl", "java", "jsp", "asp", "h", "pm", "css", "xml", "php"}},
        {"file.png", {"html"}},
        {"audio.png", {"mp3", "ogg", "aiff", "wma", "ra", "wav", "mid", "midi", "m4a", "m4r"}},
        {"video.png", {"avi", "wmv", "mp4", "mpg", "mpeg", "mkv", "asf", "divs", "flv", "mov", "qt", "rm", "xvid"}},
        {"flash.png", {"fla", "swf"}},
        {"illustrator.png", {"ai"}},
        {"pdf.png", {"pdf"}},
        {"photoshop.png", {"psd"}},
        {"zip.png", {"zip", "tgz", "7z", "tar", "rar", "gz", "bz2"}},
        {"excel.png", {"xls", "xlsx", "xlt", "xltx"}},
        {"word.png", {"doc", "docx"}},
        {"text.png", {"txt", "rtf"}},
    };
    t.fileTypeIcons.reserve(13);
    t.fileTypeIconIndex.reserve(62);
    for (const auto &row : rows) {
        const int index = t.fileTypeIcons.size();
        t.fileTypeIcons.append(row.icon);
        for (const QByteArray &extension : row.extensions)
            t.fileTypeIconIndex.insert(extension, index);
    }
}

struct PresenceRow {
    PresenceCode code;
    const char *name;
    const char *iconPath;
};

const PresenceRow presenceRows[] = {
    {PresenceOffline, QT_TRANSLATE_NOOP("QObject", "Offline"), ":/presence/offline.png"},
    {PresenceAvailable, QT_TRANSLATE_NOOP("QObject", "Available"), ":/presence/available.png"},
    {PresenceAway, QT_TRANSLATE_NOOP("QObject", "Away"), ":/presence/away.png"},
    {PresenceBusy, QT_TRANSLATE_NOOP("QObject", "Busy"), ":/presence/dnd.png"},
    {PresenceAndroid, QT_TRANSLATE_NOOP("QObject", "Android"), ":/presence/android.png"},
    {PresenceIPhone, QT_TRANSLATE_NOOP("QObject", "iPhone"), ":/presence/iphone.png"},
    {PresenceMobile, QT_TRANSLATE_NOOP("QObject", "Mobile"), ":/presence/sms.png"},
    {PresenceAvailableGuest, QT_TRANSLATE_NOOP("QObject", "Available Guest"), ":/presence/guest-available.png"},
    {PresenceAwayGuest, QT_TRANSLATE_NOOP("QObject", "Away Guest"), ":/presence/guest-away.png"},
};

void fillBuiltinEmoticons(Tables &t)
{
    const struct {
        const char *shortcut;
        const char *fileName;
        const char *otherSpelling;
    } rows[] = {
        {":)", "smile.png", nullptr},
        {":(", "frown.png", nullptr},
        {";)", "wink.png", nullptr},
        {":p", "tongue.png", nullptr},
        {"(oops)", "oops.png", nullptr},
        {":o", "gasp.png", nullptr},
        {":-*", "kiss.png", nullptr},
        {">:-(", "angry.png", nullptr},
        {"8-)", "cool.png", nullptr},
        {":|", "straightface.png", ":-|"},
        {";p", "winktongue.png", nullptr},
        {":#", "footinmouth.png", nullptr},
        {"(embarrassed)", "embarrassed.png", nullptr},
        {"O:)", "innocent.png", nullptr},
        {"(thumbsup)", "thumbs_up.png", nullptr},
        {":\\", "slant.png", nullptr},
        {":'(", "cry.png", nullptr},
        {":Z", "sealed.png", nullptr},
        {":D", "bigsmile.png", nullptr},
        {"(thumbsdown)", "thumbs_down.png", nullptr},
        {":-D", "bigsmile.png", nullptr},
        {"8)", "cool.png", nullptr},
        {":-)", "smile.png", nullptr},
        {"=)", "smile.png", nullptr},
        {";-)", "wink.png", nullptr},
    };
    const int size = 20;
    t.builtinEmoticons.reserve(25);
    for (const auto &row : rows) {
        QStringList spellings{QString::fromLatin1(row.shortcut)};
        if (row.otherSpelling)
            spellings << QString::fromLatin1(row.otherSpelling);
        t.builtinEmoticons.append(BuiltinEmoticon(spellings, QString::fromLatin1(row.fileName), size, size));
    }
}

void fillEmojiNames(Tables &t)
{
    QFile file(QStringLiteral(":/emoticons/emoji.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream.setCodec("UTF-8");
    static const QRegularExpression line(QStringLiteral("^([^\\s]+) (.*)"));
    while (!stream.atEnd()) {
        const QRegularExpressionMatch match = line.match(stream.readLine());
        if (match.hasMatch())
            t.emojiNames.insert(match.captured(2).replace(QLatin1Char('_'), QLatin1Char(' ')), match.captured(1));
    }
}

QIcon iconFromFiles(const QString &name, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (const int size : sizes) {
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/%2.png").arg(size).arg(name), QSize(size, size),
                     QIcon::Normal, QIcon::Off);
    }
    return icon;
}

} // namespace

void Utils::initialize()
{
    // The emoticon, icon and emoji resources live in this library.
    Q_INIT_RESOURCE(zindle_resources);
    Q_INIT_RESOURCE(theme_icons);

    QLoggingCategory::setFilterRules(QStringLiteral("zd.graphics=true\nzd.network=true"));
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<QMap<QString, int>>("QMap<QString,int>");

    Tables &t = tables();
    if (!t.fileTypeIcons.isEmpty())
        return;
    fillFileTypeTables(t);
    for (const PresenceRow &row : presenceRows)
        t.presenceNames.insert(row.code, QCoreApplication::translate("QObject", row.name));
    fillBuiltinEmoticons(t);
    fillEmojiNames(t);
}

void Utils::initIcons()
{
    QIcon::setThemeName(QStringLiteral("hicolor"));
    Tables &t = tables();
    t.appIcon = iconFromFiles(QStringLiteral("zindle"), {16, 24, 32, 256});
    t.attentionIcon = iconFromFiles(QStringLiteral("zindle-attention"), {16, 32, 128});
    t.disconnectedIcon = iconFromFiles(QStringLiteral("zindle-disconnected"), {16, 24, 32});
    t.presencePixmaps.reserve(9);
    for (const PresenceRow &row : presenceRows) {
        const QString path = QString::fromLatin1(row.iconPath);
        t.presenceIconPaths.insert(row.code, path);
        t.presencePixmaps.insert(row.code, QPixmap(path));
    }
}

const QVector<BuiltinEmoticon> &Utils::builtinEmoticons() { return tables().builtinEmoticons; }
const QHash<QString, QString> &Utils::emojiNames() { return tables().emojiNames; }
const QList<QByteArray> &Utils::fileTypeIcons() { return tables().fileTypeIcons; }
const QHash<QByteArray, int> &Utils::fileTypeIconIndex() { return tables().fileTypeIconIndex; }
const QHash<int, QString> &Utils::presenceNames() { return tables().presenceNames; }
const QHash<int, QString> &Utils::presenceIconPaths() { return tables().presenceIconPaths; }
const QHash<int, QPixmap> &Utils::presencePixmaps() { return tables().presencePixmaps; }
const QIcon &Utils::appIcon() { return tables().appIcon; }
const QIcon &Utils::attentionIcon() { return tables().attentionIcon; }
const QIcon &Utils::disconnectedIcon() { return tables().disconnectedIcon; }
LogOptions &Utils::logOptions() { return tables().logOptions; }
QString &Utils::logBuffer() { return tables().logBuffer; }
QSet<QByteArray> &Utils::knownCaDigests() { return tables().knownCaDigests; }
bool &Utils::showFpsCounters() { return tables().showFpsCounters; }

QString Utils::fileTypeIcon(const QString &fileName)
{
    const QByteArray extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLatin1();
    const int index = fileTypeIconIndex().value(extension, 0);
    return QStringLiteral(":/filetype/") + QString::fromLatin1(fileTypeIcons().value(index));
}

void Utils::launchUrlString(const QString &urlText)
{
    const QUrl url(urlText, QUrl::TolerantMode);
    if (url.isRelative() || url.isLocalFile()) {
        qDebug() << "not opening up local file" << url;
        return;
    }
    static const QSet<QString> openableSchemes{QStringLiteral("http"), QStringLiteral("https"),
                                               QStringLiteral("mailto")};
    if (!openableSchemes.contains(url.scheme())) {
        qDebug() << "not opening link of scheme" << url.scheme();
        return;
    }
    if (QDesktopServices::openUrl(url)) {
        qDebug() << "link clicked" << urlText;
        return;
    }
    qDebug() << "opening link failed" << urlText;
}

void Utils::encodedUrlString(const QUrl &url)
{
    launchUrlString(QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded)));
}

void Utils::splitJid(const QString &jid, QByteArray &userId, QByteArray &groupId)
{
    const QStringList pieces = QXmppUtils::jidToUser(jid).split(QLatin1Char('_'), Qt::SkipEmptyParts);
    if (jid.isEmpty() || pieces.size() != 2)
        return;
    groupId = pieces.first().toLatin1();
    userId = pieces.last().toLatin1();
}

QByteArray Utils::userIdFromJid(const QString &jid)
{
    QByteArray userId;
    QByteArray groupId;
    splitJid(jid, userId, groupId);
    return userId;
}

QString Utils::childElementText(const QDomElement &parent, const QString &tagName)
{
    return htmlEscape(parent.firstChildElement(tagName).text());
}

QString Utils::childElementText(const QXmppElement &parent, const QString &tagName)
{
    return htmlEscape(parent.firstChildElement(tagName).value());
}
