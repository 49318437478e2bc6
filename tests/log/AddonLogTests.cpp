/*
 * Drives the add-on's log through its path function and its two writing functions, against real
 * files below a fresh APPDATA folder for each test. A test prepares the folder, writes lines, then
 * reads the file's raw bytes and splits each line into stamp and text. Locks held by another
 * program come from a helper process that keeps a file open until its object is destroyed, so such
 * an object must end before the test reads the file it locks. Throughout, a line that cannot be
 * written is lost without an exception, while asking for the path raises one if no temporary
 * folder can be had.
 */
#include "Log/AddonLog.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Windows/WindowsHandle.hpp"
#include "support/Environment.hpp"
#include "support/Files.hpp"
#include "support/LogLines.hpp"

namespace {

namespace fs = std::filesystem;
using QuorRender::LogFilePath;
using QuorRender::LogPrintf;
using QuorRender::UniqueHandle;
using QuorRender::WriteLogLine;
using QuorRenderTest::FreshFolder;
using QuorRenderTest::kStampLength;
using QuorRenderTest::LogLine;
using QuorRenderTest::LogTexts;
using QuorRenderTest::ParseLog;
using QuorRenderTest::ReadFileBytes;
using QuorRenderTest::ReadVariable;
using QuorRenderTest::ScopedVariables;
using QuorRenderTest::SetVariable;

// 4 * 1024 * 1024 bytes. A log of exactly this size is still appended to; one byte more moves it
// aside.
constexpr std::size_t kLimit = 4194304;

void WriteAll(const fs::path& path, const std::string& bytes)
{
    // Binary mode keeps line feeds from growing into CR LF, so the file has exactly the size of
    // the given bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // A fatal assertion leaves only this function; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(out.good()) << path;
}

std::set<std::wstring> Entries(const fs::path& folder)
{
    std::set<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().wstring());
    return names;
}

// The standard library cannot list folders whose paths are longer than MAX_PATH, so remove_all cannot
// clear them; a chain of folders made one below the other is taken down from its deepest end instead.
void RemoveChain(fs::path deepest, const fs::path& top)
{
    // Goes up one parent at a time and stops once `top` itself has been handled. The test for a
    // relative part ends the loop at the drive root if `deepest` was not below `top`. fs::remove
    // takes only empty folders, so one that still holds something stays.
    std::error_code ignored;
    for (; deepest != top.parent_path() && deepest.has_relative_path(); deepest = deepest.parent_path())
        fs::remove(deepest, ignored);
}

// Neighbouring bytes differ, so that a text cut or shifted by a few bytes does not compare equal.
std::string PatternText(std::size_t length)
{
    static constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    std::string text(length, ' ');
    // The alphabet has 63 characters, and i / 61 adds an extra step every 61 characters: index 60
    // gives 'Y', index 61 skips 'Z' and gives '_', index 62 gives '0'. The pattern therefore does
    // not simply repeat every 63 characters.
    for (std::size_t i = 0; i < length; ++i)
        text[i] = kAlphabet[(i + i / 61) % 63];
    return text;
}

// A path of exactly `units` UTF-16 units below `base`, in components short enough for any file system.
std::wstring PathOfLength(const fs::path& base, std::size_t units)
{
    // Each round adds 51 units while more than 60 are missing, which leaves at least 10 for the
    // last component. From a base of 40 units to 260, the missing count goes 220, 169, 118, 67,
    // 16, and the end is a backslash with 15 letters. The base must be at least two units shorter
    // than `units`, as the subtraction is unsigned.
    std::wstring path = base.wstring();
    while (units - path.size() > 60)
        path += L'\\' + std::wstring(50, L'x');
    path += L'\\' + std::wstring(units - path.size() - 1, L'y');
    return path;
}

