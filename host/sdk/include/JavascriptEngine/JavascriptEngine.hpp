// The script classes of the stand-in host (Archicad 27 to 29): the objects an add-on registers in a browser,
// their functions, and the values that cross between a page and the add-on.
#pragma once

#include <functional>
#include <vector>

#include "GSRoot/GSRoot.hpp"

#ifdef JS_BUILD
#define JS_DLL_EXPORT __declspec(dllexport)
#else
#define JS_DLL_EXPORT __declspec(dllimport)
#endif

namespace JS {

// Whatever a page hands to a function, and whatever a function hands back.
class JS_DLL_EXPORT Base {
public:
    Base();
    virtual ~Base();
    Base(const Base&) = delete;
    Base& operator=(const Base&) = delete;
};

class JS_DLL_EXPORT Value : public Base {
public:
    enum Type : GS::Int32 {
        UNDEFINED = 0,
        NULLTYPE = 1,
        BOOL = 2,
        INTEGER = 3,
        DOUBLE = 4,
        STRING = 5,
    };

    Value();  // undefined
    explicit Value(std::nullptr_t);
    explicit Value(bool value);
    explicit Value(GS::Int32 value);
    explicit Value(double value);
    explicit Value(const GS::UniString& value);
    ~Value() override;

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

class JS_DLL_EXPORT Function : public Base {
public:
    // The page's one argument in (empty when the page passed none), the value handed back out.
    using Callback = std::function<GS::Ref<Base>(GS::Ref<Base>)>;

    Function(const GS::UniString& name, Callback callback);
    ~Function() override;

    const GS::UniString& GetName() const;
    // What the host does when the page calls the function. Whatever the callback raises passes on.
    GS::Ref<Base> Call(GS::Ref<Base> argument) const;

private:
    GS::UniString name;
    Callback callback;
};

// A named object whose items (functions) a page calls as name.item(argument).
class JS_DLL_EXPORT Object : public Base {
public:
    explicit Object(const GS::UniString& name);
    ~Object() override;

    const GS::UniString& GetName() const;
    void AddItem(GS::Ref<Base> item);
    // In the order they were added.
    const std::vector<GS::Ref<Base>>& GetItems() const;

private:
    GS::UniString name;
    std::vector<GS::Ref<Base>> items;
};

}  // namespace JS
