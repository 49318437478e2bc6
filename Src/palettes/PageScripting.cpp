/*
 * Joins a page's script calls to plain C++ functions. Registration wraps each table entry in a
 * callback that runs the entry's body under the host guard and, when the guard yields no result,
 * makes the entry's failure answer instead. Bodies read their argument with ReadBridgeString and
 * answer with BridgeBool or BridgeText; scripts go the other way through ExecuteInPage.
 */
#include "palettes/PageScripting.hpp"

#include <optional>
#include <utility>

#include "Archicad/HostBoundary.hpp"
#include "palettes/HostObjects.hpp"

namespace QuorRender {
namespace {

BridgeResult FailureAnswer(BridgeFailure failure)
{
    if (failure == BridgeFailure::EmptyText)
        return BridgeText(GS::UniString());
    return BridgeBool(failure == BridgeFailure::True);
}

void AddBridgeFunction(ScriptObject& object, const char* objectName, const BridgeFunction& function)
{
    std::string where = std::string(objectName) + "." + function.name;
    // The callback holds its own name, failure kind and body pointer, so neither the local string
    // nor the function table has to outlive registration.
    ScriptFunction::Callback guarded = [where = std::move(where), failure = function.failure,
                                      body = function.body](BridgeArgument argument) noexcept {
        // An empty optional marks a body that raised, which keeps it apart from a body that
        // returned a null reference.
        std::optional<BridgeResult> result = Host::GuardHostCall(
            where.c_str(), std::optional<BridgeResult>(), [&] { return std::optional<BridgeResult>(body(argument)); });
        if (result)
            return std::move(*result);
        // Making the failure answer is a host call too; if even that fails the page gets no value.
        return Host::GuardHostCall(where.c_str(), BridgeResult(), [&] { return FailureAnswer(failure); });
    };
    object.AddItem(MakeHostRef<ScriptFunction>(GS::UniString(function.name), std::move(guarded)));
}

}  // namespace

GS::UniString ReadBridgeString(const BridgeArgument& argument)
{
    GS::Ref<ScriptValue> value;
    try {
        value = GS::DynamicCast<ScriptValue>(argument);
    } catch (const GS::ClassCastException&) {
        // An object or a function: not a value at all.
        return {};
    }
    // The null test comes first because GetType is called through the reference.
    if (value.IsNull() || value->GetType() != ScriptValue::STRING)
        return {};
    return value->GetString();
}

BridgeResult BridgeBool(bool value)
{
    return MakeHostRef<ScriptValue>(value);
}

BridgeResult BridgeText(GS::UniString text)
{
    return MakeHostRef<ScriptValue>(std::move(text));
}

void RegisterBridgeObject(DG::Browser& browser, const char* objectName, std::span<const BridgeFunction> functions)
{
    const GS::Ref<ScriptObject> object = MakeHostRef<ScriptObject>(GS::UniString(objectName));
    for (const BridgeFunction& function : functions)
        AddBridgeFunction(*object, objectName, function);
    // Registered last, so that the browser receives the object with its functions already added.
    browser.RegisterAsynchJSObject(object);
}

void ExecuteInPage(DG::Browser& browser, const GS::UniString& script) { browser.ExecuteJS(script); }

GS::UniString FixedScript(const char* script)
{
    return GS::UniString(script, GS::CC_Default);
}

}  // namespace QuorRender
