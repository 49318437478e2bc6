// The palettes in this program with the stand-in host's dialog manager and script classes (no simulator):
// a host function that raises inside a bridge function, an observer notification or a palette's creation
// never passes out; bridge functions answer false or the empty string, and the guard logs one line naming
// where it failed.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "DG/DGHost.hpp"
#include "GSRoot/HostCalls.hpp"
#include "Log/AddonLog.hpp"
#include "PageTexts.hpp"
#include "palettes/BrowserPalette.hpp"
#include "palettes/KeyPalette.hpp"
#include "palettes/PageLoading.hpp"
#include "support/Environment.hpp"
#include "support/Files.hpp"
#include "support/LogLines.hpp"

namespace {

namespace fs = std::filesystem;
using namespace QuorRender;
using QuorRenderTest::FreshFolder;
using QuorRenderTest::kErrorTail;
using QuorRenderTest::kKeyErrorHead;
using QuorRenderTest::kRenderErrorHead;
using QuorRenderTest::LogTexts;
using QuorRenderTest::ReadFileBytes;
using QuorRenderTest::ScopedVariables;
using QuorRenderTest::SetVariable;

const std::string kRender = "{D938F750-55CE-4FA7-8C3B-6D5F6F8A7C21}";
const std::string kKey = "{90D38D68-06ED-472A-9E90-78E7E7D53992}";
// The text each injected exception carries. The expected log lines spell it out after "failed: ",
// so a change here needs the same change there.
constexpr char kRefusal[] = "host refuses";

// Collects what the host reports so that tests can compare whole lists, which checks order and
// count as well as content. Nothing is cleared on its own: a test that wants only later events
// must empty the list first.
class Recorder : public DGHost::Observer {
public:
    void PaletteCreated(const std::string& guid, const std::string&) override { created.push_back(guid); }
    void PaletteDestroyed(const std::string& guid, const std::string&) override { destroyed.push_back(guid); }
    void BridgeRegistered(const std::string&, const std::string&, const std::vector<std::string>&) override {}
    void UrlLoaded(const std::string&, const GS::UniString& url) override { loads.push_back("URL " + Utf8(url)); }
    void HtmlLoaded(const std::string&, const GS::UniString& html) override { loads.push_back("HTML " + Utf8(html)); }
    void ScriptExecuted(const std::string&, const GS::UniString&) override {}
    void AddOnEscaped(const char* where, const char* what) override
    {
        // A raised object may come without a message; adding a null pointer to a std::string is
        // undefined, so it is recorded as empty text.
        escaped.push_back(std::string(where) + ": " + (what != nullptr ? what : ""));
    }
    void AddOnMisused(const char* where, const char* what) override
    {
        misused.push_back(std::string(where) + ": " + what);
    }

