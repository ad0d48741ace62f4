#pragma once

#include <QFile>
#include <QTemporaryDir>

namespace call_bench {

// A private directory in an environment variable while it lives.
struct PrivateDirectory {
    explicit PrivateDirectory(const char *variable)
    {
        QFile::setPermissions(directory.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv(variable, directory.path().toUtf8());
    }
    QTemporaryDir directory;
};

} // namespace call_bench
