#include "recording/recordtarget.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace Recording
{

// Windows has no FIFOs in its file system; a record goes to a file or a device, written whole.
RecordTarget openRecordTarget(const QString &path)
{
    RecordTarget target;
    target.fd = ::_wopen(reinterpret_cast<const wchar_t *>(path.utf16()),
                         _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    if (target.fd < 0) {
        target.problem = QString::fromLocal8Bit(std::strerror(errno));
        return target;
    }
    struct _stat64 info = {};
    if (::_fstat64(target.fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG)
        target.existingBytes = info.st_size;
    return target;
}

} // namespace Recording
