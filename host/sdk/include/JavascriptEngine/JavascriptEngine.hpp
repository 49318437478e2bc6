// The script classes of the stand-in host: the objects an add-on registers in a browser, their functions, and
// the values that cross between a page and the add-on. Archicad 27 to 29 have them as JS::Base, JS::Value,
// JS::Function and JS::Object in JavascriptEngine; before, the dialog manager holds them as DG::JSBase,
// DG::JSValue, DG::JSFunction and DG::JSObject. One declaration serves both, so that the two hosts differ only in
// the names an add-on links against.
#pragma once

#include <functional>
#include <vector>

#include "GSRoot/GSRoot.hpp"

#ifdef JS_BUILD
#define JS_DLL_EXPORT __declspec(dllexport)
#else
#define JS_DLL_EXPORT __declspec(dllimport)
#endif

#if HOST_MAJOR_VERSION >= 27
#define HOST_JS_SCOPE JS
#define HOST_JS_CLASS(name) name
#define HOST_JS_TEXT(name) "JS::" #name "::" #name
#define HOST_JS_MEMBER_TEXT(name, member) "JS::" #name "::" #member
#define HOST_JS_DTOR_TEXT(name) "JS::" #name "::~" #name
#else
#define HOST_JS_SCOPE DG
#define HOST_JS_CLASS(name) JS##name
#define HOST_JS_TEXT(name) "DG::JS" #name "::JS" #name
#define HOST_JS_MEMBER_TEXT(name, member) "DG::JS" #name "::" #member
#define HOST_JS_DTOR_TEXT(name) "DG::JS" #name "::~JS" #name
#endif

namespace HOST_JS_SCOPE {

// Whatever a page hands to a function, and whatever a function hands back.
class JS_DLL_EXPORT HOST_JS_CLASS(Base) {
public:
    HOST_JS_CLASS(Base)();
    virtual ~HOST_JS_CLASS(Base)();
    HOST_JS_CLASS(Base)(const HOST_JS_CLASS(Base)&) = delete;
    HOST_JS_CLASS(Base)& operator=(const HOST_JS_CLASS(Base)&) = delete;
};

class JS_DLL_EXPORT HOST_JS_CLASS(Value) : public HOST_JS_CLASS(Base) {
public:
    enum Type : GS::Int32 {
        UNDEFINED = 0,
        NULLTYPE = 1,
        BOOL = 2,
        INTEGER = 3,
        DOUBLE = 4,
        STRING = 5,
    };

    HOST_JS_CLASS(Value)();  // undefined
    explicit HOST_JS_CLASS(Value)(std::nullptr_t);
    explicit HOST_JS_CLASS(Value)(bool value);
    explicit HOST_JS_CLASS(Value)(GS::Int32 value);
    explicit HOST_JS_CLASS(Value)(double value);
    explicit HOST_JS_CLASS(Value)(const GS::UniString& value);
    // Takes the text over: a large answer is not held twice.
    explicit HOST_JS_CLASS(Value)(GS::UniString&& value);
    ~HOST_JS_CLASS(Value)() override;

    Type GetType() const;
    bool GetBool() const;
    GS::Int32 GetInteger() const;
    double GetDouble() const;
    // The text of a STRING value; empty for any other type.
    const GS::UniString& GetString() const;

private:
    Type type;
    bool boolValue = false;
    GS::Int32 integerValue = 0;
    double doubleValue = 0.0;
    GS::UniString stringValue;
};

class JS_DLL_EXPORT HOST_JS_CLASS(Function) : public HOST_JS_CLASS(Base) {
public:
    // The page's one argument in (empty when the page passed none), the value handed back out.
    using Callback = std::function<GS::Ref<HOST_JS_CLASS(Base)>(GS::Ref<HOST_JS_CLASS(Base)>)>;

    HOST_JS_CLASS(Function)(const GS::UniString& name, Callback callback);
    ~HOST_JS_CLASS(Function)() override;

    const GS::UniString& GetName() const;
    // What the host does when the page calls the function. Whatever the callback raises passes on.
    GS::Ref<HOST_JS_CLASS(Base)> Call(GS::Ref<HOST_JS_CLASS(Base)> argument) const;

private:
    GS::UniString name;
    Callback callback;
};

// A named object whose items (functions) a page calls as name.item(argument).
class JS_DLL_EXPORT HOST_JS_CLASS(Object) : public HOST_JS_CLASS(Base) {
public:
    explicit HOST_JS_CLASS(Object)(const GS::UniString& name);
    ~HOST_JS_CLASS(Object)() override;

    const GS::UniString& GetName() const;
    void AddItem(GS::Ref<HOST_JS_CLASS(Base)> item);
    // In the order they were added.
    const std::vector<GS::Ref<HOST_JS_CLASS(Base)>>& GetItems() const;

private:
    GS::UniString name;
    std::vector<GS::Ref<HOST_JS_CLASS(Base)>> items;
};

}  // namespace HOST_JS_SCOPE
