// The process environment as the Windows test programs change it. Wine sets "APPDATA", "TEMP" and "TMP" from its
// prefix and ignores the Unix values, so a test changes them inside its own process and puts them back after.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace QuorRenderTest {

// The variable's value, of any length; nullopt when it is unset (set but empty gives the empty text).
inline std::optional<std::wstring> ReadVariable(const wchar_t* name)
{
    SetLastError(ERROR_SUCCESS);
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::wstring>(L"");
    std::wstring value(needed, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), needed));
    return value;
}

// nullopt unsets it.
inline void SetVariable(const wchar_t* name, const std::optional<std::wstring>& value)
{
    SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
}

// Saves the variables when made and puts each back, or unsets it, when it goes.
class ScopedVariables {
public:
    ScopedVariables(std::initializer_list<const wchar_t*> names)
    {
        for (const wchar_t* name : names)
            saved_.emplace_back(name, ReadVariable(name));
    }
    ~ScopedVariables()
    {
        for (const auto& [name, value] : saved_)
            SetVariable(name, value);
    }
    ScopedVariables(const ScopedVariables&) = delete;
    ScopedVariables& operator=(const ScopedVariables&) = delete;

private:
    std::vector<std::pair<const wchar_t*, std::optional<std::wstring>>> saved_;
};

}  // namespace QuorRenderTest