    std::vector<std::string> created;
    std::vector<std::string> destroyed;
    std::vector<std::string> escaped;
    std::vector<std::string> misused;
    std::vector<std::string> loads;  // every page load, in order

private:
    // Converts the whole text, from 0 to MaxUIndex. The std::string is built within the same
    // expression, while the temporary that owns the characters still exists.
    static std::string Utf8(const GS::UniString& text) { return text.ToCStr(0, GS::MaxUIndex, GS::CC_UTF8).Get(); }
};

// Wraps text as the argument of a bridge call. The case tables call it while no fault is set; with
// JS::Value::Value raising, the test's own argument could not be made.
GS::Ref<JS::Base> Text(const char16_t* text)
{
    return GS::Ref<JS::Base>(GS::Ref<JS::Value>(new JS::Value(GS::UniString(text))));
}

// Gives each test its own folder, log and recorder. The recorder is in place before any palette is
// created and stays until both are released, so their whole life is observed.
class PalettesInProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = FreshFolder(L"quor-palettes-bridge");
        // Has to come before the first palette is created: the add-on's log is expected below
        // APPDATA, and LogLines reads it from this folder.
        SetVariable(L"APPDATA", folder.wstring());
        DGHost::SetObserver(&recorder);
    }

    void TearDown() override
    {
        // The fault is cleared first, so that releasing the palettes does not run into a refusal
        // meant for the test. The release comes before the misuse check, so that mistakes made
        // while closing count too.
        GSHost::SetFault(nullptr, nullptr);
        ReleaseRenderPalette();
        ReleaseKeyPalette();
        // However a call went, every move-and-resize bracket was ended and every palette ended its events.
        EXPECT_EQ(recorder.misused, std::vector<std::string>{});
        // The host was given the address of a member of this fixture, so it must let go of it
        // before the fixture is destroyed.
        DGHost::SetObserver(nullptr);
        std::error_code ignored;
        // With an error_code the removal does not throw; a file still held open leaves the folder
        // behind but does not fail the test.
        fs::remove_all(folder, ignored);
    }

    std::vector<std::string> LogLines() const
    {
        // Returns the whole log of the test so far. Tests that want the lines of a single call
        // remember the count before it and compare only what follows.
        return LogTexts(ReadFileBytes(folder / L"QuorRender" / L"archicad.log"));
    }

    // As a member it is constructed before SetUp changes APPDATA and destroyed after TearDown.
    const ScopedVariables variables{L"APPDATA"};
    fs::path folder;
    Recorder recorder;
};

// What a bridge function handed back: a bool or a string value, or nothing at all.
std::string Answer(const GS::Ref<JS::Base>& result)
{
    // dynamic_cast gives null both for a null pointer and for an object that is not a JS::Value,
    // so the two cases read the same.
    const auto* value = dynamic_cast<const JS::Value*>(result.Get());
    if (value == nullptr)
        return "(no value)";
    if (value->GetType() == JS::Value::BOOL)
        return value->GetBool() ? "true" : "false";
    // The quotes keep kinds apart: the text true reads 'true' while the bool reads true, and an
    // empty string shows as ''.
    if (value->GetType() == JS::Value::STRING)
        return "'" + std::string(value->GetString().ToCStr(0, GS::MaxUIndex, GS::CC_UTF8).Get()) + "'";
    return "(other value)";
}

