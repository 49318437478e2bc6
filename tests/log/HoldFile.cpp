// Stands in for another program that holds a file (or a directory) open: a test starts it with the
// path, waits for its answer on standard output ("1" once the path is held, "0" when it could not be
// opened) and closes its standard input to let it go. Usage: log_hold_file [shared] PATH. Without
// "shared" nobody else may open the path; with it, others may read and write it (as a log viewer would).
#include <windows.h>

namespace {

bool Answer(HANDLE out, char answer)
{
    DWORD written = 0;
    return WriteFile(out, &answer, 1, &written, nullptr) && written == 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool shared = argc == 3 && lstrcmpW(argv[1], L"shared") == 0;
    if (argc != 2 && !shared) {
        Answer(out, '0');
        return 2;
    }
    const DWORD access = shared ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    const DWORD sharing = shared ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    // Backup semantics lets the same call open a directory.
    const HANDLE held = CreateFileW(argv[argc - 1], access, sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        Answer(out, '0');
        return 1;
    }
    Answer(out, '1');
    char ignored = 0;
    DWORD read = 0;
    while (ReadFile(in, &ignored, 1, &read, nullptr) && read != 0) {
    }
    CloseHandle(held);
    return 0;
}
