// Replays saved fuzz inputs without libFuzzer: every file in the directories given on the command line.
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdio>

// Supplied by the fuzz target this main is linked with, one target to a program.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char *argv[])
{
    int replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const QDir dir(QString::fromLocal8Bit(argv[i]));
        for (const QFileInfo &file : dir.entryInfoList(QDir::Files, QDir::Name)) {
            QFile input(file.filePath());
            if (!input.open(QIODevice::ReadOnly))
                return 2;
            const QByteArray bytes = input.readAll();
            // Printed before the run: a failing target aborts the process, and the last name shown
            // is then the input that did it.
            std::fprintf(stderr, "%s\n", qPrintable(file.fileName()));
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                   size_t(bytes.size()));
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    // Replaying nothing counts as failure, so a missing or empty directory does not pass
    // unnoticed.
    return replayed > 0 ? 0 : 1;
}
