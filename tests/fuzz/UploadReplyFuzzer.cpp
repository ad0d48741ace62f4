// The service's answer to a file upload, handed to the HTTP API client as a finished reply.
#include "tests/fuzz/support/FuzzSupport.h"
#include "tests/fuzz/support/QtApplication.h"

#include "zindle/common/ZinHttpApi.h"

#include <QNetworkReply>

namespace {

const QString apiHost = QStringLiteral("api.zindle.example");
// Where the client posts uploads; a reply from anywhere else is refused unread.
const QUrl uploadUrl(QStringLiteral("https://api.zindle.example/api/upload_file"));

// A finished reply whose body is the fuzz input.
class CannedReply : public QNetworkReply
{
public:
    explicit CannedReply(const QByteArray &body)
        : m_body(body)
    {
        setUrl(uploadUrl);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    void abort() override {}
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_body.size() - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, qint64(m_body.size()) - m_read);
        memcpy(data, m_body.constData() + m_read, size_t(count));
        m_read += count;
        return count;
    }

private:
    const QByteArray m_body;
    qint64 m_read = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::ensureQtApplication();
    ZinHttpApi api;
    api.setApiHost(apiHost);
    QObject::connect(&api, &ZinHttpApi::uploadFailed,
                     [](const QString &, const QString &errorText) { FUZZ_CHECK(!errorText.isEmpty()); });
    CannedReply reply(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    QObject::connect(&reply, &QNetworkReply::finished, &api, &ZinHttpApi::onFileUploaded);
    emit reply.finished();
    return 0;
}
