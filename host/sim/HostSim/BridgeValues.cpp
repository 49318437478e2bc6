#include "HostSim/BridgeValues.hpp"

#include <cstdint>
#include <string>

#include "HostSim/Commands.hpp"
#include "HostSim/JsonText.hpp"
#include "HostSim/TextDigest.hpp"

namespace HostSim {

GS::Ref<JS::Base> ArgumentOf(const Json* argument)
{
    if (argument == nullptr)
        return GS::Ref<JS::Base>();
    if (argument->is_string())
        return GS::Ref<JS::Base>(new JS::Value(GS::UniString(argument->get<std::string>().c_str(), GS::CC_UTF8)));
    if (argument->is_boolean())
        return GS::Ref<JS::Base>(new JS::Value(argument->get<bool>()));
    if (argument->is_null())
        return GS::Ref<JS::Base>(new JS::Value(nullptr));
    if (argument->is_number_integer()) {
        const bool fits = argument->is_number_unsigned() ? argument->get<std::uint64_t>() <= std::uint64_t(INT32_MAX)
                                                         : argument->get<std::int64_t>() >= INT32_MIN &&
                                                               argument->get<std::int64_t>() <= INT32_MAX;
        if (fits)
            return GS::Ref<JS::Base>(new JS::Value(GS::Int32(argument->get<std::int64_t>())));
        return GS::Ref<JS::Base>(new JS::Value(argument->get<double>()));
    }
    if (argument->is_number())
        return GS::Ref<JS::Base>(new JS::Value(argument->get<double>()));
    if (argument->is_object() && argument->empty())
        return GS::Ref<JS::Base>(new JS::Object(GS::UniString()));
    throw CommandError("\"arg\" must be a string, number, bool, null or {}");
}

Json ReturnedValueOf(const GS::Ref<JS::Base>& value, bool digest)
{
    const auto* returned = dynamic_cast<const JS::Value*>(value.Get());
    if (returned == nullptr)
        return Json();
    switch (returned->GetType()) {
        case JS::Value::STRING: return RecordedText(Utf8Of(returned->GetString()), digest);
        case JS::Value::BOOL: return returned->GetBool();
        default: return Json();
    }
}

}  // namespace HostSim