// False or empty text, but true where the rule is true whatever happens (NotifyReady, RefreshView, Cancel) and for
// a key save that raised only after the key was stored.
TEST_F(PalettesInProcess, BridgeFunctionsGiveTheirRulesAnswerWhenTheHostRaises)
{
    // fault names the host function that raises during the call, answer is the result in the form
    // Answer writes, and lines are the log lines this one call must add, in order.
    struct Case {
        const char* fault;
        const std::string& guid;
        const char* object;
        const char* function;
        GS::Ref<JS::Base> argument;
        std::string answer;
        std::vector<std::string> lines;
    };
    // The faulty function decides how far a call gets. With JS::Value::GetType raising, reading
    // the argument already fails, so the key palette's SaveApiKey answers false; with ExecuteJS
    // raising, the render palette's SaveApiKey has stored the key already and answers true.
    const Case cases[] = {
        {"DG::Browser::ExecuteJS", kRender, "QuorRenderBridge", "NotifyReady", {}, "true",
         {"QuorRenderBridge.NotifyReady failed: host refuses"}},
        {"DG::Browser::ExecuteJS", kRender, "QuorRenderBridge", "RefreshView", {}, "true",
         {"QuorRenderBridge.RefreshView failed: host refuses"}},
        {"DG::Browser::ExecuteJS", kRender, "QuorRenderBridge", "SaveApiKey", Text(u"sk-1"), "true",
         {"QuorRenderBridge.SaveApiKey failed: host refuses"}},
        {"JS::Value::GetType", kRender, "QuorRenderBridge", "HttpStart", Text(u"t\nGET\nhttp://127.0.0.1:9/"), "''",
         {"QuorRenderBridge.HttpStart failed: host refuses"}},
        {"JS::Value::GetType", kRender, "QuorRenderBridge", "HttpPoll", Text(u"t"), "''",
         {"QuorRenderBridge.HttpPoll failed: host refuses"}},
        {"JS::Value::GetType", kKey, "QuorRenderKeyBridge", "SaveApiKey", Text(u"sk-2"), "false",
         {"QuorRenderKeyBridge.SaveApiKey failed: host refuses"}},
        {"DG::ModelessBase::Hide", kKey, "QuorRenderKeyBridge", "Cancel", {}, "true",
         {"QuorRenderKeyBridge.Cancel failed: host refuses"}},
        // Not even the failure answer can be made: the page gets no value, and each attempt is logged.
        {"JS::Value::Value", kRender, "QuorRenderBridge", "GetApiKey", {}, "(no value)",
         {"QuorRenderBridge.GetApiKey failed: host refuses", "QuorRenderBridge.GetApiKey failed: host refuses"}},
        {"JS::Value::Value", kKey, "QuorRenderKeyBridge", "GetApiKey", {}, "(no value)",
         {"QuorRenderKeyBridge.GetApiKey failed: host refuses", "QuorRenderKeyBridge.GetApiKey failed: host refuses"}},
    };
    // Both palettes are created once, without a fault, and serve all the cases. A call that failed
    // must therefore leave its palette fit for the next one.
    CreateRenderPalette();
    CreateKeyPalette();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.object) + "." + c.function + " with " + c.fault + " raising");
        // The log grows from case to case. If it holds 3 lines here and the call adds 1, only the
        // line at index 3 is compared below.
        const std::size_t before = LogLines().size();
        GSHost::SetFault(c.fault, kRefusal);
        GS::Ref<JS::Base> result;
        EXPECT_NO_THROW(result = DGHost::CallBridgeFunction(c.guid, c.object, c.function, c.argument));
        // Must come before Answer, which calls GetType itself and would otherwise meet the same
        // fault.
        GSHost::SetFault(nullptr, nullptr);
        EXPECT_EQ(Answer(result), c.answer);
        const std::vector<std::string> lines = LogLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + std::ptrdiff_t(before), lines.end()), c.lines);
    }
    // The list is never cleared in this test, so one check covers every case on both palettes.
    EXPECT_EQ(recorder.escaped, std::vector<std::string>{});
}

TEST_F(PalettesInProcess, ObserverNotificationsKeepWhatTheHostRaises)
{
    CreateRenderPalette();
    CreateKeyPalette();
    struct Case {
        const std::string& guid;
        const char* where;
    };
    // Both palettes must react alike; only the name in front of the log lines differs.
    for (const Case& c : {Case{kRender, "BrowserPalette"}, Case{kKey, "KeyPalette"}}) {
        SCOPED_TRACE(c.where);
        const std::size_t before = LogLines().size();
        GSHost::SetFault("DG::ModelessBase::Hide", kRefusal);
        // Hiding was refused, so the request reports false. Comparing with a filled optional also
        // rejects an empty one.
        EXPECT_EQ(DGHost::RequestClose(c.guid), std::optional<bool>(false));
        GSHost::SetFault("DG::Item::Resize", kRefusal);
        // The two faults are set one after the other, without a clear between them, so the log
        // must hold the close failure first and the resize failure second.
        EXPECT_TRUE(DGHost::ResizePalette(c.guid, 12, 8));
        GSHost::SetFault(nullptr, nullptr);
        const std::vector<std::string> lines = LogLines();
        EXPECT_EQ(std::vector<std::string>(lines.begin() + std::ptrdiff_t(before), lines.end()),
                  (std::vector<std::string>{std::string(c.where) + ".PanelCloseRequested failed: host refuses",
                                            std::string(c.where) + ".PanelResized failed: host refuses"}));
        // Once the host lets it, the close box is taken again.
        EXPECT_EQ(DGHost::RequestClose(c.guid), std::optional<bool>(true));
    }
    EXPECT_EQ(recorder.escaped, std::vector<std::string>{});
}

