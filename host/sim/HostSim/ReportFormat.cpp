/*
 * Expands a printf-like format by walking it from one percent sign to the next, copying the text
 * between and handing each conversion to `snprintf` on its own. `FormatReport` parses the
 * conversion and fetches its value; `AppendConverted` renders it and appends the result. Values
 * are fetched strictly in format order and with the type that the conversion names, because a
 * wrong type would also misplace the values after it.
 */
#include "HostSim/ReportFormat.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace HostSim {
namespace {

// snprintf with one value; the simulator's own printf, so the add-on's runtime plays no part.
template <class Value>
void AppendConverted(std::string& out, const std::string& conversion, Value value)
{
    char small[128];
    // The result is the full length without the terminator, even when the buffer was too small. A
    // negative result is a failed conversion, which adds nothing.
    const int needed = std::snprintf(small, sizeof small, conversion.c_str(), value);
    if (needed < 0)
        return;
    // Strictly less, as the terminator needs a byte too: 127 characters fit, 128 take the second
    // pass with a buffer of exact size.
    if (std::size_t(needed) < sizeof small) {
        out.append(small, std::size_t(needed));
        return;
    }
    std::string large(std::size_t(needed) + 1, '\0');
    std::snprintf(large.data(), large.size(), conversion.c_str(), value);
    out.append(large.data(), std::size_t(needed));
}

}  // namespace

std::string FormatReport(std::string_view format, std::va_list values)
{
    std::string out;
    std::size_t at = 0;
    while (at < format.size()) {
        const std::size_t percent = format.find('%', at);
        if (percent == std::string_view::npos) {
            out.append(format.substr(at));
            break;
        }
        out.append(format.substr(at, percent - at));
        std::size_t cursor = percent + 1;
        while (cursor < format.size() && std::strchr("-+ #0", format[cursor]) != nullptr)
            ++cursor;
        while (cursor < format.size() && format[cursor] >= '0' && format[cursor] <= '9')
            ++cursor;
        if (cursor < format.size() && format[cursor] == '.') {
            ++cursor;
            while (cursor < format.size() && format[cursor] >= '0' && format[cursor] <= '9')
                ++cursor;
        }
        // Flags, width and precision end here. The length is parsed separately because it decides
        // how the value is fetched but is not passed on as written.
        const std::size_t lengthStart = cursor;
        while (cursor < format.size() && std::strchr("hlz", format[cursor]) != nullptr && cursor - lengthStart < 2)
            ++cursor;
        const std::string_view length = format.substr(lengthStart, cursor - lengthStart);
        // The format ended inside a conversion. The rest is copied as text and no value is read,
        // so "50%" stays "50%".
        if (cursor >= format.size()) {
            out.append(format.substr(percent));
            break;
        }
        const char conversion = format[cursor];
        // The conversion handed to snprintf: flags, width and precision as written, then a length of our own.
        const std::string head(format.substr(percent, lengthStart - percent));
        // These lengths are fetched in their own type and then widened to 64 bits, so one `ll`
        // form serves them all. "%-8lu" reads an unsigned long and is rendered with "%-8llu".
        const bool wide = length == "l" || length == "ll" || length == "z";
        switch (conversion) {
            case '%':
                out += '%';
                break;
            case 'd':
            case 'i':
                if (wide)
                    AppendConverted(out, head + "lld", (long long)(length == "l" ? va_arg(values, long)
                                                           : length == "z" ? (long long)va_arg(values, std::intptr_t)
                                                                           : va_arg(values, long long)));
                else
                    AppendConverted(out, head + "d", va_arg(values, int));
                break;
            case 'u':
            case 'x':
            case 'X':
            case 'o':
                if (wide)
                    AppendConverted(out, head + "ll" + conversion,
                                    (unsigned long long)(length == "l" ? va_arg(values, unsigned long)
                                                         : length == "z" ? va_arg(values, std::size_t)
                                                                         : va_arg(values, unsigned long long)));
                else
                    AppendConverted(out, head + conversion, va_arg(values, unsigned int));
                break;
            case 'c':
                AppendConverted(out, head + "c", va_arg(values, int));
                break;
            case 'p':
                AppendConverted(out, head + "p", va_arg(values, void*));
                break;
            case 's': {
                const char* text = va_arg(values, const char*);
                // Replaced before rendering, because `snprintf` gives no defined result for a null
                // `%s`. Width and precision still apply to the substitute.
                AppendConverted(out, head + "s", text != nullptr ? text : "(null)");
                break;
            }
            default:
                // Copies from the percent sign through the unknown character: "%5q" comes out
                // unchanged, and the next conversion gets the value that is still unread.
                out.append(format.substr(percent, cursor + 1 - percent));
                break;
        }
        at = cursor + 1;
    }
    return out;
}

}  // namespace HostSim
