#include "JavascriptEngine/JavascriptEngine.hpp"

#include <utility>

#include "GSRoot/HostCalls.hpp"

namespace JS {

using GSHost::NoteHostCall;
using GSHost::NoteHostCallNoFault;

Base::Base() { NoteHostCall("JS::Base::Base"); }
Base::~Base() { NoteHostCallNoFault("JS::Base::~Base"); }

Value::Value() : type(UNDEFINED) { NoteHostCall("JS::Value::Value"); }
Value::Value(std::nullptr_t) : type(NULLTYPE) { NoteHostCall("JS::Value::Value"); }
Value::Value(bool value) : type(BOOL), boolValue(value) { NoteHostCall("JS::Value::Value"); }
Value::Value(GS::Int32 value) : type(INTEGER), integerValue(value) { NoteHostCall("JS::Value::Value"); }
Value::Value(double value) : type(DOUBLE), doubleValue(value) { NoteHostCall("JS::Value::Value"); }
Value::Value(const GS::UniString& value) : type(STRING), stringValue(value) { NoteHostCall("JS::Value::Value"); }
Value::~Value() { NoteHostCallNoFault("JS::Value::~Value"); }

Value::Type Value::GetType() const
{
    NoteHostCall("JS::Value::GetType");
    return type;
}

bool Value::GetBool() const
{
    NoteHostCall("JS::Value::GetBool");
    return boolValue;
}

GS::Int32 Value::GetInteger() const
{
    NoteHostCall("JS::Value::GetInteger");
    return integerValue;
}

double Value::GetDouble() const
{
    NoteHostCall("JS::Value::GetDouble");
    return doubleValue;
}

const GS::UniString& Value::GetString() const
{
    NoteHostCall("JS::Value::GetString");
    return stringValue;
}

Function::Function(const GS::UniString& name, Callback callback) : name(name), callback(std::move(callback))
{
    NoteHostCall("JS::Function::Function");
}

Function::~Function() { NoteHostCallNoFault("JS::Function::~Function"); }

const GS::UniString& Function::GetName() const
{
    NoteHostCall("JS::Function::GetName");
    return name;
}

GS::Ref<Base> Function::Call(GS::Ref<Base> argument) const
{
    NoteHostCall("JS::Function::Call");
    if (!callback)
        return GS::Ref<Base>();
    return callback(std::move(argument));
}

Object::Object(const GS::UniString& name) : name(name) { NoteHostCall("JS::Object::Object"); }
Object::~Object() { NoteHostCallNoFault("JS::Object::~Object"); }

const GS::UniString& Object::GetName() const
{
    NoteHostCall("JS::Object::GetName");
    return name;
}

void Object::AddItem(GS::Ref<Base> item)
{
    NoteHostCall("JS::Object::AddItem");
    items.push_back(std::move(item));
}

const std::vector<GS::Ref<Base>>& Object::GetItems() const
{
    NoteHostCall("JS::Object::GetItems");
    return items;
}

}  // namespace JS
