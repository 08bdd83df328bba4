#include "DocumentReaderState.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orlo {

namespace {

// Closes the descriptor on every way out.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

DocumentReaderState DocumentReaderState::read(const QString& path, qint64 maxBytes)
{
    const Descriptor file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? missing() : unreadable();
    struct stat info;
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxBytes)
        return unreadable();

    constexpr qint64 scratchSize = 65536;
    char scratch[scratchSize];
    QByteArray bytes;
    bytes.reserve(qMin<qint64>(info.st_size, maxBytes) + 1);
    while (bytes.size() <= maxBytes) {
        const qint64 wanted = qMin(scratchSize, maxBytes - bytes.size() + 1);
        const ssize_t got = ::read(file.fd, scratch, size_t(wanted));
        if (got == 0)
            break;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return unreadable();
        }
        bytes.append(scratch, got);
    }
    // The file grew while it was read.
    if (bytes.size() > maxBytes)
        return unreadable();
    // Stateless: a sequence cut off at the end is an error, not kept for later.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return unreadable();
    return loaded(std::move(text));
}

} // namespace orlo
