// The test add-on's palette: built from GSDG 200 as the product builds its palettes, with a browser that fills
// it, a script object whose functions show what the host passed, and menu 101 items (20 to 44) that use every
// dialog-manager call a test needs.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "DG/DG.hpp"
#include "InputOutput/Location.hpp"
#include "JavascriptEngine/JavascriptEngine.hpp"
#include "SimTestAddOn.hpp"

namespace SimTest {
namespace {

// Create uses 200 for item 20, 201 for item 36 and 202 for item 37.
constexpr Int16 kPaletteDialog = 200;    // "Sim Palette ✓", 400 × 300: item 1 the browser, item 2 a label
constexpr Int16 kMalformedDialog = 201;  // a bad header
constexpr Int16 kMissingDialog = 202;    // no such resource
// PaletteWindow searches by this text, so it must stay equal to the title in the dialog resource,
// check mark included.
constexpr const wchar_t* kPaletteTitle = L"Sim Palette \u2713";
constexpr const char* kBridgeName = "SimBridge";
constexpr const char* kShortHtml = "<p>sim \xE2\x9C\x93</p>";
// The test before the call makes the script do nothing on a page that defines no simCall.
constexpr const char* kShortScript = "window.simCall && window.simCall('a');";
constexpr const char* kUrl = "https://sim.test/page?x=1";

GS::UniString Text(const char* utf8) { return GS::UniString(utf8, GS::CC_UTF8); }

// 150 × "é" then 150 × "z": 300 characters, 450 bytes.
GS::UniString LongText()
{
    std::string text;
    for (int i = 0; i < 150; ++i)
        text += "\xC3\xA9";
    text += std::string(150, 'z');
    return Text(text.c_str());
}

// Goes through c_str(), so the text ends at its first NUL; Echo builds its string answer another
// way for that reason.
GS::Ref<JS::Base> StringValue(const std::string& text) { return GS::Ref<JS::Base>(new JS::Value(Text(text.c_str()))); }

// What the page passed, as text: "none", "object", "null", "undefined", "bool:true", "integer:5", "double:2.5",
// "string:...".
GS::Ref<JS::Base> Echo(GS::Ref<JS::Base> argument)
{
    // Must come before the cast: a null pointer also casts to null, and a missing argument would
    // then be reported as "object".
    if (argument.IsNull())
        return StringValue("none");
    const auto* value = dynamic_cast<const JS::Value*>(argument.Get());
    if (value == nullptr)
        return StringValue("object");
    // Room enough for both numeric forms: the longest integer text, "integer:-2147483648", has 19
    // characters.
    char text[64];
    switch (value->GetType()) {
        case JS::Value::UNDEFINED: return StringValue("undefined");
        case JS::Value::NULLTYPE: return StringValue("null");
        case JS::Value::BOOL: return StringValue(value->GetBool() ? "bool:true" : "bool:false");
        case JS::Value::INTEGER:
            std::snprintf(text, sizeof text, "integer:%d", int(value->GetInteger()));
            return StringValue(text);
        case JS::Value::DOUBLE:
            // %g keeps six significant digits, so 0.1234567 comes back as "double:0.123457".
            std::snprintf(text, sizeof text, "double:%g", value->GetDouble());
            return StringValue(text);
        case JS::Value::STRING: {
            // Appended as host text: a NUL in the string stays in it.
            GS::UniString text = Text("string:");
            text.Append(value->GetString());
            return GS::Ref<JS::Base>(new JS::Value(text));
        }
    }
    // Reached only by a type that the cases above do not list.
    return StringValue("?");
}

GS::Ref<JS::Base> Flip(GS::Ref<JS::Base> argument)
{
    const auto value = GS::DynamicCast<JS::Value>(argument);
    return GS::Ref<JS::Base>(new JS::Value(!value->GetBool()));
}

// `integer` characters cycling through "é0123456789".
GS::Ref<JS::Base> Long(GS::Ref<JS::Base> argument)
{
    const int count = GS::DynamicCast<JS::Value>(argument)->GetInteger();
    // Strings rather than single chars, because "é" takes two bytes in UTF-8.
    static const char* const kCycle[] = {"\xC3\xA9", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    std::string text;
    // The cycle has 11 entries, so a count of 12 gives "é0123456789é": 12 characters in 14 bytes.
    // Zero or a negative count gives the empty text.
    for (int i = 0; i < count; ++i)
        text += kCycle[i % 11];
    return StringValue(text);
}

GS::Ref<JS::Object> BridgeObject()
{
    GS::Ref<JS::Object> object(new JS::Object(Text(kBridgeName)));
    object->AddItem(GS::Ref<JS::Base>(new JS::Function(Text("Echo"), &Echo)));
    object->AddItem(GS::Ref<JS::Base>(new JS::Function(Text("Flip"), &Flip)));
    // Returns an empty reference, not a JS::Value of type null or undefined, so the host meets a
    // function with no result object at all.
    object->AddItem(GS::Ref<JS::Base>(new JS::Function(Text("Nothing"), [](GS::Ref<JS::Base>) {
        return GS::Ref<JS::Base>();
    })));
    object->AddItem(GS::Ref<JS::Base>(new JS::Function(Text("Number"), [](GS::Ref<JS::Base>) {
        return GS::Ref<JS::Base>(new JS::Value(GS::Int32(7)));
    })));
    // The return type is written out because a body that only throws would be deduced as void,
    // which does not fit a callback returning a reference.
    object->AddItem(GS::Ref<JS::Base>(new JS::Function(Text("Fail"), [](GS::Ref<JS::Base>) -> GS::Ref<JS::Base> {
        throw std::runtime_error("bridge failed");
    })));
    object->AddItem(GS::Ref<JS::Base>(new JS::Function(Text("Long"), &Long)));
    return object;
}

// The palette is its own observer, so the host's panel events arrive at the overrides below. The
// browser is a member and is therefore built after the palette base and destroyed before it, which
// its use of the palette's reference relies on.
class SimPalette : public DG::Palette, public DG::PanelObserver {
public:
    explicit SimPalette(Int16 resId)
        : DG::Palette(addOnModule, resId, addOnModule, GS::Guid(kPaletteGuid)), browser(GetReference(), 1)
    {
        // The observer is attached before event processing begins, so no event of this palette is
        // handled without it. The script object is registered last, once the browser exists.
        Attach(*this);
        BeginEventProcessing();
        PageInterface(browser).RegisterAsynchJSObject(BridgeObject());
    }

    ~SimPalette() override
    {
        // Done in the destructor's body, while the browser and the observer are still whole;
        // members and bases go only after it.
        if (endsEvents)
            EndEventProcessing();
    }

    // QRT_CLOSE "accept": hides itself and takes the request; "take": takes it and stays visible; otherwise it
    // leaves the request to the host.
    void PanelCloseRequested(const DG::PanelCloseRequestEvent&, bool* accepted) override
    {
        // Comes before any change, so an exception from here leaves the palette as it was and
        // *accepted unwritten.
        ThrowIfAsked("PanelCloseRequested");
        const std::string close = EnvironmentText(L"QRT_CLOSE");
        const bool accept = close == "accept" || close == "take";
        Report(0, "close requested, accept=%d", int(accept));
        if (close == "accept")
            Hide();
        *accepted = accept;
    }

    void PanelResized(const DG::PanelResizeEvent& event) override
    {
        ThrowIfAsked("PanelResized");
        // Resize takes changes, not a new size: a palette that grows by 50 and 40 makes the
        // browser grow by 50 and 40. ThrowIfAsked stands before the bracket so that its exception
        // cannot leave the bracket open.
        BeginMoveResizeItems();
        browser.Resize(event.GetHorizontalChange(), event.GetVerticalChange());
        EndMoveResizeItems();
        Report(0, "resized %d %d", int(event.GetHorizontalChange()), int(event.GetVerticalChange()));
    }

    DG::Browser browser;
    bool endsEvents = true;  // false: destroyed as if its destructor forgot EndEventProcessing
};

// The one palette. Null until Create succeeds, and again after items 33 and 43 or
// DestroySimPalette.
std::unique_ptr<SimPalette> palette;

// Null when no top-level window has the title.
HWND PaletteWindow() { return FindWindowW(nullptr, kPaletteTitle); }

void Create(Int16 resId)
{
    try {
        // An existing palette is kept whatever resId says, so the resources of items 36 and 37 are
        // tried only while there is none. When the constructor throws, the assignment never
        // happens and the pointer stays null.
        if (!palette)
            palette = std::make_unique<SimPalette>(resId);
        Report(0, "palette created");
    } catch (const GS::Exception& error) {
        Report(1, "palette failed: %s", error.what());
    }
}

void ReportItemState()
{
    HWND item = GetDlgItem(PaletteWindow(), 1);
    Report(0, "item 1 enabled=%d", int(item != nullptr && IsWindowEnabled(item)));
}

// Needs a live palette; RunPaletteItem checks that before the items that call this.
void ReportBrowserSize() { Report(0, "browser %d x %d", int(palette->browser.GetWidth()), int(palette->browser.GetHeight())); }

// Host calls from a thread of the add-on's own: a defect the host should see.
void CallFromAThread()
{
    std::thread worker([] {
        const JS::Value value(true);
        Report(0, "from a thread");
    });
    // The worker must end before control goes back to the host, and destroying a std::thread that
    // was not joined would terminate the process.
    worker.join();
}

std::wstring WideEnvironment(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    // On success the length leaves out the final NUL; when the buffer is too small it is the size
    // needed, NUL included. So 1023 characters still fit, while 1024 give 1025 and are refused.
    // Unset, empty and too long all yield the empty text.
    return length > 0 && length < 1024 ? std::wstring(value, length) : std::wstring();
}

// 'GWIN', then 'SAVE' into QRT_SAVE_PATH as the product's capture does it. QRT_SAVE_FILE_TYPE: another file type
// than the host's PNG type; QRT_SAVE_LEAVE "location", "picture" or "record": that one is not handed over.
void SaveCurrentWindow()
{
    auto* query = ServiceAt<QueryCurrentWindowProc>(Layout().queryCurrentWindow);
    auto* save = ServiceAt<SaveCurrentWindowProc>(Layout().saveCurrentWindow);
    // Zeroed, so that a query that writes nothing still leaves a defined type to report and to
    // test below.
    WindowInfoRecord window{};
    const GSErr queried = query(hostContext, Selector("GWIN"), &window, nullptr, nullptr);
    Report(0, "gwin result=%d type=%d", queried, window.windowType);
    const std::wstring path = WideEnvironment(L"QRT_SAVE_PATH");
    // The cast fits because wchar_t is 16 bits wide on Windows, like char16_t.
    const IO::Location location(GS::UniString(reinterpret_cast<const char16_t*>(path.c_str()), GS::UIndex(path.size())));
    const std::string fileType = EnvironmentText(L"QRT_SAVE_FILE_TYPE");
    const std::string leave = EnvironmentText(L"QRT_SAVE_LEAVE");
    FileSaveRecord fileSave{};
    // Text that is not a number becomes 0 through atoi, not the PNG type; only an unset or empty
    // variable selects that.
    fileSave.fileType = fileType.empty() ? kPngFileType : std::atoi(fileType.c_str());
    // The record holds only a pointer, so location must live until the save call returns.
    // "location" empties this field, while "record" below withholds the whole record.
    fileSave.file = leave == "location" ? nullptr : &location;
    PictureRecord picture{};
    picture.first = 6;
    picture.view2D = window.windowType == 4 ? 0 : 1;
    picture.flag3 = picture.view2D;
    const GSErr saved = save(hostContext, Selector("SAVE"), leave == "record" ? nullptr : &fileSave,
                             leave == "picture" ? nullptr : &picture, nullptr);
    Report(0, "save result=%d", saved);
}

}  // namespace

bool RunPaletteItem(Int32 itemIndex)
{
    if (itemIndex < 20)
        return false;
    // Items 20 and 34 to 37 work without a palette; the others reach through the pointer.
    const bool needsPalette = itemIndex != 20 && (itemIndex < 34 || itemIndex > 37);
    // The upper bound lets unknown items pass: 45 without a palette goes on to the default case
    // and returns false, instead of being claimed here with "no palette".
    if (needsPalette && !palette && itemIndex <= 44) {
        Report(1, "no palette");
        return true;
    }
    switch (itemIndex) {
        case 20: Create(kPaletteDialog); break;
        case 21: palette->Show(DG::TopModeless); break;
        case 22: palette->Hide(); break;
        case 23: Report(0, "visible=%d docked=%d", int(palette->IsVisible()), int(palette->IsDocked())); break;
        case 24: {
            const bool taken = palette->DisableDock(3);
            // Read before UnDock, so that the report can show both states, such as docked=1 now=0.
            const bool docked = palette->IsDocked();
            if (docked)
                palette->UnDock();
            Report(0, "dock taken=%d docked=%d now=%d", int(taken), int(docked), int(palette->IsDocked()));
            break;
        }
        case 25: PageInterface(palette->browser).LoadURL(Text(kUrl)); break;
        case 26: PageInterface(palette->browser).LoadHTML(Text(kShortHtml)); break;
        case 27: PageInterface(palette->browser).ExecuteJS(Text(kShortScript)); break;
        case 28: PageInterface(palette->browser).ExecuteJS(LongText()); break;
        case 29: PageInterface(palette->browser).LoadHTML(LongText()); break;
        case 30:
            palette->DisableItems();
            ReportItemState();
            break;
        case 31:
            palette->EnableItems();
            ReportItemState();
            break;
        case 32: {
            // Anyone's SetWindowPos reaches the observer as a resize.
            RECT frame;
            GetWindowRect(PaletteWindow(), &frame);
            // The flags make the call ignore the zero position and the null window order. Only the
            // size counts: a frame from 100 to 520 is 420 wide and becomes 470.
            SetWindowPos(PaletteWindow(), nullptr, 0, 0, frame.right - frame.left + 50, frame.bottom - frame.top + 40,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            break;
        }
        case 33: palette.reset(); break;
        case 34: CallFromAThread(); break;
        case 35: SaveCurrentWindow(); break;
        case 36: Create(kMalformedDialog); break;
        case 37: Create(kMissingDialog); break;
        case 38:
            try {
                // The dialog has items 1 and 2 only. If the constructor does not throw, nothing is
                // reported.
                DG::Item missing(palette->GetReference(), 9);
            } catch (const GS::Exception& error) {
                Report(1, "item failed: %s", error.what());
            }
            break;
        case 39: ReportBrowserSize(); break;
        case 41:
            // The close box, as the window sees it.
            SendMessageW(PaletteWindow(), WM_CLOSE, 0, 0);
            break;
        case 42:
            // A bracket left open when the call returns to the host.
            palette->BeginMoveResizeItems();
            palette->browser.Resize(-10, -5);
            break;
        case 43:
            // Must be set before the reset, because the destructor reads it.
            palette->endsEvents = false;
            palette.reset();
            break;
        case 44:
            try {
                // Item 2 is the label, so this asks for a browser on an item of another kind.
                DG::Browser label(palette->GetReference(), 2);
            } catch (const GS::Exception& error) {
                Report(1, "browser failed: %s", error.what());
            }
            break;
        case 40:
            // Nested and one unbalanced end: the host must count.
            palette->BeginMoveResizeItems();
            palette->BeginMoveResizeItems();
            palette->browser.Resize(10, 5);
            palette->EndMoveResizeItems();
            palette->EndMoveResizeItems();
            palette->EndMoveResizeItems();
            ReportBrowserSize();
            break;
        default: return false;
    }
    return true;
}

// Does nothing when no palette exists, so it may be called at any time and more than once. Without
// it, a remaining palette would be destroyed only with the module's static objects.
void DestroySimPalette() { palette.reset(); }

}  // namespace SimTest
