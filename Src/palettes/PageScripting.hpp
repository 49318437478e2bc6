// The two directions of talking to a page: the page calls functions of a script object that a palette
// registers in its browser (one argument in, one new value out); the add-on runs short guarded scripts in
// the page and never reads an answer.
#pragma once

#include <span>
#include <string>

#include "DG/DG.hpp"
#include "palettes/ScriptClasses.hpp"
#include "palettes/ScriptEscaping.hpp"

namespace QuorRender {

using BridgeArgument = GS::Ref<ScriptBase>;
using BridgeResult = GS::Ref<ScriptBase>;
using BridgeBody = BridgeResult (*)(const BridgeArgument& argument);

// A string value's text; the empty text for anything else: no argument, null, a number, a bool, and an
// object or a function (which are not values at all).
GS::UniString ReadBridgeString(const BridgeArgument& argument);

BridgeResult BridgeBool(bool value);
// The value takes the text over where the host lets it.
BridgeResult BridgeText(GS::UniString text);

// What a bridge function answers when it fails: the page gets false, true (a function whose rule is to
// answer true whatever happens) or the empty string.
enum class BridgeFailure { False, True, EmptyText };

struct BridgeFunction {
    const char* name;
    BridgeFailure failure;
    BridgeBody body;
};

// Builds the script object `objectName` with the functions in their order, each guarded at the host
// boundary as "objectName.name" (nothing it raises reaches the host), and registers it in the browser.
void RegisterBridgeObject(DG::Browser& browser, const char* objectName, std::span<const BridgeFunction> functions);

// Fixed scripts hold ASCII only.
GS::UniString FixedScript(const char* script);

// Hands the script to the browser through its page interface. Out of line, so that the call never knows the
// browser's exact type: bound to the member itself, it would need DG::Browser::ExecuteJS by name, which the host
// does not offer from Archicad 27.
void ExecuteInPage(DG::Browser& browser, const GS::UniString& script);

// Any palette with a `browser` member.
template <class PagePalette>
void RunPageScript(PagePalette& palette, const GS::UniString& script)
{
    ExecuteInPage(palette.browser, script);
}

}  // namespace QuorRender
