// The HTML fragments of one chat-page block, a contract with the page's script and style
// sheet. Values are inserted as given: callers escape texts and gate addresses beforehand.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVector>

#include <functional>

namespace ChatMarkup {

struct BlockStart {
    QString id;          // message id, empty for none
    bool infoLine = false;  // the id goes into name='presence_...' instead
    QString senderId;    // empty for none
    qint64 msecs = 0;
    bool mine = false;
    QString kindClasses; // " infoBlock", " monospace", ...
};

// Markup whose text may run in either direction, kept from reordering the text around it:
// isolated, and with the embeddings and overrides it leaves open closed at its end.
QString isolated(const QString &html);

QString blockStart(const BlockStart &block);
QString blockEnd();
// The name isolated (when there is one).
QString headerRow(const QString &name, const QString &time);

QString textParagraph(const QString &text);
QString preformatted(const QString &text, bool prettyPrint);
// Appends in place, the hidden rest in parts, each in a preformatted element of its own (the
// page shows them one by one), written by appendPart straight into html: the rest may run to
// megabytes. Parts of a verbatim text (a quotation, code) say so in their class.
void appendLongTextExpander(QString &html, bool prettyPrint, bool verbatim, const QVector<QStringView> &parts,
                            const std::function<void(QString &, QStringView part)> &appendPart);
// html without the contents of the hidden parts of its long texts (escaped text), their
// elements left empty; parts gets those contents, as views of html in document order. A page
// parses all markup it is handed at once, while a hidden part can wait until it is shown.
QString withoutHiddenTextParts(const QString &html, QVector<QStringView> &parts);

QString fileLine(const QString &icon, const QString &fileUrl, const QString &fileName, const QString &size);
QString fileThumbnail(const QString &fileUrl, const QString &thumbUrl, bool hidden);
QString fileDescription(const QString &text);

QString imagePreview(const QString &text, const QString &url, const QString &image, bool hidden);
QString twitterPreviewStart(const QString &text, const QString &url, const QString &picture);
QString twitterProfileLine(const QString &name, const QString &url, const QString &screen, const QString &followers);
QString twitterStatusLine(const QString &status, const QString &name, const QString &screen, const QString &date);
QString twitterPreviewEnd();
QString videoPreview(const QString &text, const QString &url, const QString &thumb, const QString &title,
                     const QString &views, const QString &author);
QString pagePreview(const QString &text, const QString &icon, const QString &header, const QString &desc);

// Mentions and links come isolated.
QString mention(const QString &text, const QString &name, bool concernsUser, bool clickable);
// An address found in a message; the text shows "<wbr>" before each "/" and "=".
QString link(const QString &href, const QString &title, const QString &text);
QString serviceEmoticon(const QString &path, const QString &file, int width, int height, const QString &key);
QString colourPreview(const QString &colour);
QString emoji(const QString &character);

} // namespace ChatMarkup