// Turns a time into one count of 100-nanosecond steps, so that two times compare correctly even
// across midnight or the end of a month.
std::uint64_t Ticks(const SYSTEMTIME& time)
{
    FILETIME file = {};
    EXPECT_TRUE(SystemTimeToFileTime(&time, &file));
    return (std::uint64_t(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

SYSTEMTIME ParseStamp(const std::string& stamp)
{
    SYSTEMTIME time = {};
    // %hu matches the 16-bit fields of SYSTEMTIME, and the result 7 says that every field was
    // read. The weekday stays 0, which SystemTimeToFileTime ignores.
    EXPECT_EQ(std::sscanf(stamp.c_str(), "%hu-%hu-%hu %hu:%hu:%hu.%hu", &time.wYear, &time.wMonth, &time.wDay,
                          &time.wHour, &time.wMinute, &time.wSecond, &time.wMilliseconds),
              7);
    return time;
}

fs::path HelperProgram()
{
    // 32768 units hold the longest path Windows can give. The call returns the length without the
    // NUL, and the resize cuts the buffer to it.
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), DWORD(self.size())));
    return fs::path(self).parent_path() / L"log_hold_file.exe";
}

enum class Sharing { None, ReadWrite };

// Another process of ours that holds a path open for as long as this object lives: with share mode 0,
// or shared for reading and writing as a log viewer would hold it.
class HeldOpen {
public:
    // Starts the helper with its input and output on two pipes and waits for its one-character
    // answer. Any failure on the way returns early and leaves held_ false, so a test must check
    // Held() before it relies on the lock.
    explicit HeldOpen(const fs::path& path, Sharing sharing = Sharing::None)
    {
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        HANDLE inputRead = nullptr, inputWrite = nullptr, outputRead = nullptr, outputWrite = nullptr;
        if (!CreatePipe(&inputRead, &inputWrite, &inheritable, 0))
            return;
        // The child's ends belong to locals and ours to members, so an early return closes
        // whatever has been opened so far.
        UniqueHandle childInput(inputRead);
        input_.reset(inputWrite);
        if (!CreatePipe(&outputRead, &outputWrite, &inheritable, 0))
            return;
        UniqueHandle childOutput(outputWrite);
        output_.reset(outputRead);
        // CreatePipe made all four ends inheritable. If the child inherited our writing end of its
        // input, closing ours in the destructor would not end that input, and the child would go
        // on waiting.
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead;
        startup.hStdOutput = outputWrite;
        // The quotes keep a path with blanks in one argument; the word "shared" comes before the
        // path only in the sharing mode. The string is not const because CreateProcessW may write
        // into the command line.
        std::wstring commandLine = L"\"" + HelperProgram().wstring() + L"\" " +
                                   (sharing == Sharing::ReadWrite ? L"shared " : L"") + L"\"" + path.wstring() + L"\"";
        PROCESS_INFORMATION process = {};
        // TRUE lets the child inherit the pipe ends named in the startup data.
        if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                            &process))
            return;
        process_.reset(process.hProcess);
        CloseHandle(process.hThread);
        // Our copies of the child's ends must be closed before the read. With outputWrite still
        // open here, a child that died without answering would leave ReadFile waiting forever.
        childInput.reset();
        childOutput.reset();

        char answer = 0;
        DWORD read = 0;
        // Blocks until the child has tried to open the path. Its '1' means held; another character
        // or a closed pipe means not.
        held_ = ReadFile(output_.get(), &answer, 1, &read, nullptr) && read == 1 && answer == '1';
    }

    ~HeldOpen()
    {
        // Closing the input is the signal for the child to end. The wait that follows makes sure
        // the file is free again before the test goes on; after 10 seconds the child is ended by
        // force.
        input_.reset();
        if (process_ && WaitForSingleObject(process_.get(), 10000) != WAIT_OBJECT_0)
            TerminateProcess(process_.get(), 1);
    }

    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;

    bool Held() const { return held_; }

private:
    UniqueHandle input_;
    UniqueHandle output_;
    UniqueHandle process_;
    bool held_ = false;
};

class AddonLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = FreshFolder(L"quor-log-test");
        // Only the name is set. The folder is not created, so the log has to make the whole chain
        // itself.
        appData_ = root_ / L"AppData";
        SetVariable(L"APPDATA", appData_.wstring());
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    static fs::path LogIn(const fs::path& base) { return base / L"QuorRender" / L"archicad.log"; }
    fs::path Folder() const { return appData_ / L"QuorRender"; }
    fs::path Log() const { return LogIn(appData_); }
    fs::path OldLog() const { return Folder() / L"archicad.log.1"; }

    void ResetFolder() const
    {
        // The throwing form is used on purpose of order: the folder must really be gone before it
        // is made anew, or files of an earlier case would mix with the next.
        fs::remove_all(Folder());
        fs::create_directories(Folder());
    }

    // The fallback is seen in a folder of this test alone, and only where the code really looks.
    fs::path UseFreshTempFolder() const
    {
        const fs::path temp = root_ / L"Temp";
        // The folder has to exist before it is named, since a missing one is not accepted as the
        // temporary folder.
        fs::create_directories(temp);
        SetVariable(L"TMP", temp.wstring());
        SetVariable(L"TEMP", temp.wstring());
        return temp;
    }

    // Constructed before SetUp and destroyed after TearDown, so it covers every change a test
    // makes.
    ScopedVariables variables_{L"APPDATA", L"TMP", L"TEMP"};
    fs::path root_;
    fs::path appData_;
};

TEST_F(AddonLogTest, LineIsLocalTimeStampTwoBlanksTextAndCrLf)
{
    SYSTEMTIME before = {}, after = {};
    // The clock is read on both sides of the write, and the stamp must lie between the readings.
    // Equality is allowed, since all three may fall in the same millisecond.
    GetLocalTime(&before);
    WriteLogLine("CheckEnvironment | AC 29 | 22.0.0 | render-only-20261115-r35");
    GetLocalTime(&after);

    const std::string content = ReadFileBytes(Log());
    // Compares everything behind the stamp, so a second line or a missing line end would fail too.
    EXPECT_EQ(content.substr(kStampLength), "CheckEnvironment | AC 29 | 22.0.0 | render-only-20261115-r35\r\n");
    const std::vector<LogLine> lines = ParseLog(content);
    ASSERT_EQ(lines.size(), 1u);
    const std::uint64_t stamped = Ticks(ParseStamp(lines[0].stamp));
    EXPECT_LE(Ticks(before), stamped) << lines[0].stamp;
    EXPECT_GE(Ticks(after), stamped) << lines[0].stamp;
}

TEST_F(AddonLogTest, LinesAreAppendedInOrder)
{
    WriteLogLine("CheckEnvironment | AC 29 | 22.0.0 | render-only-20261115-r35");
    LogPrintf("RegisterMenu resource=%d result=%d", 32502, 0);
    // The value is 2164654983, above the largest int, so %d shows it less 4294967296: -2130312313.
    LogPrintf("mounted resource=%d index=1 result=%d text=%s", 32504, int(0x81060387), "API Key");
    // An empty text still gives a line, made of a stamp and the separator.
    WriteLogLine("");
    WriteLogLine("FreeData");

    EXPECT_EQ(LogTexts(ReadFileBytes(Log())), (std::vector<std::string>{
                                         "CheckEnvironment | AC 29 | 22.0.0 | render-only-20261115-r35",
                                         "RegisterMenu resource=32502 result=0",
                                         "mounted resource=32504 index=1 result=-2130312313 text=API Key",
                                         "",
                                         "FreeData",
                                     }));
}

TEST_F(AddonLogTest, OnlyLogPrintfCutsLongTextsTo1023Bytes)
{
    struct Case {
        const char* name;
        std::size_t length;
        std::function<void(const std::string&)> write;
        std::size_t kept;
    };
    // The lengths close in on the limit from both sides: 1024 bytes lose one, while 1023 and 1022
    // are kept whole. WriteLogLine keeps all 2000.
    const Case cases[] = {
        {"WriteLogLine, 2000 bytes", 2000, [](const std::string& text) { WriteLogLine(text); }, 2000},
        {"LogPrintf, 2000 bytes", 2000, [](const std::string& text) { LogPrintf("%s", text.c_str()); }, 1023},
        {"LogPrintf, 1024 bytes", 1024, [](const std::string& text) { LogPrintf("%s", text.c_str()); }, 1023},
        {"LogPrintf, 1023 bytes", 1023, [](const std::string& text) { LogPrintf("%s", text.c_str()); }, 1023},
        {"LogPrintf, 1022 bytes", 1022, [](const std::string& text) { LogPrintf("%s", text.c_str()); }, 1022},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFolder();
        const std::string text = PatternText(c.length);
        c.write(text);
        EXPECT_EQ(LogTexts(ReadFileBytes(Log())), std::vector<std::string>{text.substr(0, c.kept)});
    }
}