// An add-on folder that cannot be found: the render page goes straight to its error page, the key page is looked
// for in the current folder.
TEST_F(PalettesInProcess, AnEmptyAddOnFolderCountsAsMissingForTheRenderPageAlone)
{
    const fs::path current = folder / L"current";
    fs::create_directories(current / L"html");
    // Both pages exist below the current folder, so the render page's error page can only come
    // from its empty-folder rule and not from a missing file. Each stream is a temporary and
    // closes at the end of its statement, so the page is on disk before it is looked for.
    for (const wchar_t* page : {L"index.html", L"key.html"})
        std::ofstream(current / L"html" / page) << "<p>a page</p>";
    wchar_t saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    // The current folder belongs to the whole process. If the change fails, the test stops here
    // with nothing to restore.
    ASSERT_TRUE(SetCurrentDirectoryW(current.c_str()));
    CreateRenderPalette();
    CreateKeyPalette();
    // Creating the palettes loads their pages too; dropping those records leaves exactly the three
    // loads made below.
    recorder.loads.clear();

    LoadPageInto(RenderPaletteRef->browser, kRenderPageProfile, fs::path());
    LoadPageInto(GetKeyPalette().browser, kKeyPageProfile, fs::path());
    fs::remove(current / L"html" / L"key.html");
    LoadPageInto(GetKeyPalette().browser, kKeyPageProfile, fs::path());
    // Restored before the checks and before TearDown, because Windows does not delete a folder
    // that is some process's current one.
    SetCurrentDirectoryW(saved);

    // In order: the render page is refused although html\index.html exists, the key page is found
    // through its relative path, and once key.html is removed the same call gives the key error
    // page.
    EXPECT_EQ(recorder.loads, (std::vector<std::string>{
                                  "HTML " + kRenderErrorHead + "html\\index.html" + kErrorTail,
                                  "URL file:///html/key.html",
                                  "HTML " + kKeyErrorHead + "html\\key.html" + kErrorTail,
                              }));
}

TEST_F(PalettesInProcess, FailedCreationDestroysWhatWasBuiltAndLeavesTheReferenceEmpty)
{
    // create and exists are plain function pointers, so a lambda fits only while it captures
    // nothing; it reads the global RenderPaletteRef instead.
    struct Case {
        const char* fault;
        void (*create)();
        bool (*exists)();
        const std::string& guid;
    };
    // The faults strike at successive stages: building the browser, registering the bridge object
    // (tried for the render palette only) and loading the page. Cleanup must work from each of
    // them.
    const Case cases[] = {
        {"DG::Browser::Browser", &CreateRenderPalette, [] { return !RenderPaletteRef.IsNull(); }, kRender},
        {"DG::Browser::RegisterAsynchJSObject", &CreateRenderPalette, [] { return !RenderPaletteRef.IsNull(); },
         kRender},
        {"DG::Browser::LoadURL", &CreateRenderPalette, [] { return !RenderPaletteRef.IsNull(); }, kRender},
        {"DG::Browser::Browser", &CreateKeyPalette, &HasKeyPalette, kKey},
        {"DG::Browser::LoadURL", &CreateKeyPalette, &HasKeyPalette, kKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.guid) + " with " + c.fault + " raising");
        // Earlier rows left their own GUIDs here, and the checks below expect exactly one entry in
        // each list.
        recorder.created.clear();
        recorder.destroyed.clear();
        GSHost::SetFault(c.fault, kRefusal);
        // Unlike the bridge functions, creation lets the exception reach its caller, and the
        // caller has to handle it.
        EXPECT_THROW(c.create(), GS::Exception);
        GSHost::SetFault(nullptr, nullptr);
        EXPECT_FALSE(c.exists());
        // Even when the browser cannot be built, the host has already created the palette, so one
        // creation must be matched by one destruction. With no palette left in the host either,
        // the next row can create the same GUID again.
        EXPECT_EQ(recorder.created, std::vector<std::string>{c.guid});
        EXPECT_EQ(recorder.destroyed, std::vector<std::string>{c.guid});
        EXPECT_EQ(DGHost::Palettes().size(), 0u);
    }
}

}  // namespace
