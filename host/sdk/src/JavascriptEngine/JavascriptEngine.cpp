/*
 * Implements the script values, functions and objects that are passed around as references to a
 * common base. A value carries a type tag beside a separate field for each kind of content, a
 * function wraps a callback, and an object is a named list of items. Every operation notes itself
 * as a host call first or, in constructors, once the members are set.
 */
#include "JavascriptEngine/JavascriptEngine.hpp"

#include <utility>

#include "GSRoot/HostCalls.hpp"
#include "JavascriptEngine/HostScript.hpp"

// Defined where both hosts' classes are reachable by the names that the host's own code uses.
using HostScript::Base;
using HostScript::Function;
using HostScript::Object;
using HostScript::Value;

using GSHost::NoteHostCall;
using GSHost::NoteHostCallNoFault;

// The class and its noted name both come from macros, so a fault has to be set under the text that
// the macro yields.
Base::HOST_JS_CLASS(Base)() { NoteHostCall(HOST_JS_TEXT(Base)); }
Base::~HOST_JS_CLASS(Base)() { NoteHostCallNoFault(HOST_JS_DTOR_TEXT(Base)); }

Value::HOST_JS_CLASS(Value)() : type(UNDEFINED) { NoteHostCall(HOST_JS_TEXT(Value)); }
Value::HOST_JS_CLASS(Value)(std::nullptr_t) : type(NULLTYPE) { NoteHostCall(HOST_JS_TEXT(Value)); }
Value::HOST_JS_CLASS(Value)(bool value) : type(BOOL), boolValue(value) { NoteHostCall(HOST_JS_TEXT(Value)); }
Value::HOST_JS_CLASS(Value)(GS::Int32 value) : type(INTEGER), integerValue(value) { NoteHostCall(HOST_JS_TEXT(Value)); }
Value::HOST_JS_CLASS(Value)(double value) : type(DOUBLE), doubleValue(value) { NoteHostCall(HOST_JS_TEXT(Value)); }
// Copies the string, while the overload below takes over the buffer of a temporary.
Value::HOST_JS_CLASS(Value)(const GS::UniString& value) : type(STRING), stringValue(value)
{
    NoteHostCall(HOST_JS_TEXT(Value));
}
Value::HOST_JS_CLASS(Value)(GS::UniString&& value) : type(STRING), stringValue(std::move(value))
{
    NoteHostCall(HOST_JS_TEXT(Value));
}
// Destructors use the noting form that cannot throw.
Value::~HOST_JS_CLASS(Value)() { NoteHostCallNoFault(HOST_JS_DTOR_TEXT(Value)); }

// The getters below do not check this tag or convert. Asking an INTEGER value for GetDouble
// returns the double field, not the integer, so callers look at the type first.
Value::Type Value::GetType() const
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Value, GetType));
    return type;
}

bool Value::GetBool() const
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Value, GetBool));
    return boolValue;
}

GS::Int32 Value::GetInteger() const
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Value, GetInteger));
    return integerValue;
}

double Value::GetDouble() const
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Value, GetDouble));
    return doubleValue;
}

// The reference points into this value and ends with it.
const GS::UniString& Value::GetString() const
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Value, GetString));
    return stringValue;
}

Function::HOST_JS_CLASS(Function)(const GS::UniString& name, Callback callback)
    : name(name), callback(std::move(callback))
{
    NoteHostCall(HOST_JS_TEXT(Function));
}

Function::~HOST_JS_CLASS(Function)() { NoteHostCallNoFault(HOST_JS_DTOR_TEXT(Function)); }

const GS::UniString& Function::GetName() const
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Function, GetName));
    return name;
}

GS::Ref<Base> Function::Call(GS::Ref<Base> argument) const
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Function, Call));
    // A function built with an empty callback answers with an empty reference instead of invoking
    // it.
    if (!callback)
        return GS::Ref<Base>();
    return callback(std::move(argument));
}

Object::HOST_JS_CLASS(Object)(const GS::UniString& name) : name(name) { NoteHostCall(HOST_JS_TEXT(Object)); }
Object::~HOST_JS_CLASS(Object)() { NoteHostCallNoFault(HOST_JS_DTOR_TEXT(Object)); }

const GS::UniString& Object::GetName() const
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Object, GetName));
    return name;
}

// Items keep the order in which they were added; duplicates and empty references are kept too.
void Object::AddItem(GS::Ref<Base> item)
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Object, AddItem));
    items.push_back(std::move(item));
}

// Gives the live list, not a copy. A later AddItem shows up in it and can invalidate iterators
// into it.
const std::vector<GS::Ref<Base>>& Object::GetItems() const
{
    NoteHostCall(HOST_JS_MEMBER_TEXT(Object, GetItems));
    return items;
}
