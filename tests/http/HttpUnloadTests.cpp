// Workers keep the module that started them mapped: the module (RelayTestModule.dll) is freed while its
// requests hang on the tests' server (QR_HTTP_SERVER), stays mapped until they end, and then goes, on a
// worker thread, without harm to the process.
#include <cstdlib>
#include <string>
#include <vector>

#include <windows.h>

#include <gtest/gtest.h>

#include "relay/HttpExchange.hpp"
#include "relay/TextCodecs.hpp"
#include "RelayTestSupport.hpp"

namespace {

constexpr wchar_t kModuleName[] = L"RelayTestModule.dll";
using RelayCall = std::size_t (*)(const char*, char*, std::size_t);

std::string ServerUrl(const std::string& path)
{
    const char* server = std::getenv("QR_HTTP_SERVER");
    return std::string("http://") + (server ? server : "127.0.0.1:9") + path;
}

// The test program's own copy of the exchange, for the server's control requests.
std::string Control(const std::string& command)
{
    const std::string result = QuorRender::PerformHttpRequest("GET\n" + ServerUrl("/_control/" + command));
    EXPECT_EQ(result.substr(0, 4), "200\n") << result;
    return QuorRender::Base64Decode(result.substr(4));
}

RelayCall Export(HMODULE module, const char* name)
{
    return reinterpret_cast<RelayCall>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::string Call(RelayCall call, const std::string& text)
{
    std::vector<char> reply(4096);
    call(text.c_str(), reply.data(), reply.size());
    return reply.data();
}

bool IsMapped(const void* address)
{
    MEMORY_BASIC_INFORMATION region{};
    return VirtualQuery(address, &region, sizeof(region)) == sizeof(region) && region.State == MEM_COMMIT
           && region.Type == MEM_IMAGE;
}

std::wstring UnloadThread()
{
    wchar_t text[32] = {};
    const DWORD length = GetEnvironmentVariableW(L"QR_TEST_MODULE_UNLOADED_ON", text, 32);
    return length > 0 && length < 32 ? text : L"";
}

class RelayUnloadTest : public testing::Test {
protected:
    void Load()
    {
        SetEnvironmentVariableW(L"QR_TEST_MODULE_UNLOADED_ON", nullptr);
        module_ = LoadLibraryW(kModuleName);
        ASSERT_NE(module_, nullptr);
        start_ = Export(module_, "RelayTestStart");
        poll_ = Export(module_, "RelayTestPoll");
        ASSERT_NE(start_, nullptr);
        ASSERT_NE(poll_, nullptr);
    }

    void ExpectUnloaded()
    {
        QuorRenderTest::WaitUntil([] { return GetModuleHandleW(kModuleName) == nullptr; }, "module unloaded");
        EXPECT_FALSE(IsMapped(reinterpret_cast<const void*>(start_)));
        EXPECT_FALSE(UnloadThread().empty());
    }

    HMODULE module_ = nullptr;
    RelayCall start_ = nullptr;
    RelayCall poll_ = nullptr;
};

TEST_F(RelayUnloadTest, RunningWorkersKeepTheModuleMappedUntilTheyEnd)
{
    constexpr int kWorkers = 8;
    const std::string key = "unload-" + std::to_string(GetCurrentProcessId());
    ASSERT_NO_FATAL_FAILURE(Load());
    for (int i = 0; i < kWorkers; ++i)
        ASSERT_EQ(Call(start_, "hang-" + std::to_string(i) + "\nGET\n" + ServerUrl("/hang/" + key)), "STARTED");
    ASSERT_TRUE(QuorRenderTest::WaitUntil([&] { return Control("waiting/" + key) == std::to_string(kWorkers); },
                                          "every worker waits on the server"));
    EXPECT_EQ(Call(poll_, "hang-0"), "PENDING");

    ASSERT_TRUE(FreeLibrary(module_));
    EXPECT_EQ(GetModuleHandleW(kModuleName), module_);
    // Later replies of the relay, which is still mapped, show every task still running: no worker has come to the
    // end where it drops its reference, and the module is still there after them.
    for (int i = 0; i < kWorkers; ++i)
        EXPECT_EQ(Call(poll_, "hang-" + std::to_string(i)), "PENDING");
    EXPECT_EQ(GetModuleHandleW(kModuleName), module_);
    EXPECT_TRUE(IsMapped(reinterpret_cast<const void*>(start_)));
    EXPECT_TRUE(UnloadThread().empty());

    Control("release/" + key);
    ExpectUnloaded();
    EXPECT_NE(UnloadThread(), std::to_wstring(GetCurrentThreadId()));
}

// The worker may end before or after FreeLibrary here, so either thread may run the unload.
TEST_F(RelayUnloadTest, ReloadedModuleRelaysAgainAndUnloads)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_EQ(Call(start_, "again\nGET\n" + ServerUrl("/status/404")), "STARTED");
    const RelayCall poll = poll_;
    EXPECT_EQ(QuorRenderTest::PollUntilDone([&](const std::string& id) { return Call(poll, id); }, "again"),
              "404\n" + QuorRender::Base64Encode("status 404 body"));
    ASSERT_TRUE(FreeLibrary(module_));
    ExpectUnloaded();
}

}  // namespace