TEST_F(AddonLogTest, LogPrintfCutsTheFormattedText)
{
    const std::string menuText = PatternText(1500);
    LogPrintf("resource=%d string=%d text=%s", 32502, 2, menuText.c_str());
    // The limit counts the formatted text and not the argument: the part before the menu text
    // takes 29 bytes, so 994 of its 1500 bytes remain.
    const std::string formatted = "resource=32502 string=2 text=" + menuText;
    EXPECT_EQ(LogTexts(ReadFileBytes(Log())), std::vector<std::string>{formatted.substr(0, 1023)});
}

TEST_F(AddonLogTest, WithoutUsableAppDataTheLogGoesToTheTemporaryFolder)
{
    const fs::path temp = UseFreshTempFolder();
    const fs::path usedBase = root_ / L"Long259";
    struct Case {
        const char* name;
        std::optional<std::wstring> appData;
        bool appDataUsed;
    };
    // 259 units are the longest APPDATA in use. The log below it then has a path of 283 units, so
    // this case also shows that the log can be written beyond MAX_PATH.
    const Case cases[] = {
        {"unset", std::nullopt, false},
        {"empty", L"", false},
        {"260 units", PathOfLength(root_ / L"Long260", 260), false},
        {"1000 units", PathOfLength(root_ / L"Long1000", 1000), false},
        {"259 units", PathOfLength(usedBase, 259), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Clears the fallback log of the case before, so that each case finds exactly one line.
        fs::remove_all(temp / L"QuorRender", ignored);
        SetVariable(L"APPDATA", c.appData);
        if (c.appData) {
            // Makes sure the long value was really set; otherwise the fallback would be seen for
            // the wrong reason.
            ASSERT_EQ(ReadVariable(L"APPDATA"), c.appData);
        }

        WriteLogLine("FreeData");

        const fs::path expected = c.appDataUsed ? LogIn(*c.appData) : LogIn(temp);
        EXPECT_EQ(LogTexts(ReadFileBytes(expected)), std::vector<std::string>{"FreeData"});
        EXPECT_EQ(LogFilePath(), expected);
        // A value that was passed over must not have been created as a folder either.
        if (c.appData && !c.appData->empty() && !c.appDataUsed) {
            EXPECT_FALSE(fs::exists(*c.appData, ignored));
        }
        if (c.appDataUsed) {
            EXPECT_FALSE(fs::exists(temp / L"QuorRender", ignored));
            // The file goes first, because the folders above it can be removed only when empty.
            fs::remove(expected, ignored);
            RemoveChain(expected.parent_path(), usedBase);
        }
    }
}

TEST_F(AddonLogTest, LogFilePathCreatesTheFolderAndNotTheFile)
{
    // Asking for the path is the first call here, so the folder found below was made by it and not
    // by a write.
    EXPECT_EQ(LogFilePath(), Log());
    EXPECT_TRUE(fs::is_directory(Folder()));
    EXPECT_FALSE(fs::exists(Log()));
}

TEST_F(AddonLogTest, UnknownTemporaryFolderLosesTheLineWithoutThrowing)
{
    // GetTempPathW gives up on a TMP longer than MAX_PATH rather than falling back.
    const std::wstring tooLong = PathOfLength(root_ / L"Temp", 300);
    SetVariable(L"TMP", tooLong);
    SetVariable(L"TEMP", tooLong);
    // With APPDATA gone, the temporary folder is the only place left to try.
    SetVariable(L"APPDATA", std::nullopt);

    try {
        LogFilePath();
        ADD_FAILURE() << "LogFilePath found a temporary folder";
    } catch (const fs::filesystem_error& error) {
        EXPECT_NE(std::string(error.what()).find("temp_directory_path"), std::string::npos) << error.what();
    }
    // Both writing functions meet the same missing folder but must return normally; an exception
    // here would fail the test.
    WriteLogLine("FreeData");
    LogPrintf("menu click resource=%d index=%d", 32502, 1);
    EXPECT_EQ(Entries(root_), std::set<std::wstring>{});
}

TEST_F(AddonLogTest, TemporaryFolderThatIsNoDirectoryLosesTheLineAndCreatesNothing)
{
    struct Case {
        const char* name;
        const wchar_t* entry;
        bool isFile;
    };
    const Case cases[] = {
        {"missing folder", L"NoSuchTemp", false},
        {"a file in its place", L"TempFile", true},
    };
    SetVariable(L"APPDATA", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path temp = root_ / c.entry;
        // In the first case the name is left without an entry; in the second a file stands there.
        if (c.isFile)
            WriteAll(temp, "not a folder");
        SetVariable(L"TMP", temp.wstring());
        SetVariable(L"TEMP", temp.wstring());

        try {
            LogFilePath();
            ADD_FAILURE() << "LogFilePath took " << temp << " for the temporary folder";
        } catch (const fs::filesystem_error& error) {
            EXPECT_NE(std::string(error.what()).find("temp_directory_path"), std::string::npos) << error.what();
        }
        WriteLogLine("FreeData");
        LogPrintf("menu click resource=%d index=%d", 32502, 1);

        // Only the file made by the test may be found. A "QuorRender" folder or a newly made
        // temporary folder would add a name or change the kind of entry.
        const std::set<std::wstring> expected =
            c.isFile ? std::set<std::wstring>{c.entry} : std::set<std::wstring>{};
        EXPECT_EQ(Entries(root_), expected);
        if (c.isFile) {
            EXPECT_EQ(ReadFileBytes(temp), "not a folder");
        }
        std::error_code ignored;
        // The root must be empty again for the next case, as its whole content is compared.
        fs::remove(temp, ignored);
    }
}

TEST_F(AddonLogTest, FolderThatCannotBeCreatedLosesTheLine)
{
    WriteAll(appData_, "a file where the folder should be");
    // The path is still returned without an exception when its folder cannot be made; only an
    // unknown temporary folder raises one.
    EXPECT_EQ(LogFilePath(), Log());
    WriteLogLine("FreeData");
    EXPECT_EQ(ReadFileBytes(appData_), "a file where the folder should be");
    EXPECT_EQ(Entries(root_), std::set<std::wstring>{L"AppData"});
}

TEST_F(AddonLogTest, LogLockedByAnotherProcessLosesTheLineOnly)
{
    ResetFolder();
    // Has the form of a real line, so that it can be parsed together with the line added at the
    // end.
    const std::string earlier = "2025-03-07 09:05:02.041  FreeData\r\n";
    WriteAll(Log(), earlier);
    {
        // The inner scope ends the lock: the destructor waits for the helper to exit, and the file
        // can be read afterwards.
        HeldOpen held(Log());
        ASSERT_TRUE(held.Held());
        WriteLogLine("menu click resource=32502 index=1");
        LogPrintf("menu click resource=%d index=%d", 32504, 1);
    }
    EXPECT_EQ(ReadFileBytes(Log()), earlier);
    EXPECT_EQ(Entries(Folder()), std::set<std::wstring>{L"archicad.log"});

    WriteLogLine("FreeData");
    // Two lines, the earlier one and the new one: the lines lost during the lock were not kept
    // back for later.
    EXPECT_EQ(LogTexts(ReadFileBytes(Log())), (std::vector<std::string>{"FreeData", "FreeData"}));
}

TEST_F(AddonLogTest, LogIsSharedWithOtherWritersAndClosedAfterEachLine)
{
    ResetFolder();
    // The empty file is there before the viewer, so the viewer holds the very file that the line
    // is added to.
    WriteAll(Log(), "");
    {
        HeldOpen viewer(Log(), Sharing::ReadWrite);
        ASSERT_TRUE(viewer.Held());
        WriteLogLine("menu click resource=32502 index=1");
    }
    EXPECT_EQ(LogTexts(ReadFileBytes(Log())), std::vector<std::string>{"menu click resource=32502 index=1"});
    // Nothing of ours is left open: another program can take the file for itself between lines.
    HeldOpen exclusive(Log());
    // An open with share mode 0 succeeds only while no other handle to the file is open.
    EXPECT_TRUE(exclusive.Held());
}

TEST_F(AddonLogTest, OnlyALogLargerThanTheLimitIsMovedToTheOlderGeneration)
{
    const std::string older = "2025-03-07 09:05:02.041  older generation\r\n";
    struct Case {
        const char* name;
        std::size_t size;
        bool olderExists;
        bool olderHeld;
        bool rotates;
    };
    // The size must exceed the limit, not reach it. When the older generation cannot be replaced,
    // the line goes to the end of the oversized log, so neither the line nor the older file is
    // lost.
    const Case cases[] = {
        {"exactly the limit", kLimit, false, false, false},
        {"exactly the limit, older generation kept", kLimit, true, false, false},
        {"one byte more", kLimit + 1, false, false, true},
        {"one byte more, older generation replaced", kLimit + 1, true, false, true},
        {"one byte more, older generation held open: appended instead", kLimit + 1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFolder();
        const std::string large = PatternText(c.size);
        WriteAll(Log(), large);
        if (c.olderExists)
            WriteAll(OldLog(), older);
        // Optional, so that only the case that needs the lock starts a helper process.
        std::optional<HeldOpen> held;
        if (c.olderHeld) {
            held.emplace(OldLog());
            ASSERT_TRUE(held->Held());
        }

        WriteLogLine("menu click resource=32502 index=1");
        // Released before the checks, because they read the locked file.
        held.reset();

        const std::string log = ReadFileBytes(Log());
        const std::vector<std::string> newLine{"menu click resource=32502 index=1"};
        if (c.rotates) {
            EXPECT_EQ(LogTexts(log), newLine);
            // A plain comparison inside EXPECT_TRUE keeps a failure from printing both 4 MiB
            // texts.
            EXPECT_TRUE(ReadFileBytes(OldLog()) == large)
                << "older generation of " << fs::file_size(OldLog()) << " bytes";
        } else {
            // Fatal, because substr below throws when its start lies behind the end of the log.
            ASSERT_GE(log.size(), large.size());
            EXPECT_TRUE(log.compare(0, large.size(), large) == 0);
            // The pattern has no line end, so the new line starts directly at its last byte and is
            // cut out by size.
            EXPECT_EQ(LogTexts(log.substr(large.size())), newLine);
            if (c.olderExists) {
                EXPECT_EQ(ReadFileBytes(OldLog()), older);
            }
        }
        const bool olderPresent = c.rotates || c.olderExists;
        const std::set<std::wstring> expected =
            olderPresent ? std::set<std::wstring>{L"archicad.log", L"archicad.log.1"}
                         : std::set<std::wstring>{L"archicad.log"};
        EXPECT_EQ(Entries(Folder()), expected);
    }
}

TEST_F(AddonLogTest, RotationNeverMakesASecondOlderGeneration)
{
    ResetFolder();
    for (int round = 1; round <= 3; ++round) {
        // Each round writes a log of a different size, so the size of the older generation tells
        // which round it came from: kLimit + 3 belongs to the third. The write also replaces the
        // line that the round before had left.
        WriteAll(Log(), PatternText(kLimit + round));
        LogPrintf("round %d", round);
    }
    EXPECT_EQ(LogTexts(ReadFileBytes(Log())), std::vector<std::string>{"round 3"});
    EXPECT_EQ(fs::file_size(OldLog()), kLimit + 3);
    EXPECT_EQ(Entries(Folder()), (std::set<std::wstring>{L"archicad.log", L"archicad.log.1"}));
}

TEST_F(AddonLogTest, DirectoryNamedLikeTheLogIsMovedAsideAndANewLogStarted)
{
    fs::create_directories(Log());
    // The file inside shows that the directory was moved with its contents and not deleted.
    WriteAll(Log() / L"inside.txt", "kept");

    WriteLogLine("FreeData");

    ASSERT_TRUE(fs::is_directory(OldLog()));
    EXPECT_EQ(ReadFileBytes(OldLog() / L"inside.txt"), "kept");
    ASSERT_TRUE(fs::is_regular_file(Log()));
    EXPECT_EQ(LogTexts(ReadFileBytes(Log())), std::vector<std::string>{"FreeData"});
}

TEST_F(AddonLogTest, DirectoryNamedLikeTheLogThatCannotBeMovedLosesTheLine)
{
    struct Case {
        const char* name;
        bool olderIsDirectory;
    };
    // Two ways to block the move: a directory that is not empty cannot be replaced, and neither
    // can a file that is held open.
    const Case cases[] = {
        {"older generation is a non-empty directory", true},
        {"older generation is a file held open", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFolder();
        fs::create_directories(Log());
        WriteAll(Log() / L"inside.txt", "kept");
        std::optional<HeldOpen> held;
        if (c.olderIsDirectory) {
            fs::create_directories(OldLog());
            WriteAll(OldLog() / L"older.txt", "older");
        } else {
            WriteAll(OldLog(), "older");
            held.emplace(OldLog());
            ASSERT_TRUE(held->Held());
        }

        // Two attempts in a row, since the first must not leave anything behind that changes the
        // second.
        WriteLogLine("FreeData");
        LogPrintf("menu click resource=%d index=%d", 32502, 1);
        held.reset();

        ASSERT_TRUE(fs::is_directory(Log()));
        EXPECT_EQ(Entries(Log()), std::set<std::wstring>{L"inside.txt"});
        // The blocking entry must be unchanged too, whichever kind it is.
        EXPECT_EQ(ReadFileBytes(c.olderIsDirectory ? OldLog() / L"older.txt" : OldLog()), "older");
        EXPECT_EQ(Entries(Folder()), (std::set<std::wstring>{L"archicad.log", L"archicad.log.1"}));
    }
}

TEST_F(AddonLogTest, NonAsciiTextAndFolderAreKeptExactly)
{
    // The last character lies outside the 16-bit range and takes two UTF-16 units, so the folder
    // name also tests surrogate pairs.
    const std::wstring folderName = L"AppData \u00dcberg \u65e5\u672c \U0001f3e0";
    const fs::path appData = root_ / folderName;
    SetVariable(L"APPDATA", appData.wstring());
    // The literal is split after \x9f because the following "e" would otherwise be read as another
    // hex digit.
    const std::string path = "loaded apx=C:\\Programme\\Gr\xc3\xbc\xc3\x9f" "e\\\xe6\x97\xa5\xe6\x9c\xac\\QuorRender_AC29.apx";
    // The first four odd bytes are valid UTF-8, but \xff\xfe\x80 are not, so any conversion on the
    // way to the file would change them.
    const std::string raw = "bytes \xf0\x9f\x8f\xa0 \xff\xfe\x80 kept";

    WriteLogLine(path);
    LogPrintf("resource=%d string=%d text=%s", 32502, 1, "Quor R\xc3\xa9nder");
    WriteLogLine(raw);

    EXPECT_EQ(LogFilePath(), LogIn(appData));
    EXPECT_EQ(LogTexts(ReadFileBytes(LogIn(appData))),
              (std::vector<std::string>{
                  "loaded apx=C:\\Programme\\Gr\xc3\xbc\xc3\x9f" "e\\\xe6\x97\xa5\xe6\x9c\xac\\QuorRender_AC29.apx",
                  "resource=32502 string=1 text=Quor R\xc3\xa9nder",
                  "bytes \xf0\x9f\x8f\xa0 \xff\xfe\x80 kept",
              }));
    // A single entry with the exact name shows that no second folder with replaced characters was
    // made.
    EXPECT_EQ(Entries(root_), std::set<std::wstring>{folderName});
}

}  // namespace
