/*
 * Carries values across the bridge in both directions: a page's JSON argument becomes a script
 * value, and what the function returned becomes JSON again. The way in is strict and raises
 * CommandError for JSON it cannot represent, while the way out turns what it does not report into
 * null. The palette, object and function are checked separately, by a lookup that calls nothing.
 */
#include "HostSim/BridgeValues.hpp"

#include <cstdint>
#include <string>

#include "HostSim/Commands.hpp"
#include "HostSim/JsonText.hpp"
#include "HostSim/TextDigest.hpp"

namespace HostSim {

GS::Ref<HostScript::Base> ArgumentOf(const Json* argument)
{
    // An absent argument gives an empty reference, whereas a JSON null further down gives a real
    // Value holding nullptr; a bridge function can tell the two apart.
    if (argument == nullptr)
        return GS::Ref<HostScript::Base>();
    if (argument->is_string()) {
        // Whole, as a page's string reaches the host: a NUL inside does not end it.
        const std::wstring text = WideOf(argument->get_ref<const std::string&>());
        return GS::Ref<HostScript::Base>(new HostScript::Value(
            GS::UniString(reinterpret_cast<const char16_t*>(text.data()), GS::UIndex(text.size()))));
    }
    if (argument->is_boolean())
        return GS::Ref<HostScript::Base>(new HostScript::Value(argument->get<bool>()));
    if (argument->is_null())
        return GS::Ref<HostScript::Base>(new HostScript::Value(nullptr));
    if (argument->is_number_integer()) {
        // The parser stores integers without a minus sign as unsigned, so each form has its own
        // range test. 2147483647 still becomes an Int32; 2147483648 no longer fits and goes on as
        // a double.
        const bool fits = argument->is_number_unsigned() ? argument->get<std::uint64_t>() <= std::uint64_t(INT32_MAX)
                                                         : argument->get<std::int64_t>() >= INT32_MIN &&
                                                               argument->get<std::int64_t>() <= INT32_MAX;
        if (fits)
            return GS::Ref<HostScript::Base>(new HostScript::Value(GS::Int32(argument->get<std::int64_t>())));
        return GS::Ref<HostScript::Base>(new HostScript::Value(argument->get<double>()));
    }
    if (argument->is_number())
        return GS::Ref<HostScript::Base>(new HostScript::Value(argument->get<double>()));
    if (argument->is_object() && argument->empty())
        return GS::Ref<HostScript::Base>(new HostScript::Object(GS::UniString()));
    throw CommandError("\"arg\" must be a string, number, bool, null or {}");
}

Json ReturnedValueOf(const GS::Ref<HostScript::Base>& value, bool digest)
{
    // The cast gives null both for an empty reference and for an object that is not a Value, so
    // both are reported as null.
    const auto* returned = dynamic_cast<const HostScript::Value*>(value.Get());
    if (returned == nullptr)
        return Json();
    switch (returned->GetType()) {
        case HostScript::Value::STRING: return RecordedText(Utf8Of(returned->GetString()), digest);
        case HostScript::Value::BOOL: return returned->GetBool();
        default: return Json();
    }
}

void RequireBridgeFunction(const std::string& guid, const std::string& object, const std::string& function)
{
    if (!DGHost::HasBridgeFunction(guid, object, function))
        throw CommandError("the palette " + guid + " has no function " + object + "." + function);
}

}  // namespace HostSim
