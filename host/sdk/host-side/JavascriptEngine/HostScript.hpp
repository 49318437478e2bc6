// Host side only: the host's own code (the stand-in modules, the simulator) names the script classes of whichever
// version it plays through these; an add-on uses the version's names (JS::Object, or DG::JSObject before 27).
#pragma once

#include "JavascriptEngine/JavascriptEngine.hpp"

namespace HostScript {
using Base = HOST_JS_SCOPE::HOST_JS_CLASS(Base);
using Value = HOST_JS_SCOPE::HOST_JS_CLASS(Value);
using Function = HOST_JS_SCOPE::HOST_JS_CLASS(Function);
using Object = HOST_JS_SCOPE::HOST_JS_CLASS(Object);
}  // namespace HostScript
