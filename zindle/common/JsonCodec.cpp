#include "zindle/common/JsonCodec.h"

#include <QStringList>
#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

namespace JsonCodec {

namespace {

QByteArray joinedMembers(const QList<QByteArray> &texts)
{
    QByteArray joined;
    for (const QByteArray &text : texts) {
        if (!joined.isEmpty())
            joined += ", ";
        joined += text;
    }
    return joined;
}

// Writes every member or stops at the first that cannot be written (null result).
QByteArray writeList(const QVariantList &list)
{
    QList<QByteArray> members;
    for (const QVariant &member : list) {
        const QByteArray text = writeValue(member);
        if (text.isNull())
            return QByteArray();
        members.append(text);
    }
    return "[ " + joinedMembers(members) + " ]";
}

template <typename Container>
QByteArray writeObject(const Container &object)
{
    QList<QByteArray> pairs;
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        const QByteArray text = writeValue(it.value());
        if (text.isNull())
            return QByteArray();
        pairs.append(escapeString(it.key()).toUtf8() + " : " + text);
    }
    return "{ " + joinedMembers(pairs) + " }";
}

QByteArray writeDouble(double number)
{
    QByteArray text = QByteArray::number(number, 'g', 20);
    if (!text.contains('.') && !text.contains('e'))
        text += ".0";
    return text;
}

enum class Token {
    None,
    ObjectStart,
    ObjectEnd,
    ArrayStart,
    ArrayEnd,
    Colon,
    Comma,
    String,
    Number,
    True,
    False,
    Null,
};

class Reader
{
public:
    explicit Reader(const QString &text) : m_text(text) {}

    QVariant readValue(bool &success)
    {
        switch (peekToken()) {
        case Token::String:
            return readString(success);
        case Token::Number:
            return readNumber();
        case Token::ObjectStart:
            return readObject(success);
        case Token::ArrayStart:
            return readArray(success);
        case Token::True:
            takeToken();
            return true;
        case Token::False:
            takeToken();
            return false;
        case Token::Null:
            takeToken();
            return QVariant();
        default:
            success = false;
            return QVariant();
        }
    }

private:
    static bool isWhitespace(QChar c)
    {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
    }

    void skipWhitespace()
    {
        while (m_position < m_text.size() && isWhitespace(m_text.at(m_position)))
            ++m_position;
    }

    bool startsWithWord(const QLatin1String &word) const
    {
        return m_text.midRef(m_position, word.size()) == word;
    }

    // The token at the position, skipping whitespace but nothing else.
    Token peekToken()
    {
        skipWhitespace();
        if (m_position >= m_text.size())
            return Token::None;
        const QChar c = m_text.at(m_position);
        if (c.unicode() > 0xFF)
            return Token::None;
        switch (c.toLatin1()) {
        case '{': return Token::ObjectStart;
        case '}': return Token::ObjectEnd;
        case '[': return Token::ArrayStart;
        case ']': return Token::ArrayEnd;
        case ':': return Token::Colon;
        case ',': return Token::Comma;
        case '"': return Token::String;
        case '-': return Token::Number;
        default: break;
        }
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            return Token::Number;
        if (startsWithWord(QLatin1String("true")))
            return Token::True;
        if (startsWithWord(QLatin1String("false")))
            return Token::False;
        if (startsWithWord(QLatin1String("null")))
            return Token::Null;
        return Token::None;
    }

    // Moves past single-character tokens and the three words.
    Token takeToken()
    {
        const Token token = peekToken();
        switch (token) {
        case Token::True:
        case Token::Null:
            m_position += 4;
            break;
        case Token::False:
            m_position += 5;
            break;
        case Token::None:
            break;
        default:
            ++m_position;
            break;
        }
        return token;
    }

    // Reads members up to the closing token after the opening one; commas anywhere are skipped.
    template <typename ReadMember>
    void readMembers(Token closing, bool &success, ReadMember readMember)
    {
        takeToken(); // the opening bracket
        for (;;) {
            const Token token = peekToken();
            if (token == Token::None) {
                success = false;
                return;
            }
            if (token == Token::Comma) {
                takeToken();
            } else if (token == closing) {
                takeToken();
                return;
            } else if (!readMember()) {
                return;
            }
        }
    }

