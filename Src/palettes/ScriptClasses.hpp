// The host's script classes under one set of names: the dialog manager holds them before Archicad 27, the
// script engine module from 27 on, with other names. The rest of the add-on uses only these.
#pragma once

#include "BuildConstants.hpp"
#include "DG/DG.hpp"

#if QR_SCRIPT_CLASSES_IN_DG
namespace QuorRender {
using ScriptBase = DG::JSBase;
using ScriptValue = DG::JSValue;
using ScriptFunction = DG::JSFunction;
using ScriptObject = DG::JSObject;
}  // namespace QuorRender
#else
#include "JavascriptEngine/JavascriptEngine.hpp"

namespace QuorRender {
using ScriptBase = JS::Base;
using ScriptValue = JS::Value;
using ScriptFunction = JS::Function;
using ScriptObject = JS::Object;
}  // namespace QuorRender
#endif