    QVariantMap readObject(bool &success)
    {
        QVariantMap object;
        readMembers(Token::ObjectEnd, success, [&] {
            const QString key = readString(success);
            if (!success)
                return false;
            if (takeToken() != Token::Colon) {
                success = false;
                return false;
            }
            const QVariant value = readValue(success);
            if (success)
                object.insert(key, value);
            return success;
        });
        return object;
    }

    QVariantList readArray(bool &success)
    {
        QVariantList array;
        readMembers(Token::ArrayEnd, success, [&] {
            const QVariant value = readValue(success);
            if (success)
                array.append(value);
            return success;
        });
        return array;
    }

    QString readString(bool &success)
    {
        skipWhitespace();
        ++m_position; // the opening quote, unchecked
        QString string;
        while (m_position < m_text.size()) {
            const QChar c = m_text.at(m_position++);
            if (c == QLatin1Char('"'))
                return string;
            if (c != QLatin1Char('\\')) {
                string += c;
                continue;
            }
            if (m_position >= m_text.size())
                break;
            const QChar escaped = m_text.at(m_position++);
            switch (escaped.unicode()) {
            case '"':
            case '\\':
            case '/':
                string += escaped;
                break;
            case 'b': string += QLatin1Char('\b'); break;
            case 'f': string += QLatin1Char('\f'); break;
            case 'n': string += QLatin1Char('\n'); break;
            case 'r': string += QLatin1Char('\r'); break;
            case 't': string += QLatin1Char('\t'); break;
            case 'u': {
                if (m_position + 4 > m_text.size()) {
                    success = false;
                    return string;
                }
                string += QChar(m_text.midRef(m_position, 4).toUShort(nullptr, 16));
                m_position += 4;
                break;
            }
            default:
                break; // an unknown escape produces nothing
            }
        }
        success = false;
        return string;
    }

    QVariant readNumber()
    {
        skipWhitespace();
        static const QString numberCharacters = QStringLiteral("0123456789+-.eE");
        const int start = m_position;
        while (m_position < m_text.size() && numberCharacters.contains(m_text.at(m_position)))
            ++m_position;
        const QStringRef run = m_text.midRef(start, m_position - start);
        // An exponent without a point ("1e5") is read as a double too, rather than as a failed integer.
        if (run.contains(QLatin1Char('.')) || run.contains(QLatin1Char('e'), Qt::CaseInsensitive))
            return run.toDouble();
        if (run.startsWith(QLatin1Char('-')))
            return run.toLongLong();
        return run.toULongLong();
    }

    const QString &m_text;
    int m_position = 0;
};

} // namespace

QVariant readValue(const QString &json, bool &success)
{
    success = true;
    if (json.isNull())
        return QVariant();
    Reader reader(json);
    return reader.readValue(success);
}

QVariant readValue(const QString &json)
{
    bool success;
    return readValue(json, success);
}

QByteArray writeValue(const QVariant &value, bool &success)
{
    success = true;
    QByteArray text;
    const int type = value.userType();
    if (!value.isValid())
        text = "null";
    else if (type == QMetaType::QVariantList || type == QMetaType::QStringList)
        text = writeList(value.toList());
    else if (type == QMetaType::QVariantHash)
        text = writeObject(value.toHash());
    else if (type == QMetaType::QVariantMap)
        text = writeObject(value.toMap());
    else if (type == QMetaType::QString || type == QMetaType::QByteArray)
        text = escapeString(value.toString()).toUtf8();
    else if (type == QMetaType::Double)
        text = writeDouble(value.toDouble());
    else if (type == QMetaType::Bool)
        text = value.toBool() ? "true" : "false";
    else if (type == QMetaType::ULongLong)
        text = QByteArray::number(value.toULongLong());
    else if (value.canConvert<qlonglong>())
        text = QByteArray::number(value.toLongLong());
    else if (value.canConvert<long>())
        text = QByteArray::number(qlonglong(value.value<long>()));
    else if (value.canConvert<QString>())
        text = escapeString(value.toString()).toUtf8();

    if (text.isNull())
        success = false;
    return text;
}

QByteArray writeValue(const QVariant &value)
{
    bool success;
    return writeValue(value, success);
}

QString escapeString(const QString &text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    escaped.replace(QLatin1Char('\b'), QLatin1String("\\b"));
    escaped.replace(QLatin1Char('\f'), QLatin1String("\\f"));
    escaped.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    escaped.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    escaped.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace JsonCodec
